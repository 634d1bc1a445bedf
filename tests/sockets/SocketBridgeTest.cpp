// The socket bridge between a page's WebSocket and real TCP servers on
// loopback: what passes, what is refused, and what a flood leaves.
#include "sockets/SocketBridge.h"
#include "BridgePeers.h"
#include "EventWait.h"
#include "RawWebSocket.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using socketbridge::SocketBridge;
using sockettest::AskToConnect;
using sockettest::ConnectAnswer;
using sockettest::DeadPort;
using sockettest::Endpoint;
using sockettest::Page;
using sockettest::PageOrigin;
using sockettest::WaitMs;
using testsupport::WaitForEvents;

// Fills size bytes with a pattern that repeats after 251 bytes, since 251 is prime and 31 steps
// through all its remainders. Binary(3, 1) is 1, 32, 63. A byte lost, doubled or moved within a
// period shows up, and zeros in the data catch code that treats it as text.
QByteArray Binary(int size, int seed) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed) % 251); // zeros included
    return bytes;
}

// A flood's blocks, each seeded by where it starts: whether got is all of
// them, unchanged and in order.
bool SameBlocks(const QByteArray& got, qint64 offered, int block) {
    // The length is compared first, so a lost tail or extra bytes fail before any block is built.
    if (got.size() != offered)
        return false;
    // Rebuilds each block from its offset alone, with the seed the sender used. With 256 KiB
    // blocks the second starts at 262144, and 262144 % 251 gives seed 100, so neighbouring blocks
    // differ and a swapped pair is caught. offered has to be a whole number of blocks, or the
    // short last piece would not match.
    for (qint64 at = 0; at < offered; at += block)
        if (got.mid(at, block) != Binary(block, int(at % 251)))
            return false;
    return true;
}

// Runs the loop until the count of bytes a sender flushed has not moved for
// half a second: the bridge has stopped taking its writes.
bool WaitUntilStill(const qint64& flushed) {
    // No count is ever -1, so the first tick cannot pass for stillness.
    qint64 last = -1;
    int ticksStill = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // A single moved byte starts the count again. If nothing ever moves, the first tick sets
        // the count to 0 and the next five bring it to 5, so the wait ends after about 600 ms.
        ticksStill = flushed == last ? ticksStill + 1 : 0;
        last = flushed;
    });
    tick.start(100);
    return WaitForEvents([&] { return ticksStill >= 5; }, 60000);
}

TEST(SocketBridge, ListensOnLoopbackWithASecretOfItsOwnAtEachStart) {
    Endpoint endpoint;
    // Both bridges serve the same endpoint, so a difference between their secrets cannot come from
    // what they were given.
    SocketBridge one({endpoint.Entry()}), two({endpoint.Entry()});
    ASSERT_TRUE(one.Listening());
    ASSERT_TRUE(two.Listening());
    EXPECT_EQ(one.ProxyUrl(0).host(), "127.0.0.1");
    // The path is a slash, the secret, a slash and the endpoint's index. Field 0 is the empty text
    // before the first slash, so field 1 is the secret.
    const QString secretOne = one.ProxyUrl(0).path().section('/', 1, 1);
    const QString secretTwo = two.ProxyUrl(0).path().section('/', 1, 1);
    EXPECT_EQ(secretOne.size(), 64);
    EXPECT_NE(secretOne, secretTwo);
    // Grant does two jobs: it admits the origin, and it returns the list the page works from, with
    // one entry per endpoint that pairs the real host and port with the bridge address to open
    // instead.
    const QJsonArray list = one.Grant(PageOrigin);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0]["host"].toString(), "127.0.0.1");
    EXPECT_EQ(list[0]["port"].toInt(), endpoint.server.serverPort());
    EXPECT_EQ(list[0]["proxyUrl"].toString(), one.ProxyUrl(0).toString());
}

TEST(SocketBridge, BytesPassUnchangedBothWaysAndAnEndpointCloseClosesThePage) {
    Endpoint endpoint;
    SocketBridge bridge({endpoint.Entry()});
    bridge.Grant(PageOrigin);
    Page page(PageOrigin);
    page.socket.open(bridge.ProxyUrl(0));
    // The page's opening and the endpoint's accept arrive as separate events. Both are awaited
    // because peers[0] is used below and would be out of range on an empty list.
    ASSERT_TRUE(WaitForEvents([&] { return page.opened && !endpoint.peers.isEmpty(); }, WaitMs));

    // The length is passed by hand because the text holds zero bytes: 12 characters, a zero, 6
    // characters and a zero make 20. Without it the array would end at the first zero.
    const QByteArray up = Binary(300000, 1) + QByteArray("<msg a=\"1\"/>\0<msg/>\0", 20);
    // Splitting one stream into a message of 1 byte and one with all the rest shows that message
    // edges leave no trace in what the endpoint reads.
    page.socket.sendBinaryMessage(up.left(1));
    page.socket.sendBinaryMessage(up.mid(1));
    ASSERT_TRUE(WaitForEvents([&] { return endpoint.received.size() >= up.size(); }, WaitMs));
    EXPECT_EQ(endpoint.received, up);

    // Page adds up the messages it receives, so the comparison holds however the bridge cuts these
    // two million bytes into frames.
    const QByteArray down = Binary(2000000, 7) + QByteArray("<round n=\"2\"/>\0", 15);
    endpoint.peers[0]->write(down);
    ASSERT_TRUE(WaitForEvents([&] { return page.received.size() >= down.size(); }, WaitMs));
    EXPECT_EQ(page.received, down);

    endpoint.peers[0]->disconnectFromHost();
    EXPECT_TRUE(WaitForEvents([&] { return page.closed; }, WaitMs));
    EXPECT_TRUE(WaitForEvents([&] { return bridge.Connections() == 0; }, WaitMs));
}

TEST(SocketBridge, APageCloseClosesTheEndpointAfterWhatItSent) {
    Endpoint endpoint;
    SocketBridge bridge({endpoint.Entry()});
    bridge.Grant(PageOrigin);
    Page page(PageOrigin);
    page.socket.open(bridge.ProxyUrl(0));
    ASSERT_TRUE(WaitForEvents([&] { return page.opened && !endpoint.peers.isEmpty(); }, WaitMs));
    bool endpointClosed = false;
    QObject::connect(endpoint.peers[0], &QTcpSocket::disconnected, [&] { endpointClosed = true; });
    // The close follows at once, with no wait for delivery, so the bridge has to pass on what it
    // already holds before it closes the endpoint's side. The _qba literal keeps its zero, which
    // makes 11 bytes.
    page.socket.sendBinaryMessage("last words\0"_qba);
    page.socket.close();
    ASSERT_TRUE(WaitForEvents([&] { return endpointClosed; }, WaitMs));
    EXPECT_EQ(endpoint.received, "last words\0"_qba);
    EXPECT_TRUE(WaitForEvents([&] { return bridge.Connections() == 0; }, WaitMs));
}

// One way of asking wrongly. The address is a function rather than a string because the port and
// the secret exist only once the test has built its bridge. It is a plain function pointer, so the
// lambdas given for it cannot capture anything.
struct RefusalCase {
    const char* name;
    QString origin;
    // Turns the granted proxy address into the one the client tries.
    QString (*address)(const SocketBridge&);
};

class SocketBridgeRefuses : public ::testing::TestWithParam<RefusalCase> {};

// Each refused page gets no WebSocket, and the endpoint never sees a connection.
TEST_P(SocketBridgeRefuses, WithoutReachingTheEndpoint) {
    const RefusalCase& c = GetParam();
    // Two endpoints keep the traffic apart: the cases with a usable index aim at 1, which is
    // other, while the good page uses 0. A connection let through by mistake would therefore show
    // in other.peers and not be confused with the good one.
    Endpoint endpoint, other;
    SocketBridge bridge({endpoint.Entry(), other.Entry()});
    bridge.Grant(PageOrigin);
    Page page(c.origin);
    page.socket.open(QUrl(c.address(bridge)));
    // A refusal may reach the client as an error or as a disconnect, so either one ends the wait.
    // What counts is that opened stayed false.
    ASSERT_TRUE(WaitForEvents([&] { return page.failed || page.closed; }, WaitMs));
    EXPECT_FALSE(page.opened);
    // A granted page on the same bridge still gets through, so the refusal
    // was the bridge's choice, not a bridge that was down.
    Page good(PageOrigin);
    good.socket.open(bridge.ProxyUrl(0));
    ASSERT_TRUE(WaitForEvents([&] { return good.opened && endpoint.peers.size() == 1; }, WaitMs));
    EXPECT_TRUE(other.peers.isEmpty());
}

QString Secret(const SocketBridge& b) {
    return b.ProxyUrl(0).path().section('/', 1, 1);
}
QString Base(const SocketBridge& b) {
    return QStringLiteral("ws://127.0.0.1:%1").arg(b.Port());
}

// Most cases spoil one thing and keep the rest valid, so a refusal points at that one check. The
// bridge has two endpoints, so indexes 0 and 1 exist and ProxyUrl(2) is the first past the end.
// The index has to match as text: "01" would be 1 if it were merely parsed as a number.
INSTANTIATE_TEST_SUITE_P(
    Cases, SocketBridgeRefuses,
    ::testing::Values(
        RefusalCase{"NoSecret", PageOrigin, [](const SocketBridge& b) { return Base(b) + "/1"; }},
        RefusalCase{"EmptySecret", PageOrigin, [](const SocketBridge& b) { return Base(b) + "//1"; }},
        RefusalCase{"WrongSecret", PageOrigin,
                    [](const SocketBridge& b) {
                        QString s = Secret(b);
                        // Changes one character and keeps the length. A '0' becomes '1' and
                        // anything else becomes '0', so the result differs from the real secret
                        // whatever was drawn.
                        s[5] = s[5] == u'0' ? u'1' : u'0';
                        return Base(b) + "/" + s + "/1";
                    }},
        RefusalCase{"SecretCutShort", PageOrigin,
                    [](const SocketBridge& b) { return Base(b) + "/" + Secret(b).left(63) + "/1"; }},
        RefusalCase{"SecretInQuery", PageOrigin,
                    [](const SocketBridge& b) { return Base(b) + "/1?" + Secret(b); }},
        RefusalCase{"WrongOrigin", "orvane://m8",
                    [](const SocketBridge& b) { return b.ProxyUrl(1).toString(); }},
        RefusalCase{"WebOrigin", "http://127.0.0.1:8082",
                    [](const SocketBridge& b) { return b.ProxyUrl(1).toString(); }},
        RefusalCase{"NullOrigin", "null", [](const SocketBridge& b) { return b.ProxyUrl(1).toString(); }},
        RefusalCase{"NoOrigin", "", [](const SocketBridge& b) { return b.ProxyUrl(1).toString(); }},
        RefusalCase{"IndexPastTheList", PageOrigin,
                    [](const SocketBridge& b) { return b.ProxyUrl(2).toString(); }},
        RefusalCase{"IndexWithLeadingZero", PageOrigin,
                    [](const SocketBridge& b) { return Base(b) + "/" + Secret(b) + "/01"; }},
        RefusalCase{"NegativeIndex", PageOrigin,
                    [](const SocketBridge& b) { return Base(b) + "/" + Secret(b) + "/-1"; }},
        RefusalCase{"HostAndPortInsteadOfIndex", PageOrigin,
                    [](const SocketBridge& b) { return Base(b) + "/" + Secret(b) + "/127.0.0.1:22"; }},
        RefusalCase{"TrailingPath", PageOrigin,
                    [](const SocketBridge& b) { return b.ProxyUrl(1).toString() + "/x"; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SocketBridge, ARevokedOriginIsRefused) {
    Endpoint endpoint;
    SocketBridge bridge({endpoint.Entry()});
    bridge.Grant(PageOrigin);
    // The address stays exactly as it was granted, secret included, so the refusal below can only
    // come from the origin having been withdrawn.
    bridge.Revoke(PageOrigin);
    Page page(PageOrigin);
    page.socket.open(bridge.ProxyUrl(0));
    ASSERT_TRUE(WaitForEvents([&] { return page.failed || page.closed; }, WaitMs));
    EXPECT_FALSE(page.opened);
    EXPECT_TRUE(endpoint.peers.isEmpty());
}

TEST(SocketBridge, AnEndpointThatIsNotListeningFailsTheOpening) {
    SocketBridge bridge({{"127.0.0.1", DeadPort()}});
    bridge.Grant(PageOrigin);
    Page page(PageOrigin);
    page.socket.open(bridge.ProxyUrl(0));
    ASSERT_TRUE(WaitForEvents([&] { return page.failed || page.closed; }, WaitMs));
    // The page must not see an open socket that dies a moment later: the bridge completes the
    // WebSocket opening only after the endpoint's connection stands.
    EXPECT_FALSE(page.opened);
    EXPECT_TRUE(WaitForEvents([&] { return bridge.Connections() == 0; }, WaitMs));
}

TEST(SocketBridge, AConnectionPastTheCapIsRefused) {
    Endpoint endpoint;
    socketbridge::Limits limits;
    limits.maxConnections = 3;
    SocketBridge bridge({endpoint.Entry()}, limits);
    bridge.Grant(PageOrigin);
    // Held by pointer because the handlers in Page capture its address, which must not change when
    // the vector grows.
    std::vector<std::unique_ptr<Page>> pages;
    for (int i = 0; i < 3; ++i) {
        pages.push_back(std::make_unique<Page>(PageOrigin));
        pages.back()->socket.open(bridge.ProxyUrl(0));
    }
    // Waiting until the endpoint has all three makes sure the places are taken before the fourth
    // page tries.
    ASSERT_TRUE(WaitForEvents([&] { return endpoint.peers.size() == 3; }, WaitMs));
    Page extra(PageOrigin);
    extra.socket.open(bridge.ProxyUrl(0));
    ASSERT_TRUE(WaitForEvents([&] { return extra.failed || extra.closed; }, WaitMs));
    EXPECT_FALSE(extra.opened);
    EXPECT_EQ(endpoint.peers.size(), 3);
    // One gone makes room for the next.
    pages.front()->socket.close();
    // Closing takes several turns of the event loop. Opening the next page before the count has
    // dropped to 2 could still meet the full cap and be refused.
    ASSERT_TRUE(WaitForEvents([&] { return bridge.Connections() == 2; }, WaitMs));
    Page next(PageOrigin);
    next.socket.open(bridge.ProxyUrl(0));
    EXPECT_TRUE(WaitForEvents([&] { return next.opened; }, WaitMs));
}

TEST(SocketBridge, AFrameLargerThanTheCapEndsTheConnection) {
    Endpoint endpoint;
    socketbridge::Limits limits;
    limits.maxFrameBytes = 1000;
    SocketBridge bridge({endpoint.Entry()}, limits);
    bridge.Grant(PageOrigin);
    Page page(PageOrigin);
    page.socket.open(bridge.ProxyUrl(0));
    ASSERT_TRUE(WaitForEvents([&] { return page.opened && !endpoint.peers.isEmpty(); }, WaitMs));
    // The cap itself is allowed: 1000 bytes pass and 1001 do not. Waiting for the first message to
    // arrive means the final size of 1000 shows that no part of the second got through.
    page.socket.sendBinaryMessage(Binary(1000, 3));
    ASSERT_TRUE(WaitForEvents([&] { return endpoint.received.size() == 1000; }, WaitMs));
    page.socket.sendBinaryMessage(Binary(1001, 3));
    EXPECT_TRUE(WaitForEvents([&] { return page.closed; }, WaitMs));
    EXPECT_EQ(endpoint.received.size(), 1000);
}

TEST(SocketBridge, AnOpeningRequestThatNeverEndsIsCutOff) {
    Endpoint endpoint;
    socketbridge::Limits limits;
    limits.openingTimeoutMs = 300;
    SocketBridge bridge({endpoint.Entry()}, limits);
    // Neither request contains the blank line that ends an HTTP head. The first sends a few bytes
    // and goes quiet, so it takes the 300 ms limit to end it. The second pushes 64 KiB of one
    // header, and the test accepts its end whether time or size brings it about.
    QTcpSocket slow, huge;
    slow.connectToHost(QStringLiteral("127.0.0.1"), bridge.Port());
    slow.write("GET / HTTP/1.1\r\n");
    huge.connectToHost(QStringLiteral("127.0.0.1"), bridge.Port());
    huge.write("GET / HTTP/1.1\r\nX: " + QByteArray(64 * 1024, 'a'));
    bool slowGone = false, hugeGone = false;
    QObject::connect(&slow, &QTcpSocket::disconnected, [&] { slowGone = true; });
    QObject::connect(&huge, &QTcpSocket::disconnected, [&] { hugeGone = true; });
    EXPECT_TRUE(WaitForEvents([&] { return slowGone && hugeGone; }, WaitMs));
    EXPECT_TRUE(WaitForEvents([&] { return bridge.Connections() == 0; }, WaitMs));
}

// The endpoint sends as fast as it can to a page that does not read: the
// bridge stops reading the endpoint once its own queue is full, so what the
// endpoint got rid of stays near what sockets hold, far below what it
// offered; then the page reads, and every byte arrives in order.
TEST(SocketBridge, AFloodToAPageThatDoesNotReadStopsAtTheCapsAndLosesNothing) {
    Endpoint endpoint;
    SocketBridge bridge({endpoint.Entry()});
    bridge.Grant(PageOrigin);
    sockettest::RawWebSocket page;
    // With a limit of 4096 Qt stops taking bytes from the system once that much is unread. The
    // system's buffers then fill and the bridge's writes stall. Without the limit Qt would go on
    // draining the socket in the background, and the page would count as reading.
    page.socket.setReadBufferSize(4096);
    page.Open(bridge.ProxyUrl(0), PageOrigin);
    ASSERT_TRUE(WaitForEvents([&] { return !endpoint.peers.isEmpty(); }, WaitMs));
    QTcpSocket* peer = endpoint.peers[0];

    constexpr qint64 Offered = 256LL * 1024 * 1024;
    constexpr qint64 Block = 256 * 1024;
    // queued counts what was handed to the socket, flushed what Qt passed on to the system. The
    // difference sits in the peer's own write buffer, so flushed is the figure that tells how much
    // the bridge and the sockets took in.
    qint64 queued = 0, flushed = 0;
    QObject::connect(peer, &QTcpSocket::bytesWritten, [&](qint64 n) { flushed += n; });
    const auto feed = [&] {
        // Tops up to about 1 MiB waiting in Qt, so the sender never runs dry yet the 256 MiB are
        // not all held in memory at once. Each block is seeded by its offset, as SameBlocks
        // expects.
        while (queued < Offered && peer->bytesToWrite() < 4 * Block) {
            peer->write(Binary(int(Block), int(queued % 251)));
            queued += Block;
        }
    };
    QObject::connect(peer, &QTcpSocket::bytesWritten, feed);
    // The first call has to be made by hand: feed otherwise runs on bytesWritten, which needs an
    // earlier write.
    feed();
    ASSERT_TRUE(WaitUntilStill(flushed)) << "the endpoint's writes never stalled";
    // Tells a real stall from a finished transfer, which would also be still: that one would have
    // flushed all 256 MiB.
    EXPECT_LT(flushed, 64LL * 1024 * 1024) << "the bridge kept reading a page that does not read";
    EXPECT_LT(queued, Offered);

    // The page reads now: everything the endpoint sent arrives, in order.
    page.socket.setReadBufferSize(0);
    QByteArray got;
    const qint64 total = queued;
    QObject::connect(&page.socket, &QTcpSocket::readyRead, [&] { got += page.TakeData(); });
    // Picks up what was buffered before the handler was connected, as no new signal is promised
    // for it. TakeData also strips the answer's head here, and keeps an incomplete frame for its
    // next call.
    got += page.TakeData();
    ASSERT_TRUE(WaitForEvents(
        [&] {
            feed();
            // Both halves are needed. The page can catch up with queued while blocks are still to
            // be offered, so equality alone could end the wait too early.
            return got.size() >= queued && queued == Offered;
        },
        120000))
        << got.size() << " of " << total;
    EXPECT_EQ(got.size(), Offered);
    EXPECT_TRUE(SameBlocks(got, Offered, int(Block))) << "the bytes arrived changed or out of order";
}

// The page sends faster than the endpoint reads: the bridge stops reading
// the page, and the endpoint gets all of it once it reads.
TEST(SocketBridge, AFloodToAnEndpointThatDoesNotReadStopsAtTheCaps) {
    // A bare server instead of Endpoint, whose handler reads whatever arrives and so could never
    // play one that does not read.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QTcpSocket* peer = nullptr;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        peer = server.nextPendingConnection();
        peer->setReadBufferSize(4096);
    });
    SocketBridge bridge({{"127.0.0.1", server.serverPort()}});
    bridge.Grant(PageOrigin);
    sockettest::RawWebSocket page;
    page.Open(bridge.ProxyUrl(0), PageOrigin);
    // The order matters. TakeHead removes the head and returns it once, so calling it while peer
    // is still null would lose the answer and the condition could never become true.
    ASSERT_TRUE(WaitForEvents([&] { return peer != nullptr && !page.TakeHead().isEmpty(); }, WaitMs));

    constexpr qint64 Offered = 128LL * 1024 * 1024;
    // At 65536 bytes a block is one more than a 16-bit length can hold, so Send uses the 8-byte
    // form. The head is then 2 + 8 + 4 = 14 bytes, which flushed counts too, while the endpoint
    // receives only the payload.
    constexpr int Block = 64 * 1024;
    qint64 queued = 0, flushed = 0;
    QObject::connect(&page.socket, &QTcpSocket::bytesWritten, [&](qint64 n) { flushed += n; });
    const auto feed = [&] {
        while (queued < Offered && page.socket.bytesToWrite() < 4 * Block) {
            page.Send(Binary(Block, int(queued % 251)));
            queued += Block;
        }
    };
    QObject::connect(&page.socket, &QTcpSocket::bytesWritten, feed);
    feed();
    ASSERT_TRUE(WaitUntilStill(flushed)) << "the page's writes never stalled";
    // Half of what is offered. A bridge that went on reading would let flushed pass 128 MiB before
    // it came to rest.
    EXPECT_LT(flushed, 64LL * 1024 * 1024) << "the bridge kept reading for an endpoint that does not read";

    peer->setReadBufferSize(0);
    QByteArray got;
    QObject::connect(peer, &QTcpSocket::readyRead, [&] { got += peer->readAll(); });
    got += peer->readAll();
    ASSERT_TRUE(WaitForEvents(
        [&] {
            feed();
            return got.size() >= Offered;
        },
        120000));
    EXPECT_TRUE(SameBlocks(got, Offered, Block)) << "the bytes arrived changed or out of order";
}

TEST(SocketBridgePreconnect, AStandingConnectionIsHandedToTheWebSocketThatNamesItsTicketOnce) {
    Endpoint endpoint;
    SocketBridge bridge({endpoint.Entry()});
    bridge.Grant(PageOrigin);
    // Asks with a plain POST to the address the WebSocket would use. A 200 means the endpoint's
    // connection already stands, and the body is the 32-character ticket that claims it.
    const ConnectAnswer answer = AskToConnect(bridge, bridge.ProxyUrl(0).path(), PageOrigin);
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.allowedOrigin, PageOrigin);
    ASSERT_EQ(answer.body.size(), 32);
    ASSERT_TRUE(WaitForEvents([&] { return endpoint.peers.size() == 1; }, WaitMs));

    // Another page, or another endpoint's address, cannot take the ticket.
    bridge.Grant(QStringLiteral("orvane://m9"));
    // This origin is granted as well, so its refusal rests on the ticket belonging to another
    // page. The attempt must not use the ticket up either, since the rightful page presents it
    // next.
    Page thief(QStringLiteral("orvane://m9"));
    thief.socket.open(QUrl(bridge.ProxyUrl(0).toString() + "/" + answer.body));
    ASSERT_TRUE(WaitForEvents([&] { return thief.failed || thief.closed; }, WaitMs));
    EXPECT_FALSE(thief.opened);

    Page page(PageOrigin);
    page.socket.open(QUrl(bridge.ProxyUrl(0).toString() + "/" + answer.body));
    ASSERT_TRUE(WaitForEvents([&] { return page.opened; }, WaitMs));
    page.socket.sendBinaryMessage("\0x\0"_qba);
    ASSERT_TRUE(WaitForEvents([&] { return endpoint.received.size() == 3; }, WaitMs));
    EXPECT_EQ(endpoint.received, "\0x\0"_qba);
    // Still one peer: the socket opened with the ticket took over the standing connection.
    EXPECT_EQ(endpoint.peers.size(), 1) << "the WebSocket made a connection of its own";

    // The same page origin and the same address as the opening that worked. The one difference is
    // that the ticket has been spent.
    Page again(PageOrigin);
    again.socket.open(QUrl(bridge.ProxyUrl(0).toString() + "/" + answer.body));
    ASSERT_TRUE(WaitForEvents([&] { return again.failed || again.closed; }, WaitMs));
    EXPECT_FALSE(again.opened);
}

TEST(SocketBridgePreconnect, AnEndpointThatIsNotListeningIsAnsweredAsSuch) {
    SocketBridge bridge({{"127.0.0.1", DeadPort()}});
    bridge.Grant(PageOrigin);
    const ConnectAnswer answer = AskToConnect(bridge, bridge.ProxyUrl(0).path(), PageOrigin);
    EXPECT_EQ(answer.status, 502);
    // A failed connect still names the origin, because a browser lets a page from another origin
    // read the status only if that header allows it.
    EXPECT_EQ(answer.allowedOrigin, PageOrigin);
    EXPECT_TRUE(WaitForEvents([&] { return bridge.Connections() == 0; }, WaitMs));
}

// A listener that never accepts, its backlog full: the system leaves a new
// connection unanswered, as a host that drops it would.
struct SilentEndpoint {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Kept for as long as the listener is in use, so that the places they take in its queue stay
    // taken.
    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    quint16 port = 0;

    SilentEndpoint() {
        // The zeroed port asks the system for a free one, and getsockname then reads back which it
        // chose, in network byte order.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd, 0);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
        port = ntohs(addr.sin_port);
        // Four are more than a backlog of 0 is meant to hold, and nothing calls accept to make
        // room. The wait after the loop has a condition that is never true: it just runs events
        // for 300 ms so that these connections get under way before the bridge tries its own.
        for (int i = 0; i < 4; ++i) {
            fillers.push_back(std::make_unique<QTcpSocket>());
            fillers.back()->connectToHost(QStringLiteral("127.0.0.1"), port);
        }
        (void)WaitForEvents([] { return false; }, 300);
    }
    ~SilentEndpoint() { ::close(fd); }
};

TEST(SocketBridgePreconnect, AnEndpointThatNeverAnswersFailsAfterTheConnectTimeout) {
    SilentEndpoint endpoint;
    socketbridge::Limits limits;
    // Far below the 10 seconds of WaitMs, so the answer has to come from the bridge's own limit
    // and not from the test giving up, which would leave the status at 0.
    limits.connectTimeoutMs = 500;
    SocketBridge bridge({{"127.0.0.1", endpoint.port}}, limits);
    bridge.Grant(PageOrigin);
    const ConnectAnswer answer = AskToConnect(bridge, bridge.ProxyUrl(0).path(), PageOrigin);
    EXPECT_EQ(answer.status, 502);
    // And without a connect first: the WebSocket fails to open.
    Page page(PageOrigin);
    page.socket.open(bridge.ProxyUrl(0));
    ASSERT_TRUE(WaitForEvents([&] { return page.failed || page.closed; }, WaitMs));
    EXPECT_FALSE(page.opened);
    EXPECT_TRUE(WaitForEvents([&] { return bridge.Connections() == 0; }, WaitMs));
}

TEST(SocketBridgePreconnect, OtherPagesAndWrongSecretsGetNothingToRead) {
    Endpoint endpoint;
    SocketBridge bridge({endpoint.Entry()});
    bridge.Grant(PageOrigin);
    // In turn: two origins that were not granted, a path without the secret, an index past the one
    // endpoint, and a made-up ticket after a valid path. Each gets 403 rather than 502, as the
    // bridge refuses before it tries the endpoint, and no header that would let a page read the
    // answer.
    for (const auto& [path, origin] :
         {std::pair{bridge.ProxyUrl(0).path(), QStringLiteral("http://127.0.0.1:8082")},
          std::pair{bridge.ProxyUrl(0).path(), QStringLiteral("null")},
          std::pair{QStringLiteral("/0"), QString(PageOrigin)},
          std::pair{bridge.ProxyUrl(1).path(), QString(PageOrigin)},
          std::pair{bridge.ProxyUrl(0).path() + "/ticket", QString(PageOrigin)}}) {
        const ConnectAnswer answer = AskToConnect(bridge, path, origin);
        EXPECT_EQ(answer.status, 403) << path.toStdString() << " " << origin.toStdString();
        EXPECT_TRUE(answer.allowedOrigin.isEmpty());
    }
    EXPECT_TRUE(endpoint.peers.isEmpty());
}

TEST(SocketBridgePreconnect, AConnectionNoWebSocketNamesIsLetGo) {
    Endpoint endpoint;
    socketbridge::Limits limits;
    // The same limit that bounds connecting also bounds how long a finished connection waits for a
    // WebSocket to claim it.
    limits.connectTimeoutMs = 300;
    SocketBridge bridge({endpoint.Entry()}, limits);
    bridge.Grant(PageOrigin);
    ASSERT_EQ(AskToConnect(bridge, bridge.ProxyUrl(0).path(), PageOrigin).status, 200);
    ASSERT_TRUE(WaitForEvents([&] { return endpoint.peers.size() == 1; }, WaitMs));
    bool gone = false;
    QObject::connect(endpoint.peers[0], &QTcpSocket::disconnected, [&] { gone = true; });
    EXPECT_TRUE(WaitForEvents([&] { return gone; }, WaitMs));
    // The unclaimed connection has to leave the count too, or it would go on using up a place
    // under the connection cap.
    EXPECT_TRUE(WaitForEvents([&] { return bridge.Connections() == 0; }, WaitMs));
}

} // namespace

int main(int argc, char** argv) {
    // Qt's sockets and timers need an application object for their events, so it is made before
    // the first test and outlives the last.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
