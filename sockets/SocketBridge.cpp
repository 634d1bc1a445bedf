#include "sockets/SocketBridge.h"

#include "sockets/BridgeServer.h"

#include <QJsonObject>
#include <QMutexLocker>
#include <QRandomGenerator>

namespace socketbridge {
namespace {
// 256 bits from the system's generator, new at every start.
constexpr int SecretWords = 8;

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
    thread_.setObjectName(QStringLiteral("socket bridge"));
    server_ = new BridgeServer(endpoints_, secret_, limits, shared_);
    server_->moveToThread(&thread_);
    thread_.start();
    QMetaObject::invokeMethod(
        server_, [this] { return server_->Listen(); }, Qt::BlockingQueuedConnection, &port_);
}

SocketBridge::~SocketBridge() {
    // Everything of the bridge's thread goes on that thread: the listener,
    // the relays and their sockets.
    QMetaObject::invokeMethod(
        server_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

QJsonArray SocketBridge::Grant(const QString& origin) {
    QJsonArray list;
    if (!Listening() || origin.isEmpty())
        return list;
    {
        QMutexLocker locker(&shared_->lock);
        shared_->origins.insert(origin);
    }
    for (std::size_t i = 0; i < endpoints_.size(); ++i)
        list.append(QJsonObject{{QStringLiteral("host"), QString::fromStdString(endpoints_[i].host)},
                                {QStringLiteral("port"), int(endpoints_[i].port)},
                                {QStringLiteral("proxyUrl"), ProxyUrl(i).toString()}});
    return list;
}

void SocketBridge::Revoke(const QString& origin) {
    QMutexLocker locker(&shared_->lock);
    shared_->origins.remove(origin);
}

QUrl SocketBridge::ProxyUrl(std::size_t index) const {
    return QUrl(
        QStringLiteral("ws://127.0.0.1:%1/%2/%3").arg(port_).arg(QString::fromLatin1(secret_)).arg(index));
}

int SocketBridge::Connections() const {
    return shared_->connections.load();
}

} // namespace socketbridge
