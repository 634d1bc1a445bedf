#pragma once
// The bridge's listener, on the bridge's thread: reads each opening request,
// checks it, and hands the connections it lets through to a SocketRelay.
#include "settings/SocketEndpoints.h"
#include "sockets/BridgeLimits.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace socketbridge {

// What the main thread and the bridge's thread share, and nothing else:
// the standard library's locks and atomics, which race checkers see.
struct BridgeShared {
    std::mutex lock;
    QSet<QString> origins; // under lock
    std::atomic<int> connections{0};
    std::atomic<bool> stop{false};
};

class BridgeServer : public QObject {
    Q_OBJECT
  public:
    BridgeServer(std::vector<settings::SocketEndpoint> endpoints, QByteArray secret, Limits limits,
                 std::shared_ptr<BridgeShared> shared);
    ~BridgeServer() override;
    // Listens on 127.0.0.1, a port of the system's choice; 0 when it cannot.
    quint16 Listen();

  private:
    // What a request path names with the right secret: "/<secret>/<index>",
    // and for a WebSocket that follows a connect, "/<secret>/<index>/<ticket>".
    struct Target {
        int index = -1;
        QByteArray ticket;
    };
    // A connection to an endpoint made for a page whose WebSocket is to follow.
    struct Held {
        QTcpSocket* endpoint = nullptr;
        int index = -1;
        QString origin;
    };

    void Accept();
    void ReadRequest(QTcpSocket* page);
    void Refuse(QTcpSocket* page, int status, const char* reason);
    bool Granted(const QString& origin) const;
    std::optional<Target> TargetOf(const QByteArray& path) const;
    // Connects to the endpoint first, so the page learns before its
    // WebSocket exists whether the endpoint can be reached; the answer holds
    // the ticket the WebSocket then names.
    void Preconnect(QTcpSocket* page, const QString& origin, int index);
    void Release(const QByteArray& ticket);

    std::vector<settings::SocketEndpoint> endpoints_;
    QByteArray secret_;
    Limits limits_;
    std::shared_ptr<BridgeShared> shared_;
    QTcpServer* listener_ = nullptr;
    QHash<QByteArray, Held> held_;
};

} // namespace socketbridge
