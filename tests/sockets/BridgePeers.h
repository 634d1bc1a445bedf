#pragma once
// The peers of the socket bridge's tests: the endpoint, a real TCP server on
// loopback, and the page, the toolkit's own WebSocket client.
#include "EventWait.h"
#include "settings/SocketEndpoints.h"
#include "sockets/SocketBridge.h"

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>

namespace sockettest {

inline constexpr char PageOrigin[] = "orvane://m7";
inline constexpr int WaitMs = 10000;

// A TCP server on loopback that keeps every connection it is given.
struct Endpoint {
    QTcpServer server;
    QList<QTcpSocket*> peers;
    QByteArray received;

    Endpoint() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* peer = server.nextPendingConnection()) {
                peers.append(peer);
                QObject::connect(peer, &QTcpSocket::readyRead, [this, peer] { received += peer->readAll(); });
            }
        });
    }
    settings::SocketEndpoint Entry() const { return {"127.0.0.1", server.serverPort()}; }
};

// A port that nothing listens on: taken from a listener that is then closed.
inline quint16 DeadPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

struct Page {
    QWebSocket socket;
    QByteArray received;
    bool opened = false, closed = false, failed = false;

    explicit Page(const QString& origin) : socket(origin) {
        QObject::connect(&socket, &QWebSocket::connected, [this] { opened = true; });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                         [this] { failed = true; });
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived,
                         [this](const QByteArray& m) { received += m; });
    }
};

// The page's request that the bridge connect first, as the SWF page makes it.
struct ConnectAnswer {
    int status = 0;
    QByteArray allowedOrigin;
    QByteArray body;
};

inline ConnectAnswer AskToConnect(const socketbridge::SocketBridge& bridge, const QString& path,
                                  const QString& origin) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), bridge.Port());
    socket.write("POST " + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: " + origin.toUtf8() +
                 "\r\nContent-Length: 0\r\n\r\n");
    QByteArray answer;
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    if (!testsupport::WaitForEvents([&] { return closed; }, WaitMs))
        return {};
    answer += socket.readAll();
    ConnectAnswer out;
    out.status = answer.mid(9, 3).toInt();
    const qsizetype at = answer.indexOf("Access-Control-Allow-Origin: ");
    if (at >= 0)
        out.allowedOrigin = answer.mid(at + 29, answer.indexOf("\r\n", at) - at - 29);
    out.body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
    return out;
}

} // namespace sockettest
