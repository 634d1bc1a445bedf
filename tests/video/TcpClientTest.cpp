/*
 * Tests the blocking TCP client against scripted loopback servers, each test making its own client
 * and abort signal. Received bytes pass through two places: they wait in the socket until a
 * receive moves up to one piece of them into the client's pending bytes, and a read is served from
 * there once all it asked for has come. The tests check that a read is all or nothing, which error
 * kind each failure gives, and what is left of the connection and its bytes afterwards. The last
 * ones cover connect failures and aborts from another thread.
 */
#include "video/TcpClient.h"
#include "LoopbackServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace uMain;
using namespace videotest;

namespace {

// Runs the action and returns the kind of its TcpError; other exceptions pass through. If nothing
// is thrown it records a failure and returns Io, a kind that no test here expects, so the caller's
// comparison fails too.
TcpError::Kind KindOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const TcpError& e) {
        return e.GetKind();
    }
    ADD_FAILURE() << "no failure";
    return TcpError::Kind::Io;
}

// The signal is declared before the client because the client is built on it: members are
// constructed in this order and destroyed in reverse, so the signal outlives its user.
struct ClientFixture {
    AbortSignal abort;
    TcpClient client;
    explicit ClientFixture(uint16_t port, int readTimeoutMs = 300, std::size_t piece = 327680,
                           const char* host = "127.0.0.1")
        : client(abort, readTimeoutMs, piece) {
        client.SetHost(host);
        client.SetPort(port);
    }
};

TEST(TcpClientTest, WaitingCountsPendingAndSocketBytesTogether) {
    const Bytes data = Pattern(5000, 2);
    LoopbackServer server([&](Peer& peer) {
        peer.Send(data);
        peer.WaitClosed();
    });
    // Small pieces, so that after a read some bytes are pending and the rest
    // still sit in the socket.
    ClientFixture f(server.Port(), 300, 1000);
    EXPECT_EQ(f.client.Waiting(), 0u) << "not connected";
    f.client.Connect(2000);
    // Waits until all 5000 bytes sit in the socket, so the sums below do not depend on arrival
    // times.
    ASSERT_TRUE(WaitUntil([&] { return f.client.Waiting() == data.size(); }));
    EXPECT_EQ(f.client.Pending(), 0u) << "asking takes nothing from the socket";

    Bytes area(1440);
    f.client.Read(area.data(), area.size());
    EXPECT_EQ(area, Bytes(data.begin(), data.begin() + 1440));
    EXPECT_GT(f.client.Pending(), 0u);
    // Two receives of 1000 serve the 1440-byte read, leaving 560 bytes pending and 3000 in the
    // socket, 3560 together.
    EXPECT_EQ(f.client.Waiting(), data.size() - 1440);
    f.client.Disconnect();
    EXPECT_EQ(f.client.Waiting(), 0u);
}

TEST(TcpClientTest, FailedReadTakesNothingAndLeavesArrivedBytesPending) {
    const Bytes data = Pattern(1100, 1);
    std::atomic<int> step{0};
    LoopbackServer server([&](Peer& peer) {
        peer.Send(data.data(), 500);
        // Holds back the other 600 bytes until the first read has timed out with only 500 of its
        // 1000.
        WaitUntil([&] { return step.load() == 1; });
        peer.Send(data.data() + 500, 600);
        peer.WaitClosed();
    });
    ClientFixture f(server.Port());
    f.client.Connect(2000);
    ASSERT_TRUE(f.client.Connected());

    // The filler value would show up even a partial copy.
    Bytes area(1000, 0xEE);
    EXPECT_EQ(KindOf([&] { f.client.Read(area.data(), 1000); }), TcpError::Kind::TimedOut);
    EXPECT_EQ(area, Bytes(1000, 0xEE)) << "a failed read writes nothing";
    EXPECT_TRUE(f.client.Connected()) << "a time-out keeps the connection";
    EXPECT_EQ(f.client.Waiting(), 500u) << "what arrived is still there to read";

    step.store(1);
    // Uses the 500 bytes kept from the failed read plus 500 new ones; the remaining 100 are left
    // for the next read.
    f.client.Read(area.data(), 1000);
    EXPECT_EQ(area, Bytes(data.begin(), data.begin() + 1000));
    Bytes rest(100);
    f.client.Read(rest.data(), 100);
    EXPECT_EQ(rest, Bytes(data.begin() + 1000, data.end()));
    EXPECT_EQ(f.client.Pending(), 0u);
}

TEST(TcpClientTest, ServerCloseFailsTheReadAndEndsTheConnection) {
    LoopbackServer server([](Peer& peer) {
        peer.Send(Pattern(10, 2));
        peer.Close();
    });
    ClientFixture f(server.Port());
    f.client.Connect(2000);
    Bytes area(20);
    EXPECT_EQ(KindOf([&] { f.client.Read(area.data(), 20); }), TcpError::Kind::Closed);
    EXPECT_FALSE(f.client.Connected());
    // Ten bytes did arrive before the close, yet a read of just one fails as well: after the
    // connection ends they are not handed out.
    EXPECT_EQ(KindOf([&] { f.client.Read(area.data(), 1); }), TcpError::Kind::Closed);
}

TEST(TcpClientTest, OneReceiveTakesAtMostOnePiece) {
    const Bytes data = Pattern(10000, 3);
    LoopbackServer server([&](Peer& peer) {
        peer.Send(data);
        peer.WaitClosed();
    });
    ClientFixture f(server.Port(), 300, 1000);
    f.client.Connect(2000);
    // Let everything arrive in the socket first.
    std::this_thread::sleep_for(100ms);
    uint8_t first = 0;
    f.client.Read(&first, 1);
    EXPECT_EQ(first, data[0]);
    // The receive took a full piece of 1000 although one byte was asked for, and the rest stayed
    // in the socket.
    EXPECT_EQ(f.client.Pending(), 999u);
    Bytes rest(9999);
    f.client.Read(rest.data(), rest.size());
    EXPECT_EQ(rest, Bytes(data.begin() + 1, data.end()));
}

// Times this thread has slept waiting for something.
long VoluntarySwitches() {
    // Covers the calling thread only, so sleeps of the server's thread do not count. Both readings
    // must be taken on the thread that reads.
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// A read's bytes arriving in many small segments wake the reading thread once
// they are all there, not at each segment: at live rates a chunk comes in
// pieces over tens of milliseconds.
TEST(TcpClientTest, AReadWakesOnceForBytesThatComeInPieces) {
    constexpr std::size_t Segment = 144;
    constexpr int Segments = 10;
    const Bytes data = Pattern(Segment * Segments, 4);
    LoopbackServer server([&](Peer& peer) {
        for (int i = 0; i < Segments; ++i) {
            if (!peer.Send(data.data() + i * Segment, Segment) || !peer.Sleep(5ms))
                return;
        }
        const uint8_t last = 0x5A;
        // The pause keeps this byte apart from the 1440 before it, so the second read has to wait
        // for it by itself.
        if (peer.Sleep(50ms) && peer.Send(&last, 1))
            peer.WaitClosed();
    });
    ClientFixture f(server.Port(), 2000);
    f.client.Connect(2000);
    Bytes area(data.size());
    const long before = VoluntarySwitches();
    f.client.Read(area.data(), area.size());
    const long slept = VoluntarySwitches() - before;
    EXPECT_EQ(area, data);
    // Waking for each segment would give about ten sleeps; the limit of 3 leaves room for a few
    // unrelated ones.
    EXPECT_LE(slept, 3) << "woken at each of " << Segments << " segments";
    // A smaller read afterwards waits for its own bytes only, not for as
    // many as the larger read last missed (it would time out).
    uint8_t last = 0;
    f.client.Read(&last, 1);
    EXPECT_EQ(last, 0x5A);
}

TEST(TcpClientTest, WriteReachesTheServer) {
    const Bytes sent = Pattern(113, 4);
    // Declared outside the block and compared after it, when the script that writes it has been
    // joined.
    Bytes received;
    std::atomic<bool> done{false};
    {
        LoopbackServer server([&](Peer& peer) {
            received = peer.Read(113);
            done.store(true);
        });
        ClientFixture f(server.Port());
        f.client.Connect(2000);
        f.client.Write(sent.data(), sent.size());
        ASSERT_TRUE(server.WaitAccepted(1));
        // Closing our end lets the script's read finish either way.
        f.client.Disconnect();
        EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
    } // the server joins its script here
    EXPECT_EQ(received, sent);
}

TEST(TcpClientTest, NewConnectionStartsWithNothingPending) {
    LoopbackServer server([](Peer& peer) {
        // The pattern is seeded with the connection's index, so bytes left over from connection 0
        // would not match those of connection 1.
        peer.Send(Pattern(300, static_cast<uint32_t>(peer.Index())));
        peer.WaitClosed();
    });
    ClientFixture f(server.Port());
    f.client.Connect(2000);
    uint8_t one = 0;
    f.client.Read(&one, 1);
    EXPECT_GT(f.client.Pending(), 0u);
    // Connecting again without a Disconnect must drop the old connection together with its pending
    // bytes.
    f.client.Connect(2000);
    EXPECT_EQ(f.client.Pending(), 0u);
    Bytes area(300);
    f.client.Read(area.data(), 300);
    EXPECT_EQ(area, Pattern(300, 1)) << "the second connection's bytes only";
}

TEST(TcpClientTest, ResolvesHostNamesAndFallsBackOverAddresses) {
    LoopbackServer server([](Peer& peer) {
        peer.Send(Bytes{42});
        peer.WaitClosed();
    });
    // This name may resolve to an IPv6 address as well as an IPv4 one, so the client may have to
    // go on to the next address when the first does not answer on this port.
    ClientFixture f(server.Port(), 300, 327680, "localhost");
    f.client.Connect(2000);
    uint8_t b = 0;
    f.client.Read(&b, 1);
    EXPECT_EQ(b, 42);
}

TEST(TcpClientTest, RefusedConnectFailsAndLeavesNoConnection) {
    // Borrows the port of a server that has already gone, so nothing listens there and the connect
    // is refused at once instead of timing out.
    uint16_t port;
    {
        LoopbackServer gone([](Peer&) {});
        port = gone.Port();
    }
    ClientFixture f(port);
    EXPECT_EQ(KindOf([&] { f.client.Connect(2000); }), TcpError::Kind::Connect);
    EXPECT_FALSE(f.client.Connected());
}

TEST(TcpClientTest, ConnectTimesOutAgainstAFullQueue) {
    BlackHole hole;
    ClientFixture f(hole.Port());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(KindOf([&] { f.client.Connect(300); }), TcpError::Kind::TimedOut);
    // Poll may wake a little early; what matters is that the connect did wait.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    EXPECT_FALSE(f.client.Connected());
}

// An abort from another thread ends a long connect or read at once.
enum class Blocked { Connect, Read };
class AbortTable : public ::testing::TestWithParam<Blocked> {};

TEST_P(AbortTable, AbortFromAnotherThreadEndsTheWait) {
    BlackHole hole;
    LoopbackServer silent([](Peer& peer) { peer.WaitClosed(60s); });
    const bool connect = GetParam() == Blocked::Connect;
    // Both time-outs are 30 s and the abort comes after 150 ms, so ending within the 10 s checked
    // below can only be due to the abort.
    ClientFixture f(connect ? hole.Port() : silent.Port(), 30000);
    // Has to come before the aborter starts, because a fired signal would fail this connect as
    // well.
    if (!connect)
        f.client.Connect(2000);
    std::thread aborter([&] {
        std::this_thread::sleep_for(150ms);
        f.abort.Fire();
    });
    const auto start = std::chrono::steady_clock::now();
    uint8_t area[16];
    EXPECT_EQ(KindOf([&] {
                  if (connect)
                      f.client.Connect(30000);
                  else
                      f.client.Read(area, sizeof area);
              }),
              TcpError::Kind::Aborted);
    aborter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "waited out its time-out";
    // A fired signal is not used up by the call it ends: later calls on the same client fail too,
    // which is why each case builds a new fixture.
    EXPECT_EQ(KindOf([&] { f.client.Connect(2000); }), TcpError::Kind::Aborted) << "the abort stays";
    EXPECT_FALSE(f.client.Connected());
}

INSTANTIATE_TEST_SUITE_P(Waits, AbortTable, ::testing::Values(Blocked::Connect, Blocked::Read),
                         [](const auto& info) {
                             return info.param == Blocked::Connect ? "Connect" : "Read";
                         });

} // namespace
