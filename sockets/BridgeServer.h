#pragma once
// The bridge's listener, on the bridge's thread: reads each opening request,
// checks it, and hands the connections it lets through to a SocketRelay.
#include "settings/SocketEndpoints.h"
#include "sockets/BridgeLimits.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <atomic>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace socketbridge {

// What the main thread and the bridge's thread share.
struct BridgeShared {
    QMutex lock;
    QSet<QString> origins; // under lock
    std::atomic<int> connections{0};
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
    void Accept();
    void ReadRequest(QTcpSocket* page);
    void Refuse(QTcpSocket* page, int status, const char* reason);
    // The endpoint index a request path names with the right secret; -1 otherwise.
    int EndpointOf(const QByteArray& path) const;

    std::vector<settings::SocketEndpoint> endpoints_;
    QByteArray secret_;
    Limits limits_;
    std::shared_ptr<BridgeShared> shared_;
    QTcpServer* listener_ = nullptr;
};

} // namespace socketbridge
