#pragma once
// The bridge's listener, on the bridge's thread: reads each opening request,
// checks it, and hands the connections it lets through to a SocketRelay.
#include "settings/SocketEndpoints.h"
#include "sockets/BridgeLimits.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QAbstractEventDispatcher;
class QTcpServer;
class QTcpSocket;

namespace socketbridge {

// What the main thread and the bridge's thread share, and nothing else:
// the standard library's locks and atomics, which race checkers see.
struct BridgeShared {
    std::mutex lock;
    QSet<QString> origins; // under lock
    // Written on the bridge's thread only: connections still sending their
    // opening request, and connections to endpoints (the movie's slots).
    std::atomic<int> openings{0};
    std::atomic<int> endpointSockets{0};
    std::atomic<bool> stop{false};
    // The bridge thread's event dispatcher, while its loop may still wait in
    // it: the owner wakes it there to end it.
    std::mutex wakeLock;
    QAbstractEventDispatcher* dispatcher = nullptr; // under wakeLock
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
    // The socket is no longer an opening: its head was read, or it was
    // refused or dropped.
    void EndOpening(QTcpSocket* page);
    // Cuts an opening off without an answer.
    void Drop(QTcpSocket* page);
    // Answers and closes. A refusal for a granted page's own request names
    // its origin, so the page reads the status instead of failing on it.
    void Refuse(QTcpSocket* page, int status, const char* reason, const QString& origin = {});
    bool SlotsFull() const;
    // A socket for a connection to an endpoint, counted as one of the
    // movie's slots for as long as it lives; the caller connects it.
    QTcpSocket* NewEndpoint();
    void ConnectEndpoint(QTcpSocket* endpoint, int index);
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
    struct Opening {
        QTcpSocket* page = nullptr;
        qint64 acceptedMs = 0;
        // An opening is its socket, whenever it came.
        bool operator==(const Opening& other) const { return page == other.page; }
    };
    // The opening to push out for a new one, or nullptr to let the new one in.
    QTcpSocket* OpeningToPushOut() const;

    QList<Opening> openings_; // in the order they came
    QElapsedTimer clock_;     // when openings came
};

} // namespace socketbridge
