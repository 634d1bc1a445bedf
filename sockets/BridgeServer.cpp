#include "sockets/BridgeServer.h"

#include "sockets/SocketRelay.h"
#include "sockets/WebSocketFrames.h"

#include <QHostAddress>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace socketbridge {
namespace {

// Compares without stopping at the first difference, so the time a wrong
// guess takes tells nothing of how much of it was right.
bool SameSecret(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The bridge's own timers on a socket, told apart from the socket's own.
constexpr char RequestTimerName[] = "request-timer";
constexpr char HoldTimerName[] = "hold-timer";

} // namespace

BridgeServer::BridgeServer(std::vector<settings::SocketEndpoint> endpoints, QByteArray secret, Limits limits,
                           std::shared_ptr<BridgeShared> shared)
    : endpoints_(std::move(endpoints)), secret_(std::move(secret)), limits_(limits),
      shared_(std::move(shared)) {}

BridgeServer::~BridgeServer() = default;

quint16 BridgeServer::Listen() {
    clock_.start();
    listener_ = new QTcpServer(this);
    connect(listener_, &QTcpServer::newConnection, this, &BridgeServer::Accept);
    if (!listener_->listen(QHostAddress::LocalHost, 0))
        return 0;
    return listener_->serverPort();
}

void BridgeServer::Accept() {
    while (QTcpSocket* page = listener_->nextPendingConnection()) {
        page->setParent(this);
        connect(page, &QTcpSocket::disconnected, page, &QObject::deleteLater);
        // Openings wait apart from the movie's slots, and the oldest that
        // has had its grace gives way: a page's engine sends its request at
        // once, so it is read long before openings that trickle come round to
        // push it out. One whose request is in but not yet read is read
        // first, and goes on.
        while (QTcpSocket* out = OpeningToPushOut()) {
            out->waitForReadyRead(0);
            if (openings_.contains(Opening{out, 0}))
                Drop(out);
        }
        openings_.append({page, clock_.elapsed()});
        shared_->openings.fetch_add(1);
        connect(page, &QObject::destroyed, this, [this, page] { EndOpening(page); });
        page->setReadBufferSize(MaxRequestHeadBytes);
        auto* timer = new QTimer(page);
        timer->setObjectName(QLatin1String(RequestTimerName));
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, page] { Refuse(page, 408, "Request Timeout"); });
        timer->start(limits_.openingTimeoutMs);
        connect(page, &QTcpSocket::readyRead, this, [this, page] { ReadRequest(page); });
        ReadRequest(page);
    }
}

QTcpSocket* BridgeServer::OpeningToPushOut() const {
    if (openings_.size() < limits_.maxOpenings)
        return nullptr;
    const qint64 graceEnd = clock_.elapsed() - limits_.openingGraceMs;
    // In the order they came: the first past its grace is the oldest.
    for (const Opening& opening : openings_)
        if (opening.acceptedMs <= graceEnd)
            return opening.page;
    return openings_.size() >= limits_.maxOpeningsInGrace ? openings_.first().page : nullptr;
}

void BridgeServer::EndOpening(QTcpSocket* page) {
    if (openings_.removeOne(Opening{page, 0}))
        shared_->openings.fetch_sub(1);
}

void BridgeServer::Drop(QTcpSocket* page) {
    EndOpening(page);
    QObject::disconnect(page, nullptr, this, nullptr);
    delete page->findChild<QTimer*>(QLatin1String(RequestTimerName), Qt::FindDirectChildrenOnly);
    page->abort();
    page->deleteLater();
}

void BridgeServer::ReadRequest(QTcpSocket* page) {
    const QByteArray seen = page->peek(MaxRequestHeadBytes);
    const qsizetype end = seen.indexOf("\r\n\r\n");
    if (end < 0) {
        if (seen.size() >= MaxRequestHeadBytes)
            Refuse(page, 431, "Request Header Fields Too Large");
        return;
    }
    // Only the head is taken: what a client sends after it is the relay's.
    const QByteArray head = page->read(end + 4);
    EndOpening(page);
    QObject::disconnect(page, nullptr, this, nullptr);
    delete page->findChild<QTimer*>(QLatin1String(RequestTimerName), Qt::FindDirectChildrenOnly);

    if (const auto connectRequest = websocket::ParseConnectRequest(head)) {
        const auto target = TargetOf(connectRequest->path);
        if (!Granted(connectRequest->origin) || !target || !target->ticket.isEmpty()) {
            Refuse(page, 403, "Forbidden");
            return;
        }
        Preconnect(page, connectRequest->origin, target->index);
        return;
    }
    const auto request = websocket::ParseOpeningRequest(head);
    if (!request) {
        Refuse(page, 400, "Bad Request");
        return;
    }
    const auto target = TargetOf(request->path);
    // Without the secret, from another page, or to no endpoint: one answer
    // for all, so a prober learns nothing of which it got wrong.
    if (!Granted(request->origin) || !target) {
        Refuse(page, 403, "Forbidden");
        return;
    }
    QTcpSocket* endpoint = nullptr;
    if (!target->ticket.isEmpty()) {
        // A ticket is good once, for the page and the endpoint it was made for.
        const auto held = held_.constFind(target->ticket);
        if (held == held_.constEnd() || held->index != target->index || held->origin != request->origin) {
            Refuse(page, 403, "Forbidden");
            return;
        }
        endpoint = held->endpoint;
        held_.erase(held);
        QObject::disconnect(endpoint, nullptr, this, nullptr);
        QObject::disconnect(endpoint, &QTcpSocket::disconnected, endpoint, nullptr);
        delete endpoint->findChild<QTimer*>(QLatin1String(HoldTimerName), Qt::FindDirectChildrenOnly);
        if (endpoint->state() != QAbstractSocket::ConnectedState) {
            // It went while it waited for its page.
            endpoint->abort();
            endpoint->deleteLater();
            Refuse(page, 502, "Bad Gateway");
            return;
        }
    } else {
        if (SlotsFull()) {
            Refuse(page, 503, "Service Unavailable");
            return;
        }
        endpoint = NewEndpoint();
    }
    QObject::disconnect(page, &QTcpSocket::disconnected, page, nullptr);
    auto* relay = new SocketRelay(page, request->key, endpoint, limits_, this);
    connect(relay, &SocketRelay::finished, relay, &QObject::deleteLater);
    if (endpoint->state() == QAbstractSocket::UnconnectedState)
        ConnectEndpoint(endpoint, target->index);
    if (relay->Done())
        relay->deleteLater();
}

bool BridgeServer::SlotsFull() const {
    return shared_->endpointSockets.load() >= limits_.maxConnections;
}

QTcpSocket* BridgeServer::NewEndpoint() {
    auto* endpoint = new QTcpSocket(this);
    shared_->endpointSockets.fetch_add(1);
    connect(endpoint, &QObject::destroyed, [shared = shared_] { shared->endpointSockets.fetch_sub(1); });
    return endpoint;
}

void BridgeServer::ConnectEndpoint(QTcpSocket* endpoint, int index) {
    const settings::SocketEndpoint& target = endpoints_[std::size_t(index)];
    endpoint->connectToHost(QString::fromStdString(target.host), target.port);
}

bool BridgeServer::Granted(const QString& origin) const {
    std::lock_guard locker(shared_->lock);
    return !origin.isEmpty() && shared_->origins.contains(origin);
}

void BridgeServer::Preconnect(QTcpSocket* page, const QString& origin, int index) {
    if (SlotsFull()) {
        Refuse(page, 503, "Service Unavailable", origin);
        return;
    }
    QTcpSocket* endpoint = NewEndpoint();
    auto* timer = new QTimer(endpoint);
    timer->setObjectName(QLatin1String(HoldTimerName));
    timer->setSingleShot(true);
    // One answer for the page, whichever comes first.
    auto answer = [this, page = QPointer<QTcpSocket>(page), endpoint, timer, origin, index](bool reached) {
        QObject::disconnect(endpoint, nullptr, this, nullptr);
        QObject::disconnect(timer, nullptr, this, nullptr);
        timer->stop();
        if (!page) // it left without waiting for its answer
            reached = false;
        if (!reached) {
            endpoint->abort();
            endpoint->deleteLater();
            if (page)
                page->write(websocket::ConnectAnswer(502, "Bad Gateway", origin, "unreachable"));
        } else {
            quint32 words[4];
            QRandomGenerator::system()->fillRange(words);
            const QByteArray ticket = QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
            held_.insert(ticket, Held{endpoint, index, origin});
            // A ticket that no WebSocket names soon lets its connection go.
            connect(timer, &QTimer::timeout, this, [this, ticket] { Release(ticket); });
            connect(endpoint, &QTcpSocket::disconnected, this, [this, ticket] { Release(ticket); });
            timer->start(limits_.connectTimeoutMs);
            page->write(websocket::ConnectAnswer(200, "OK", origin, ticket));
        }
        if (!page)
            return;
        page->disconnectFromHost();
        if (page->state() == QAbstractSocket::UnconnectedState)
            page->deleteLater();
    };
    connect(endpoint, &QTcpSocket::connected, this, [answer] { answer(true); });
    connect(endpoint, &QTcpSocket::errorOccurred, this, [answer] { answer(false); });
    connect(timer, &QTimer::timeout, this, [answer] { answer(false); });
    // A page that leaves before its answer leaves nothing behind.
    connect(page, &QObject::destroyed, endpoint, [this, endpoint] {
        if (endpoint->parent() != this) // a relay holds it now
            return;
        for (auto it = held_.cbegin(); it != held_.cend(); ++it)
            if (it->endpoint == endpoint)
                return;
        endpoint->abort();
        endpoint->deleteLater();
    });
    timer->start(limits_.connectTimeoutMs);
    ConnectEndpoint(endpoint, index);
}

void BridgeServer::Release(const QByteArray& ticket) {
    const auto held = held_.find(ticket);
    if (held == held_.end())
        return;
    QTcpSocket* endpoint = held->endpoint;
    held_.erase(held);
    endpoint->abort();
    endpoint->deleteLater();
}

void BridgeServer::Refuse(QTcpSocket* page, int status, const char* reason, const QString& origin) {
    EndOpening(page);
    QObject::disconnect(page, nullptr, this, nullptr);
    delete page->findChild<QTimer*>(QLatin1String(RequestTimerName), Qt::FindDirectChildrenOnly);
    page->write(origin.isEmpty() ? websocket::RefusalAnswer(status, reason)
                                 : websocket::ConnectAnswer(status, reason, origin, {}));
    page->disconnectFromHost();
    if (page->state() == QAbstractSocket::UnconnectedState)
        page->deleteLater();
}

std::optional<BridgeServer::Target> BridgeServer::TargetOf(const QByteArray& path) const {
    const QList<QByteArray> parts = path.split('/');
    if ((parts.size() != 3 && parts.size() != 4) || !parts[0].isEmpty() || !SameSecret(parts[1], secret_))
        return std::nullopt;
    const QByteArray& digits = parts[2];
    if (digits.isEmpty() || digits.size() > 4 || (digits.size() > 1 && digits[0] == '0'))
        return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    Target target{digits.toInt(), parts.size() == 4 ? parts[3] : QByteArray()};
    if (target.index >= int(endpoints_.size()) || (parts.size() == 4 && target.ticket.isEmpty()))
        return std::nullopt;
    return target;
}

} // namespace socketbridge
