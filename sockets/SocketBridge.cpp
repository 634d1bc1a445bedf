#include "sockets/SocketBridge.h"

#include "sockets/BridgeServer.h"

#include "common/ThreadName.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <future>

namespace socketbridge {
namespace {
// 256 bits from the system's generator, new at every start.
constexpr int SecretWords = 8;
// What stands in the secret's place in redacted text.
constexpr char RedactedMark[] = "[secret]";

QByteArray MakeSecret() {
    quint32 words[SecretWords];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}
} // namespace

SocketBridge::SocketBridge(std::vector<settings::SocketEndpoint> endpoints, const Limits& limits,
                           QObject* parent)
    : QObject(parent), endpoints_(std::move(endpoints)), secret_(MakeSecret()),
      shared_(std::make_shared<BridgeShared>()) {
    std::promise<quint16> listening;
    std::future<quint16> port = listening.get_future();
    // The thread gets copies of what it needs; it is joined, never left.
    thread_ = std::thread([endpoints = endpoints_, secret = QByteArray(secret_.constData(), secret_.size()),
                           limits, shared = shared_, listening = std::move(listening)]() mutable {
        common::NameCurrentThread("socket bridge");
        QEventLoop loop;
        auto server = std::make_unique<BridgeServer>(std::move(endpoints), std::move(secret), limits, shared);
        const quint16 port = server->Listen();
        if (port != 0) {
            std::lock_guard locker(shared->wakeLock);
            shared->dispatcher = QAbstractEventDispatcher::instance();
        }
        listening.set_value(port);
        if (port == 0)
            return;
        // The owner asks it to end through the shared flag and wakes the
        // dispatcher, which needs no event to be delivered: once the
        // application object is going, events no longer are, and a quit
        // posted then would leave the loop waiting. At rest nothing else
        // wakes it.
        while (!shared->stop.load())
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        {
            // The dispatcher goes with the thread; the owner wakes it no more.
            std::lock_guard locker(shared->wakeLock);
            shared->dispatcher = nullptr;
        }
        // Everything of the bridge goes on its own thread: the listener, the
        // relays and their sockets.
        server.reset();
    });
    port_ = port.get();
}

SocketBridge::~SocketBridge() {
    shared_->stop.store(true);
    {
        // A wake-up the loop is not yet waiting for stays pending: its next
        // wait returns at once and it sees the flag.
        std::lock_guard locker(shared_->wakeLock);
        if (shared_->dispatcher)
            shared_->dispatcher->wakeUp();
    }
    thread_.join();
}

QJsonArray SocketBridge::Grant(const QString& origin) {
    QJsonArray list;
    if (!Listening() || origin.isEmpty())
        return list;
    {
        std::lock_guard locker(shared_->lock);
        shared_->origins.insert(origin);
    }
    for (std::size_t i = 0; i < endpoints_.size(); ++i)
        list.append(QJsonObject{{QStringLiteral("host"), QString::fromStdString(endpoints_[i].host)},
                                {QStringLiteral("port"), int(endpoints_[i].port)},
                                {QStringLiteral("proxyUrl"), ProxyUrl(i).toString()}});
    return list;
}

void SocketBridge::Revoke(const QString& origin) {
    std::lock_guard locker(shared_->lock);
    shared_->origins.remove(origin);
}

QUrl SocketBridge::ProxyUrl(std::size_t index) const {
    return QUrl(
        QStringLiteral("ws://127.0.0.1:%1/%2/%3").arg(port_).arg(QString::fromLatin1(secret_)).arg(index));
}

QString SocketBridge::Redacted(const QString& text) const {
    // Runs of hex digits shorter than this say nothing of the secret.
    static const QRegularExpression hexRun(QStringLiteral("[0-9a-fA-F]{8,}"));
    const QString secret = QString::fromLatin1(secret_);
    QString out;
    qsizetype last = 0;
    for (auto it = hexRun.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString run = match.captured().toLower();
        if (!secret.contains(run) && !run.contains(secret))
            continue;
        out += QStringView(text).mid(last, match.capturedStart() - last);
        out += QLatin1String(RedactedMark);
        last = match.capturedEnd();
    }
    if (last == 0)
        return text;
    out += QStringView(text).mid(last);
    return out;
}

int SocketBridge::Connections() const {
    return shared_->openings.load() + shared_->endpointSockets.load();
}

int SocketBridge::Openings() const {
    return shared_->openings.load();
}

} // namespace socketbridge
