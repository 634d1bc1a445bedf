#pragma once
// One connection of the bridge: the page's WebSocket on one side, the TCP
// connection to the endpoint it was granted on the other. Bytes pass
// unchanged and in order; each side is read only while the other has room,
// and a close on either side closes the other.
#include "sockets/BridgeLimits.h"
#include "sockets/WebSocketFrames.h"

#include <QObject>
#include <QTimer>

class QTcpSocket;

namespace socketbridge {

class SocketRelay : public QObject {
    Q_OBJECT
  public:
    // page has sent its opening request (already checked, its head read);
    // endpoint is its connection to the endpoint, standing, or to be made by
    // the caller once the relay is wired to it. The
    // relay answers the page once that connection stands, or refuses it when
    // it cannot be made in time. It takes both sockets over.
    SocketRelay(QTcpSocket* page, const QByteArray& key, QTcpSocket* endpoint, const Limits& limits,
                QObject* parent);
    ~SocketRelay() override;
    // Whether both sides are done already (finished has been emitted).
    bool Done() const { return finished_; }

  signals:
    // Both sides are closed; the relay may be deleted.
    void finished();

  private:
    void Wire();
    void EndpointConnected();
    void EndpointFailed();
    void PumpFromPage();
    void PumpFromEndpoint();
    void ClosePage(std::uint16_t code);
    // Queues bytes for the page, counted against its cap; a page whose queue
    // they would take past it is cut off, and false is returned.
    bool ToPage(const QByteArray& bytes);
    void CutOff();
    void Finish();
    void CheckDone();

    QTcpSocket* page_;
    QTcpSocket* endpoint_;
    QByteArray key_;
    Limits limits_;
    websocket::FrameReader reader_;
    QTimer connectTimer_;
    bool upgraded_ = false;
    bool pageClosing_ = false;     // a close frame went to the page
    bool endpointClosing_ = false; // the endpoint is being disconnected
    bool finished_ = false;
};

} // namespace socketbridge
