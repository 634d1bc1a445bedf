#include "sockets/BridgeServer.h"

#include "sockets/SocketRelay.h"
#include "sockets/WebSocketFrames.h"

#include <QHostAddress>
#include <QMutexLocker>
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

constexpr char RequestTimerName[] = "request-timer";

} // namespace

BridgeServer::BridgeServer(std::vector<settings::SocketEndpoint> endpoints, QByteArray secret, Limits limits,
                           std::shared_ptr<BridgeShared> shared)
    : endpoints_(std::move(endpoints)), secret_(std::move(secret)), limits_(limits),
      shared_(std::move(shared)) {}

BridgeServer::~BridgeServer() = default;

quint16 BridgeServer::Listen() {
    listener_ = new QTcpServer(this);
    connect(listener_, &QTcpServer::newConnection, this, &BridgeServer::Accept);
    if (!listener_->listen(QHostAddress::LocalHost, 0))
        return 0;
    return listener_->serverPort();
}

void BridgeServer::Accept() {
    while (QTcpSocket* page = listener_->nextPendingConnection()) {
        page->setParent(this);
        // Counted for as long as the socket lives, whoever holds it.
        shared_->connections.fetch_add(1);
        connect(page, &QObject::destroyed, [shared = shared_] { shared->connections.fetch_sub(1); });
        connect(page, &QTcpSocket::disconnected, page, &QObject::deleteLater);
        if (shared_->connections.load() > limits_.maxConnections) {
            Refuse(page, 503, "Service Unavailable");
            continue;
        }
        page->setReadBufferSize(MaxRequestHeadBytes);
        auto* timer = new QTimer(page);
        timer->setObjectName(QLatin1String(RequestTimerName));
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, page] { Refuse(page, 408, "Request Timeout"); });
        timer->start(limits_.requestTimeoutMs);
        connect(page, &QTcpSocket::readyRead, this, [this, page] { ReadRequest(page); });
        ReadRequest(page);
    }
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
    QObject::disconnect(page, nullptr, this, nullptr);
    delete page->findChild<QTimer*>(QLatin1String(RequestTimerName));

    const auto request = websocket::ParseOpeningRequest(head);
    if (!request) {
        Refuse(page, 400, "Bad Request");
        return;
    }
    bool granted = false;
    {
        QMutexLocker locker(&shared_->lock);
        granted = !request->origin.isEmpty() && shared_->origins.contains(request->origin);
    }
    const int index = EndpointOf(request->path);
    // Without the secret, from another page, or to no endpoint: one answer
    // for all, so a prober learns nothing of which it got wrong.
    if (!granted || index < 0) {
        Refuse(page, 403, "Forbidden");
        return;
    }
    QObject::disconnect(page, &QTcpSocket::disconnected, page, nullptr);
    const settings::SocketEndpoint& endpoint = endpoints_[std::size_t(index)];
    auto* relay = new SocketRelay(page, request->key, QString::fromStdString(endpoint.host), endpoint.port,
                                  limits_, this);
    connect(relay, &SocketRelay::finished, relay, &QObject::deleteLater);
}

void BridgeServer::Refuse(QTcpSocket* page, int status, const char* reason) {
    QObject::disconnect(page, nullptr, this, nullptr);
    delete page->findChild<QTimer*>(QLatin1String(RequestTimerName));
    page->write(websocket::RefusalAnswer(status, reason));
    page->disconnectFromHost();
    if (page->state() == QAbstractSocket::UnconnectedState)
        page->deleteLater();
}

int BridgeServer::EndpointOf(const QByteArray& path) const {
    // "/<secret>/<index>", nothing more.
    const QList<QByteArray> parts = path.split('/');
    if (parts.size() != 3 || !parts[0].isEmpty() || !SameSecret(parts[1], secret_))
        return -1;
    const QByteArray& digits = parts[2];
    if (digits.isEmpty() || digits.size() > 4 || (digits.size() > 1 && digits[0] == '0'))
        return -1;
    for (char c : digits)
        if (c < '0' || c > '9')
            return -1;
    const int index = digits.toInt();
    return index < int(endpoints_.size()) ? index : -1;
}

} // namespace socketbridge
