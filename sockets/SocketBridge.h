#pragma once
// The bridge through which SWF movies reach the socket endpoints the site
// allows: the SWF runtime opens no TCP connection itself but a WebSocket to
// a proxy address per endpoint, and this is where those lead. It listens on
// loopback only, on a port the system picks, and runs on a thread of its
// own. Each proxy address carries a secret made when the bridge starts and
// is bound to one endpoint; a connection is refused without the secret,
// from a page whose origin was not granted, or past the caps.
#include "settings/SocketEndpoints.h"
#include "sockets/BridgeLimits.h"

#include <QJsonArray>
#include <QObject>
#include <QUrl>
#include <memory>
#include <thread>
#include <vector>

namespace socketbridge {

struct BridgeShared;

class SocketBridge : public QObject {
    Q_OBJECT
  public:
    // Starts listening at once; Listening() says whether it could.
    explicit SocketBridge(std::vector<settings::SocketEndpoint> endpoints, const Limits& limits = {},
                          QObject* parent = nullptr);
    ~SocketBridge() override;

    bool Listening() const { return port_ != 0; }
    quint16 Port() const { return port_; }
    const std::vector<settings::SocketEndpoint>& Endpoints() const { return endpoints_; }

    // The runtime's proxy list ({host, port, proxyUrl} for every endpoint)
    // for a page of this origin ("scheme://host"), which from now on may
    // connect through the bridge; Revoke takes that back.
    QJsonArray Grant(const QString& origin);
    void Revoke(const QString& origin);
    // The proxy address of endpoint index.
    QUrl ProxyUrl(std::size_t index) const;
    // text with every part of the secret taken out: whoever reads what the
    // client prints (the engine names the addresses a page failed to reach)
    // must not learn it, not even from an address cut short.
    QString Redacted(const QString& text) const;
    // Connections open now: to endpoints, and openings still being read.
    int Connections() const;
    // Openings alone: connections whose opening request is still being read.
    int Openings() const;

  private:
    std::vector<settings::SocketEndpoint> endpoints_;
    QByteArray secret_;
    std::shared_ptr<BridgeShared> shared_;
    // The bridge's thread runs an event loop of its own that holds every
    // object of the bridge; the two threads share nothing but BridgeShared.
    std::thread thread_;
    quint16 port_ = 0;
};

} // namespace socketbridge
