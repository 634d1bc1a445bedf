// The proxy's forwarding against real loopback peers: clean forwarding keeps
// every byte, and the timing faults shape delivery without changing a byte.
#include "LoopbackPeers.h"
#include "ProxyProcess.h"

#include <gtest/gtest.h>

#include <future>
#include <sys/socket.h>
#include <unistd.h>

using namespace proxytest;
using namespace std::chrono_literals;

namespace {

// The expected log line in the first test spells this out as c2s=113, so the two must change
// together.
constexpr std::size_t RequestBytes = 113;
constexpr std::size_t ReplyBytes = 209;

std::vector<std::string> ProxyArgs(int targetPort, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--target",
                                     "127.0.0.1:" + std::to_string(targetPort)};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Echoes everything back until the peer closes.
void Echo(int fd) {
    char buf[8192];
    // A recv of 0 or an error ends the loop. The server closes the socket once this returns, which
    // ends the way back as well.
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
        if (!SendAll(fd, std::string(buf, static_cast<std::size_t>(n))))
            return;
}

TEST(ProxyForwarding, CleanForwardingOfAVideoSizedExchangeIsByteExact) {
    TempFile log;
    const std::string request = MakePayload(RequestBytes, 11);
    const std::string stream = MakePayload(ReplyBytes + 5 * 1024 * 1024, 12);
    std::promise<std::string> requestSeen;
    LoopbackServer server([&](int fd) {
        // The reply starts only after the request is in or the read has given up, so the client
        // has to send first. The promise can be set once, which limits this server to one
        // connection.
        requestSeen.set_value(ReadExactly(fd, RequestBytes, 5s));
        SendAll(fd, stream);
    });
    ProxyProcess proxy(ProxyArgs(server.Port(), {"--log", log.Path()}));

    int fd = ConnectLoopback(proxy.Port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, request));
    ReadOutcome got = ReadUntilEnd(fd, 10s);
    close(fd);

    EXPECT_EQ(requestSeen.get_future().get(), request);
    EXPECT_EQ(got.end, ReadOutcome::End::Eof);
    EXPECT_EQ(got.bytes.size(), stream.size());
    // Comparing by size, checksum and index keeps a failure message to a few numbers, where
    // comparing the strings themselves would print megabytes.
    EXPECT_EQ(Checksum(got.bytes), Checksum(stream));
    EXPECT_EQ(FirstDifference(got.bytes, stream), -1);

    auto lines = WaitForLogLine(log.Path(), "conn 1 bytes", 10s);
    ASSERT_FALSE(lines.empty());
    // The count of lines would not show the order, so the first line is checked by itself.
    EXPECT_EQ(lines.front(), "conn 1 open");
    EXPECT_EQ(CountLines(lines, "conn 1 bytes c2s=113 s2c=" + std::to_string(stream.size())), 1u);
    EXPECT_EQ(CountLines(lines, "conn 1 faulted"), 0u);
}

TEST(ProxyForwarding, LatencyDelaysEveryPieceWithoutReorderingOrQueueingThemBehindEachOther) {
    constexpr int Messages = 20;
    constexpr std::size_t MessageBytes = 100;
    constexpr auto Latency = 300ms;
    const std::string payload = MakePayload(Messages * MessageBytes, 21);
    std::vector<Clock::time_point> sentAt(Messages);
    std::promise<void> allSent;
    LoopbackServer server([&](int fd) {
        for (int i = 0; i < Messages; ++i) {
            // Stamped before the send, so the time the send takes adds to the measured delay and
            // cannot make it look too short.
            sentAt[i] = Clock::now();
            SendAll(fd, payload.substr(i * MessageBytes, MessageBytes));
            std::this_thread::sleep_for(50ms);
        }
        // Waiting for this promise before the checks keeps the test thread from reading sentAt
        // while the handler is still writing it.
        allSent.set_value();
        ReadUntilEnd(fd, 10s);
    });
    ProxyProcess proxy(ProxyArgs(server.Port(), {"--latency", std::to_string(Latency.count())}));

    int fd = ConnectLoopback(proxy.Port());
    ASSERT_GE(fd, 0);
    std::string got;
    std::vector<Clock::time_point> completedAt;
    while (got.size() < payload.size()) {
        // Read one byte at a time so that each multiple of 100 is met exactly; a larger read could
        // step over the end of a message and miss its completion time.
        std::string piece = ReadExactly(fd, 1, 10s);
        if (piece.empty())
            break;
        got += piece;
        if (got.size() % MessageBytes == 0)
            completedAt.push_back(Clock::now());
    }
    close(fd);
    allSent.get_future().wait();

    ASSERT_EQ(FirstDifference(got, payload), -1);
    ASSERT_EQ(completedAt.size(), std::size_t(Messages));
    // The sends are 50 ms apart, so the last message leaves about 950 ms after the first and is
    // due some 1250 ms after it, far from the 4 s limit below.
    for (int i = 0; i < Messages; ++i)
        EXPECT_GE(completedAt[i] - sentAt[i], Latency) << "message " << i;
    // Delays overlap: one latency for the whole train, not one per message
    // (which would take Messages * 300 ms = 6 s).
    EXPECT_LT(completedAt.back() - sentAt.front(), 4s);
}

TEST(ProxyForwarding, LatencyOnAFastSourceHoldsBackWithoutLosingBytes) {
    // Faster than the delay lets out: the proxy's own queue fills, it stops
    // taking from the server, and picks up again as the queue drains.
    const std::string stream = MakePayload(12 * 1024 * 1024, 25);
    // SendAll blocks while the proxy is not reading, so the handler slows down without code of its
    // own, and its return closes the stream behind the last byte.
    LoopbackServer server([&](int fd) { SendAll(fd, stream); });
    ProxyProcess proxy(ProxyArgs(server.Port(), {"--latency", "200"}));

    int fd = ConnectLoopback(proxy.Port());
    ASSERT_GE(fd, 0);
    ReadOutcome got = ReadUntilEnd(fd, 10s);
    close(fd);

    EXPECT_EQ(got.end, ReadOutcome::End::Eof);
    EXPECT_EQ(got.bytes.size(), stream.size());
    EXPECT_EQ(FirstDifference(got.bytes, stream), -1);
}

TEST(ProxyForwarding, BandwidthLimitHoldsTheRateDown) {
    const std::string stream = MakePayload(200 * 1000, 31);
    LoopbackServer server([&](int fd) { SendAll(fd, stream); });
    ProxyProcess proxy(ProxyArgs(server.Port(), {"--bandwidth", "100000"}));

    // Taken before the connect, so no byte can be on its way earlier and the lower bound on the
    // whole transfer holds.
    const auto start = Clock::now();
    int fd = ConnectLoopback(proxy.Port());
    ASSERT_GE(fd, 0);
    ReadOutcome got = ReadUntilEnd(fd, 10s);
    close(fd);

    EXPECT_EQ(got.end, ReadOutcome::End::Eof);
    EXPECT_EQ(FirstDifference(got.bytes, stream), -1);
    // 200 kB at 100 kB/s: two seconds, less one slice of head start.
    EXPECT_GE(got.endedAt - start, 1500ms);
    // Paced, not one burst after a wait: the bytes came in many reads spread out.
    ASSERT_GE(got.arrivals.size(), 10u);
    EXPECT_GE(got.arrivals.back() - got.arrivals.front(), 1s);
}

TEST(ProxyForwarding, SplitDeliversEveryByteInOrderBothWays) {
    TempFile log;
    const std::string payload = MakePayload(20 * 1000, 41);
    LoopbackServer server(Echo);
    ProxyProcess proxy(ProxyArgs(server.Port(), {"--split", "--split-max", "64", "--split-pause-max", "1",
                                                 "--seed", "5", "--direction", "both", "--log", log.Path()}));

    int fd = ConnectLoopback(proxy.Port());
    ASSERT_GE(fd, 0);
    // Writing and reading go on at the same time because Echo sends back as it receives: a client
    // that wrote everything first could block once the buffers along the way were full.
    std::thread writer([&] {
        for (std::size_t at = 0; at < payload.size(); at += 4000)
            SendAll(fd, payload.substr(at, 4000));
    });
    ReadOutcome got;
    std::string echoed = ReadExactly(fd, payload.size(), 10s);
    writer.join();
    // Closes only the sending half. Echo then sees the end of its input and returns, and the
    // resulting end can still be read here; a full close would leave no socket to see it on.
    shutdown(fd, SHUT_WR);
    got = ReadUntilEnd(fd, 10s);
    close(fd);

    EXPECT_EQ(FirstDifference(echoed, payload), -1);
    EXPECT_EQ(got.end, ReadOutcome::End::Eof);
    EXPECT_TRUE(got.bytes.empty());
    auto lines = WaitForLogLine(log.Path(), "conn 1 bytes", 10s);
    // The log gives the range as 1 up to --split-max, and the echo makes both totals equal the
    // 20000 bytes of the payload.
    EXPECT_EQ(CountLines(lines, "conn 1 faulted both split=1..64"), 1u);
    EXPECT_EQ(CountLines(lines, "conn 1 bytes c2s=20000 s2c=20000"), 1u);
}

TEST(ProxyForwarding, SplitForwardsInSmallPieces) {
    const std::string stream = MakePayload(20 * 1000, 51);
    LoopbackServer server([&](int fd) { SendAll(fd, stream); });
    ProxyProcess proxy(ProxyArgs(server.Port(), {"--split", "--split-max", "64", "--split-pause-max", "1"}));

    int fd = ConnectLoopback(proxy.Port());
    ASSERT_GE(fd, 0);
    ReadOutcome got = ReadUntilEnd(fd, 10s);
    close(fd);

    // sizes has one entry per successful read. 20000 bytes in pieces of at most 64 make at least
    // 313 pieces, so asking for 20 reads leaves room for reads that pick up several pieces at
    // once.
    EXPECT_EQ(FirstDifference(got.bytes, stream), -1);
    // Unsplit, 20 kB on loopback arrive in a read or two; in pieces of at most
    // 64 bytes with pauses between them the reader sees them come in many times.
    EXPECT_GE(got.sizes.size(), 20u);
}

} // namespace
