#pragma once
// A small HTTP server on loopback that answers each request with what the
// test's handler says, for tests of pages and movies against a real peer.
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <utility>
#include <vector>

namespace testsupport {

// One request per connection; answers with what Handler returns, allowing
// pages of any origin, and closes. A redirect (3xx) goes to its body.
class LoopbackHttp : public QObject {
  public:
    struct Request {
        QByteArray method, path, body;
        // Header names in lower case.
        QHash<QByteArray, QByteArray> headers;
    };
    struct Answer {
        int status = 200;
        QByteArray contentType = "text/plain";
        QByteArray body;
        // Further header lines ("Set-Cookie: a=b"); one naming
        // Access-Control-Allow-Origin replaces the default "*".
        QList<QByteArray> headers = {};
    };
    using Handler = std::function<Answer(const Request&)>;

    explicit LoopbackHttp(Handler handler, const QHostAddress& address = QHostAddress::LocalHost)
        : handler_(std::move(handler)) {
        server_.listen(address, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Serve(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString Base() const {
        return QStringLiteral("http://%1:%2/")
            .arg(server_.serverAddress().toString())
            .arg(server_.serverPort());
    }
    std::vector<Request> requests;

  private:
    void Serve(QTcpSocket* socket) {
        QByteArray& data = buffers_[socket];
        data += socket->readAll();
        const qsizetype headEnd = data.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QList<QByteArray> lines = data.left(headEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        qsizetype length = 0;
        QHash<QByteArray, QByteArray> headers;
        for (const QByteArray& line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        length = headers.value("content-length").toLongLong();
        if (data.size() < headEnd + 4 + length)
            return;
        Request request{first.value(0), first.value(1), data.mid(headEnd + 4, length), headers};
        buffers_.remove(socket);
        requests.push_back(request);
        const Answer answer = handler_(request);
        QByteArray extra;
        bool ownOrigin = false;
        for (const QByteArray& header : answer.headers) {
            extra += header + "\r\n";
            ownOrigin |= header.toLower().startsWith("access-control-allow-origin:");
        }
        QByteArray reply =
            "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nContent-Type: " + answer.contentType +
            "\r\n" + (ownOrigin ? QByteArray() : QByteArray("Access-Control-Allow-Origin: *\r\n")) + extra +
            (answer.status / 100 == 3 ? "Location: " + answer.body + "\r\n" : QByteArray()) +
            "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n" +
            answer.body;
        socket->write(reply);
        socket->disconnectFromHost();
    }

    Handler handler_;
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

} // namespace testsupport
