// The socket bridge against hostile peers on loopback: a page that holds the
// secret and floods pings without reading, a local process that floods the
// port with openings that trickle, opening requests of every wrong kind, and
// what the client prints of the bridge's addresses.
#include "BridgePeers.h"
#include "EventWait.h"
#include "OpeningFlood.h"
#include "ProcFs.h"
#include "RawWebSocket.h"
#include "sockets/SocketBridge.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using socketbridge::SocketBridge;
using sockettest::AskToConnect;
using sockettest::ConnectAnswer;
using sockettest::Endpoint;
using sockettest::OpeningFlood;
using sockettest::Page;
using sockettest::PageOrigin;
using sockettest::WaitMs;
using testsupport::WaitForEvents;

long ResidentKb() {
    return testsupport::StatusField(0, "VmRSS");
}

// Pings of the largest payload a control frame may carry, masked with a key
// of zeros (which leaves the payload as it is), many to a write.
QByteArray PingBatch(int pings) {
    QByteArray frame;
    frame += char(0x89);
    frame += char(0x80 | 125);
    frame += QByteArray(4, '\0');
    frame += QByteArray(125, 'p');
    return frame.repeated(pings);
}

// A page that holds the secret pings as fast as it can and never reads. Each
// ping asks for a pong of almost its size; the pongs wait in the page's
// queue, and once that would pass its cap the page is cut off. What the
// process holds meanwhile stays near the cap, far below what the flood asked
// the bridge to send back.
TEST(SocketBridgeHostile, APingFloodThatNeverReadsIsCutOffAndMemoryStaysFlat) {
    Endpoint endpoint;
    SocketBridge bridge({endpoint.Entry()});
    bridge.Grant(PageOrigin);
    sockettest::RawWebSocket page;
    page.socket.setReadBufferSize(4096); // and never read
    page.Open(bridge.ProxyUrl(0), PageOrigin);
    ASSERT_TRUE(WaitForEvents([&] { return !endpoint.peers.isEmpty(); }, WaitMs));
    bool endpointClosed = false;
    QObject::connect(endpoint.peers[0], &QTcpSocket::disconnected, [&] { endpointClosed = true; });

    constexpr qint64 Offered = 256LL * 1024 * 1024;
    const QByteArray batch = PingBatch(512);
    qint64 sent = 0;
    bool cut = false;
    QObject::connect(&page.socket, &QTcpSocket::disconnected, [&] { cut = true; });
    const auto feed = [&] {
        while (!cut && sent < Offered && page.socket.state() == QAbstractSocket::ConnectedState &&
               page.socket.bytesToWrite() < 4 * batch.size()) {
            page.socket.write(batch);
            sent += batch.size();
        }
    };
    QObject::connect(&page.socket, &QTcpSocket::bytesWritten, feed);
    const long before = ResidentKb();
    long peak = before;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] { peak = std::max(peak, ResidentKb()); });
    sample.start(20);
    feed();
    ASSERT_TRUE(WaitForEvents([&] { return cut || sent >= Offered; }, 300000));
    peak = std::max(peak, ResidentKb());
    EXPECT_TRUE(cut) << "the bridge kept answering a page that does not read";
    EXPECT_LT(sent, Offered / 4) << "the bridge read far more pings than its cap on pongs allows";
    EXPECT_LT(peak - before, 64L * 1024) << "the process grew from " << before << " kB to " << peak << " kB";
    // Its endpoint goes with it, and the bridge serves the next page.
    EXPECT_TRUE(WaitForEvents([&] { return endpointClosed && bridge.Connections() == 0; }, WaitMs));
    Page next(PageOrigin);
    next.socket.open(bridge.ProxyUrl(0));
    EXPECT_TRUE(WaitForEvents([&] { return next.opened; }, WaitMs));
}

// While the port is flooded with openings that trickle, more than the
// movie's slots and the openings' own cap together, the movie's connects go
// through, both as the SWF page makes them (connect first, then the
// WebSocket names its ticket) and as a plain WebSocket. Each of the movie's
// openings pushes out a flood's opening past its grace, and the flood opens
// again at once: the bridge churns through the flood while the movie's
// engine has yet to write its request.
TEST(SocketBridgeHostile, SlowOpeningsFloodingThePortNeverKeepOutTheMoviesConnect) {
    Endpoint endpoint;
    SocketBridge bridge({endpoint.Entry()});
    bridge.Grant(PageOrigin);
    OpeningFlood flood(bridge.Port(), socketbridge::MaxConnections + socketbridge::MaxOpenings);
    ASSERT_TRUE(WaitForEvents([&] { return bridge.Openings() > socketbridge::MaxOpenings; }, WaitMs))
        << "the flood never filled the openings (" << bridge.Openings() << ")";
    // Every opening of the flood's past its grace, so the movie's push them out.
    ASSERT_FALSE(WaitForEvents([] { return false; }, socketbridge::OpeningGraceMs + 100));
    const int reopenedBefore = flood.reopened.load();

    constexpr int Rounds = 5;
    std::vector<std::unique_ptr<Page>> pages;
    for (int round = 0; round < Rounds; ++round) {
        const ConnectAnswer answer = AskToConnect(bridge, bridge.ProxyUrl(0).path(), PageOrigin);
        ASSERT_EQ(answer.status, 200) << "round " << round;
        pages.push_back(std::make_unique<Page>(PageOrigin));
        pages.back()->socket.open(QUrl(bridge.ProxyUrl(0).toString() + "/" + answer.body));
        pages.push_back(std::make_unique<Page>(PageOrigin));
        pages.back()->socket.open(bridge.ProxyUrl(0));
        ASSERT_TRUE(
            WaitForEvents([&] { return pages[pages.size() - 2]->opened && pages.back()->opened; }, WaitMs))
            << "round " << round;
    }
    // The flood's thread sees its connections go in its own time.
    EXPECT_TRUE(WaitForEvents([&] { return flood.reopened.load() > reopenedBefore; }, WaitMs))
        << "the movie's openings pushed none of the flood's out";
    EXPECT_LE(bridge.Openings(), socketbridge::MaxOpeningsInGrace);
    // Only the movie's connections reached the endpoint.
    EXPECT_TRUE(WaitForEvents([&] { return endpoint.peers.size() == 2 * Rounds; }, WaitMs));
    EXPECT_EQ(endpoint.peers.size(), 2 * Rounds);
    pages.back()->socket.sendBinaryMessage("still here");
    EXPECT_TRUE(WaitForEvents([&] { return endpoint.received == "still here"; }, WaitMs));
}

// The movie's slots all taken, a connect of the granted page is refused with
// an answer that page may read, so the engine has nothing to complain of
// (and no address to print).
TEST(SocketBridgeHostile, AFullBridgeRefusesTheMoviesConnectReadably) {
    Endpoint endpoint;
    socketbridge::Limits limits;
    limits.maxConnections = 1;
    SocketBridge bridge({endpoint.Entry()}, limits);
    bridge.Grant(PageOrigin);
    Page first(PageOrigin);
    first.socket.open(bridge.ProxyUrl(0));
    ASSERT_TRUE(WaitForEvents([&] { return first.opened; }, WaitMs));
    const ConnectAnswer answer = AskToConnect(bridge, bridge.ProxyUrl(0).path(), PageOrigin);
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.allowedOrigin, PageOrigin);
    EXPECT_TRUE(answer.body.isEmpty());
    EXPECT_EQ(endpoint.peers.size(), 1);
}

// What a raw client gets for an opening request: the status of the answer,
// and whether the bridge closed the connection after it.
struct RawAnswer {
    int status = 0;
    bool closed = false;
    QByteArray answer;
};

RawAnswer SendHead(quint16 port, const QByteArray& bytes, int waitMs) {
    QTcpSocket socket;
    RawAnswer out;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { out.answer += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { out.closed = true; });
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    socket.write(bytes);
    (void)WaitForEvents([&] { return out.closed; }, waitMs);
    out.answer += socket.readAll();
    if (out.answer.startsWith("HTTP/1.1 "))
        out.status = out.answer.mid(9, 3).toInt();
    return out;
}

struct OpeningCase {
    const char* name;
    // The bytes sent, made from the path of a good proxy address.
    QByteArray (*request)(const QByteArray& goodPath);
    int status;
};

QByteArray Get(const QByteArray& path, const QByteArray& fields) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n";
}
const QByteArray GoodFields = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: orvane://m7\r\n";
QByteArray Without(const QByteArray& field) {
    QByteArray fields = GoodFields;
    const qsizetype at = fields.indexOf(field);
    return fields.remove(at, fields.indexOf("\r\n", at) + 2 - at);
}
QByteArray WrongSecret(const QByteArray& path) {
    QByteArray wrong = path;
    wrong[5] = wrong[5] == '0' ? '1' : '0';
    return wrong;
}

class SocketBridgeOpening : public ::testing::TestWithParam<OpeningCase> {};

// Each refusal is an answer with its status that closes the connection,
// readable by no page, and reaches no endpoint.
TEST_P(SocketBridgeOpening, IsRefusedWithItsStatus) {
    const OpeningCase& c = GetParam();
    Endpoint endpoint;
    socketbridge::Limits limits;
    limits.openingTimeoutMs = 500;
    SocketBridge bridge({endpoint.Entry()}, limits);
    bridge.Grant(PageOrigin);
    const QByteArray path = bridge.ProxyUrl(0).path().toUtf8();
    const RawAnswer answer = SendHead(bridge.Port(), c.request(path), WaitMs);
    EXPECT_EQ(answer.status, c.status) << answer.answer.left(200).toStdString();
    EXPECT_TRUE(answer.closed);
    EXPECT_FALSE(answer.answer.contains("Access-Control-Allow-Origin"));
    EXPECT_TRUE(endpoint.peers.isEmpty());
    EXPECT_TRUE(WaitForEvents([&] { return bridge.Connections() == 0; }, WaitMs));
    // The same bridge lets the good request through.
    const RawAnswer good = SendHead(bridge.Port(), Get(path, GoodFields), 300);
    EXPECT_EQ(good.status, 101);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SocketBridgeOpening,
    ::testing::Values(
        OpeningCase{"NoSecret", [](const QByteArray&) { return Get("/0", GoodFields); }, 403},
        OpeningCase{"WrongSecret", [](const QByteArray& p) { return Get(WrongSecret(p), GoodFields); }, 403},
        OpeningCase{"NoEndpoint", [](const QByteArray& p) { return Get(p.chopped(1) + "1", GoodFields); },
                    403},
        OpeningCase{
            "UnknownTicket",
            [](const QByteArray& p) { return Get(p + "/0123456789abcdef0123456789abcdef", GoodFields); },
            403},
        OpeningCase{"WrongOrigin",
                    [](const QByteArray& p) {
                        return Get(p, QByteArray(GoodFields).replace("orvane://m7", "orvane://m8"));
                    },
                    403},
        OpeningCase{"NoOrigin", [](const QByteArray& p) { return Get(p, Without("Origin:")); }, 403},
        OpeningCase{"TwoOrigins",
                    [](const QByteArray& p) { return Get(p, GoodFields + "Origin: orvane://m7\r\n"); }, 400},
        OpeningCase{"NoUpgrade", [](const QByteArray& p) { return Get(p, Without("Upgrade:")); }, 400},
        OpeningCase{"NoConnectionUpgrade",
                    [](const QByteArray& p) {
                        return Get(
                            p, QByteArray(GoodFields).replace("Connection: Upgrade", "Connection: close"));
                    },
                    400},
        OpeningCase{"NoKey", [](const QByteArray& p) { return Get(p, Without("Sec-WebSocket-Key:")); }, 400},
        OpeningCase{"ShortKey",
                    [](const QByteArray& p) {
                        return Get(p, QByteArray(GoodFields).replace("dGhlIHNhbXBsZSBub25jZQ==", "c2hvcnQ="));
                    },
                    400},
        OpeningCase{"OldVersion",
                    [](const QByteArray& p) {
                        return Get(p, QByteArray(GoodFields).replace("Version: 13", "Version: 8"));
                    },
                    400},
        OpeningCase{"OtherMethod",
                    [](const QByteArray& p) { return Get(p, GoodFields).replace(0, 3, "PUT"); }, 400},
        OpeningCase{"OlderHttp",
                    [](const QByteArray& p) { return Get(p, GoodFields).replace("HTTP/1.1", "HTTP/1.0"); },
                    400},
        OpeningCase{"LineWithoutColon", [](const QByteArray& p) { return Get(p, GoodFields + "junk\r\n"); },
                    400},
        OpeningCase{"NotHttp", [](const QByteArray&) { return QByteArray("hello\r\n\r\n"); }, 400},
        OpeningCase{"ConnectWithBody",
                    [](const QByteArray& p) {
                        return "POST " + p +
                               " HTTP/1.1\r\nOrigin: orvane://m7\r\nContent-Length: 4\r\n\r\nbody";
                    },
                    400},
        OpeningCase{"ConnectFromAnotherPage",
                    [](const QByteArray& p) {
                        return "POST " + p + " HTTP/1.1\r\nOrigin: orvane://m8\r\nContent-Length: 0\r\n\r\n";
                    },
                    403},
        OpeningCase{"ConnectNamingATicket",
                    [](const QByteArray& p) {
                        return "POST " + p +
                               "/0123456789abcdef0123456789abcdef HTTP/1.1\r\nOrigin: orvane://m7\r\n"
                               "Content-Length: 0\r\n\r\n";
                    },
                    403},
        OpeningCase{"HeadTooLarge",
                    [](const QByteArray& p) {
                        return "GET " + p +
                               " HTTP/1.1\r\nX-Pad: " + QByteArray(socketbridge::MaxRequestHeadBytes, 'a');
                    },
                    431},
        OpeningCase{"HeadNeverEnds",
                    [](const QByteArray& p) { return "GET " + p + " HTTP/1.1\r\nHost: x\r\n"; }, 408}),
    [](const auto& info) { return std::string(info.param.name); });

struct RedactionCase {
    const char* name;
    // The text printed, made from the proxy address and its secret.
    QString (*text)(const QString& address, const QString& secret);
};

class SocketBridgeRedaction : public ::testing::TestWithParam<RedactionCase> {};

TEST_P(SocketBridgeRedaction, LeavesNoPartOfTheSecret) {
    Endpoint endpoint;
    SocketBridge bridge({endpoint.Entry()});
    const QString address = bridge.ProxyUrl(0).toString();
    const QString secret = address.section('/', 3, 3);
    ASSERT_EQ(secret.size(), 64);
    const QString text = GetParam().text(address, secret);
    const QString redacted = bridge.Redacted(text);
    for (int at = 0; at + 8 <= secret.size(); ++at)
        EXPECT_FALSE(redacted.contains(secret.mid(at, 8), Qt::CaseInsensitive))
            << redacted.toStdString() << " still holds part of the secret at " << at;
    EXPECT_TRUE(redacted.contains(QStringLiteral("[secret]"))) << redacted.toStdString();
    // What is not the secret stays as it was.
    EXPECT_TRUE(redacted.startsWith(text.left(8))) << redacted.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SocketBridgeRedaction,
    ::testing::Values(
        RedactionCase{"WebSocketFailure",
                      [](const QString& a, const QString&) {
                          return "WebSocket connection to '" + a +
                                 "/0123456789abcdef0123456789abcdef' failed";
                      }},
        RedactionCase{"BlockedRequest",
                      [](const QString& a, const QString&) {
                          return "Access to XMLHttpRequest at '" + QString(a).replace("ws:", "http:") +
                                 "' from origin 'orvane://m7' has been blocked";
                      }},
        RedactionCase{"UpperCase", [](const QString& a, const QString&) { return "Address " + a.toUpper(); }},
        RedactionCase{"CutShort",
                      [](const QString& a, const QString&) { return "Address " + a.left(40) + "..."; }},
        RedactionCase{"SecretAlone", [](const QString&, const QString& s) { return "The key is " + s; }},
        RedactionCase{"TwiceInOneLine",
                      [](const QString& a, const QString&) { return "First " + a + " then " + a; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SocketBridgeRedaction, LeavesTextWithoutTheSecretAsItIs) {
    Endpoint endpoint;
    SocketBridge bridge({endpoint.Entry()});
    for (const QString& text :
         {QStringLiteral("Uncaught TypeError: x is not a function"),
          QStringLiteral("hash 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"), QString()})
        EXPECT_EQ(bridge.Redacted(text), text);
}

} // namespace
