// Connection faults against real loopback peers: how and when the proxy ends
// or holds a connection, which connections it faults, what it logs, and that
// it stays up whatever its peers do.
#include "LoopbackPeers.h"
#include "ProxyProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <future>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace proxytest;
using namespace std::chrono_literals;

namespace {

// Listening on port 0 lets the proxy take a free port, which ProxyProcess reads from its first
// output line.
std::vector<std::string> ProxyArgs(int targetPort, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--target",
                                     "127.0.0.1:" + std::to_string(targetPort)};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Sends the bytes, then keeps the connection until the peer closes it, so that
// any end the client sees early is the proxy's doing.
LoopbackServer::Handler SendAndHold(const std::string& bytes) {
    // The bytes are captured by reference, so the string must outlive the server that holds this
    // handler.
    return [&bytes](int fd) {
        SendAll(fd, bytes);
        ReadUntilEnd(fd, 20s);
    };
}

// One byte fault: the option that asks for it, the word the log uses for it, and how the client's
// read has to end.
struct ByteFaultCase {
    const char* option;
    const char* logWord;
    ReadOutcome::End clientSees;
};

TEST(ProxyFaults, ByteFaultsForwardExactlyNBytesThenActOnTheConnection) {
    // Well below the 100209 bytes the server sends, so the fault strikes in mid-stream. The
    // expected log lines below spell out 5000 and must change along with it.
    constexpr std::size_t After = 5000;
    const std::vector<ByteFaultCase> cases = {
        {"--stall-after", "stall", ReadOutcome::End::Idle}, // nothing more, yet no end
        {"--cut-after", "cut", ReadOutcome::End::Eof},
        {"--reset-after", "reset", ReadOutcome::End::Reset},
    };
    const std::string stream = MakePayload(209 + 100000, 61);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        TempFile log;
        LoopbackServer server(SendAndHold(stream));
        ProxyProcess proxy(ProxyArgs(server.Port(), {c.option, std::to_string(After), "--log", log.Path()}));

        int fd = ConnectLoopback(proxy.Port());
        ASSERT_GE(fd, 0);
        // The idle time of 1500 ms is what turns a stall into End::Idle; a cut or a reset ends the
        // read as soon as it reaches the client.
        ReadOutcome got = ReadUntilEnd(fd, 1500ms);
        EXPECT_EQ(got.end, c.clientSees);
        EXPECT_EQ(got.bytes.size(), After);
        EXPECT_EQ(got.bytes, stream.substr(0, After));
        auto lines = WaitForLogLine(log.Path(), std::string("conn 1 ") + c.logWord, 5s);
        EXPECT_EQ(CountLines(lines, "conn 1 " + std::string(c.logWord) + " after 5000 bytes"), 1u);
        close(fd);

        // Awaited only after the client has closed, because a stalled connection is still open
        // until then.
        lines = WaitForLogLine(log.Path(), "conn 1 bytes", 10s);
        EXPECT_EQ(CountLines(lines, "conn 1 bytes c2s=0 s2c=5000"), 1u);
        EXPECT_TRUE(proxy.Running());
    }
}

TEST(ProxyFaults, ByteFaultOnClientToServerCountsTheRequestBytes) {
    std::promise<std::string> seen;
    // The promise carries the received bytes out of the handler thread. It can be set only once,
    // so this server is good for a single connection.
    LoopbackServer server([&](int fd) { seen.set_value(ReadUntilEnd(fd, 10s).bytes); });
    ProxyProcess proxy(ProxyArgs(server.Port(), {"--direction", "c2s", "--cut-after", "100"}));

    int fd = ConnectLoopback(proxy.Port());
    ASSERT_GE(fd, 0);
    const std::string request = MakePayload(113, 62);
    SendAll(fd, request);
    ReadOutcome got = ReadUntilEnd(fd, 5s);
    close(fd);

    EXPECT_EQ(got.end, ReadOutcome::End::Eof);
    // get() blocks until the handler has read to its end, so no sleep is needed. Of the 113 bytes
    // sent the first 100 must arrive and the last 13 must not.
    EXPECT_EQ(seen.get_future().get(), request.substr(0, 100));
}

TEST(ProxyFaults, SlowCloseHoldsTheCloseBack) {
    TempFile log;
    const std::string stream = MakePayload(1000, 71);
    // The handler returns right after sending and the server then closes its socket, so a late end
    // at the client comes from the proxy.
    LoopbackServer server([&](int fd) { SendAll(fd, stream); });
    ProxyProcess proxy(ProxyArgs(server.Port(), {"--slow-close", "800", "--log", log.Path()}));

    int fd = ConnectLoopback(proxy.Port());
    ASSERT_GE(fd, 0);
    ReadOutcome got = ReadUntilEnd(fd, 10s);
    close(fd);

    EXPECT_EQ(got.end, ReadOutcome::End::Eof);
    EXPECT_EQ(got.bytes, stream);
    // Guards the back() below. The gap is measured from the last arrival rather than from the
    // start, which leaves the transfer itself out of it, and asking for 600 ms of the 800 gives
    // timing 200 ms of slack.
    ASSERT_FALSE(got.arrivals.empty());
    // The data goes at once; only the close waits.
    EXPECT_GE(got.endedAt - got.arrivals.back(), 600ms);
    auto lines = WaitForLogLine(log.Path(), "conn 1 bytes", 10s);
    EXPECT_EQ(CountLines(lines, "conn 1 slow close 800 ms"), 1u);
}

TEST(ProxyFaults, FaultsOnLimitsTheFaultsToTheFirstConnections) {
    TempFile log;
    const std::string stream = MakePayload(50 * 1024, 81);
    LoopbackServer server([&](int fd) { SendAll(fd, stream); });
    ProxyProcess proxy(
        ProxyArgs(server.Port(), {"--faults-on", "1", "--cut-after", "1000", "--log", log.Path()}));

    // The clients run one after another, and each waits for its totals line before the next
    // connects, so the log's connection numbers follow conn: number 1 gets 1000 bytes, 2 and 3 get
    // all 51200.
    for (int conn = 1; conn <= 3; ++conn) {
        SCOPED_TRACE(conn);
        int fd = ConnectLoopback(proxy.Port());
        ASSERT_GE(fd, 0);
        ReadOutcome got = ReadUntilEnd(fd, 10s);
        close(fd);
        EXPECT_EQ(got.end, ReadOutcome::End::Eof);
        EXPECT_EQ(got.bytes, conn == 1 ? stream.substr(0, 1000) : stream);
        WaitForLogLine(log.Path(), "conn " + std::to_string(conn) + " bytes", 10s);
    }
    auto lines = WaitForLogLine(log.Path(), "conn 3 bytes", 1s);
    EXPECT_EQ(CountLines(lines, "conn 1 cut after 1000 bytes"), 1u);
    EXPECT_EQ(CountLines(lines, "conn 2 cut"), 0u);
    EXPECT_EQ(CountLines(lines, "conn 3 cut"), 0u);
    EXPECT_EQ(CountLines(lines, "conn 1 faulted s2c cut-after=1000"), 1u);
    EXPECT_EQ(CountLines(lines, "conn 2 faulted"), 0u);
    EXPECT_EQ(CountLines(lines, "conn 2 bytes c2s=0 s2c=" + std::to_string(stream.size())), 1u);
    EXPECT_EQ(CountLines(lines, "conn 3 open"), 1u);
}

TEST(ProxyFaults, StaysUpWhenPeersMisbehave) {
    TempFile log;
    const std::string stream = MakePayload(64 * 1024, 91);
    std::atomic<int> served{0};
    std::promise<void> forwarded;
    LoopbackServer server([&](int fd) {
        // The behaviour is picked by order of arrival, so the client blocks below must keep their
        // sequence. The counter is atomic because each connection has its own handler thread.
        switch (++served) {
        case 1: // floods a client that goes away
            // At most 200 * 64 KiB = 12.5 MiB; the loop ends sooner once SendAll fails because the
            // connection behind it is gone.
            for (int i = 0; i < 200 && SendAll(fd, stream); ++i) {
            }
            break;
        case 2: { // sends a little, then resets
            SendAll(fd, stream.substr(0, 1000));
            // A reset discards whatever the proxy has not read yet, so it
            // comes only once the client holds the bytes.
            forwarded.get_future().wait_for(10s);
            // Linger switched on with a time of zero makes the close that follows the handler send
            // a reset instead of an orderly end.
            linger abortive{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            break;
        }
        default:
            SendAll(fd, stream);
        }
    });
    ProxyProcess proxy(ProxyArgs(server.Port(), {"--log", log.Path()}));

    { // a client that resets in the middle of a flood
        int fd = ConnectLoopback(proxy.Port());
        ASSERT_GE(fd, 0);
        // Having some bytes in hand shows that the flood is under way before the client resets.
        EXPECT_FALSE(ReadExactly(fd, 100000, 5s).empty());
        linger abortive{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        close(fd);
    }
    { // a server that resets: what it sent still arrives, then the end
        int fd = ConnectLoopback(proxy.Port());
        ASSERT_GE(fd, 0);
        // These bytes must be read before the promise is set, since the handler resets as soon as
        // it is. If the promise were never set, the handler would go on after ten seconds.
        const std::string first = ReadExactly(fd, 1000, 10s);
        forwarded.set_value();
        ReadOutcome got = ReadUntilEnd(fd, 10s);
        close(fd);
        EXPECT_EQ(first + got.bytes, stream.substr(0, 1000));
        // Eof and Reset are both accepted as the end; Idle would mean the client was left hanging
        // on a dead server.
        EXPECT_NE(got.end, ReadOutcome::End::Idle);
    }
    { // a client that connects and leaves at once
        int fd = ConnectLoopback(proxy.Port());
        ASSERT_GE(fd, 0);
        close(fd);
    }
    // Lets the proxy finish with the client that left at once before the last one connects, which
    // the checks below expect to be number 4.
    WaitForLogLine(log.Path(), "conn 3 bytes", 10s);
    { // and the next client is served in full
        int fd = ConnectLoopback(proxy.Port());
        ASSERT_GE(fd, 0);
        ReadOutcome got = ReadUntilEnd(fd, 10s);
        close(fd);
        EXPECT_EQ(got.end, ReadOutcome::End::Eof);
        EXPECT_EQ(FirstDifference(got.bytes, stream), -1);
    }
    EXPECT_TRUE(proxy.Running());
    auto lines = WaitForLogLine(log.Path(), "conn 4 bytes", 10s);
    EXPECT_EQ(CountLines(lines, "conn 4 bytes c2s=0 s2c=" + std::to_string(stream.size())), 1u);
}

TEST(ProxyFaults, UnreachableTargetClosesTheClientAndIsLogged) {
    TempFile log;
    // Only the target is missing: the proxy itself still accepts, so the connect succeeds and the
    // failure shows as an end of stream without a byte. The second round shows that one failed
    // target does not stop it from taking the next client.
    ProxyProcess proxy(ProxyArgs(UnusedPort(), {"--log", log.Path()}));
    for (int conn = 1; conn <= 2; ++conn) {
        int fd = ConnectLoopback(proxy.Port());
        ASSERT_GE(fd, 0);
        ReadOutcome got = ReadUntilEnd(fd, 10s);
        close(fd);
        EXPECT_EQ(got.end, ReadOutcome::End::Eof);
        EXPECT_TRUE(got.bytes.empty());
    }
    auto lines = WaitForLogLine(log.Path(), "conn 2 bytes", 10s);
    EXPECT_EQ(CountLines(lines, "conn 1 target unreachable"), 1u);
    EXPECT_EQ(CountLines(lines, "conn 2 target unreachable"), 1u);
    EXPECT_TRUE(proxy.Running());
}

TEST(ProxyFaults, StopSignalsEndTheProxyEvenWithStalledConnections) {
    const std::string stream = MakePayload(100000, 101);
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        LoopbackServer server(SendAndHold(stream));
        ProxyProcess proxy(ProxyArgs(server.Port(), {"--stall-after", "10"}));
        int fd = ConnectLoopback(proxy.Port());
        ASSERT_GE(fd, 0);
        // Taking the ten allowed bytes first means the connection has reached its stall before the
        // signal is sent, and leaves nothing for the last read to return.
        EXPECT_EQ(ReadExactly(fd, 10, 5s), stream.substr(0, 10));
        // Stop gives -1 on a timeout, so 0 says both that the proxy ended within ten seconds and
        // that it did so with status 0. The destructor then leaves it alone.
        EXPECT_EQ(proxy.Stop(signal, 10000), 0);
        // The stalled connection ends with the proxy.
        ReadOutcome rest = ReadUntilEnd(fd, 5s);
        EXPECT_NE(rest.end, ReadOutcome::End::Idle);
        EXPECT_TRUE(rest.bytes.empty());
        close(fd);
    }
}

TEST(ProxyFaults, BadCommandLinesAreRefusedWithoutStarting) {
    // Status 2 stands for a command line that does not parse, 1 for a valid one whose log file
    // cannot be opened, and 0 for help. RunProxyToEnd gives -1 for a proxy still running after 20
    // seconds, so one that started after all fails the check too.
    EXPECT_EQ(RunProxyToEnd({"--listen", "127.0.0.1:0"}), 2);
    EXPECT_EQ(RunProxyToEnd({"--listen", "127.0.0.1:0", "--target", "127.0.0.1:1", "--latency", "soon"}), 2);
    EXPECT_EQ(
        RunProxyToEnd({"--listen", "127.0.0.1:0", "--target", "127.0.0.1:1", "--log", "/nonexistent/dir/x"}),
        1);
    EXPECT_EQ(RunProxyToEnd({"--help"}), 0);
}

} // namespace
