// The video server's fault options, as a client sees them.
#include "ServerProcess.h"
#include "TsCheck.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>

using namespace std::chrono_literals;
using testsupport::RequestFor;
using testsupport::ServerProcess;
using testsupport::Socket;

namespace {

// Length of the answer that precedes the transport stream on a connection.
constexpr std::size_t Reply = 209;

// The size test comes first, so a read that brought fewer than 4 bytes counts as no reply instead
// of being compared past its end.
bool StartsWithReply(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "OVS1", 4) == 0;
}

TEST(VideoServerFaults, NoReplyStreamsRightAway) {
    ServerProcess server({"--fault", "no-reply"});
    ASSERT_TRUE(server.Started());
    Socket client(server.Port());
    ASSERT_TRUE(client.SendAll(RequestFor(1)));
    const auto bytes = client.Read(188 * 20, 10s);
    ASSERT_EQ(bytes.size(), 188u * 20);
    EXPECT_FALSE(StartsWithReply(bytes));
    EXPECT_TRUE(testsupport::AlignedTransportStream(bytes));
}

TEST(VideoServerFaults, BurstNeverSendsTheReplyAlone) {
    ServerProcess server({"--fault", "burst"});
    ASSERT_TRUE(server.Started());
    // How a write is split is a matter of timing, so one good attempt would prove little.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Socket client(server.Port());
        ASSERT_TRUE(client.SendAll(RequestFor(2)));
        pollfd p{client.Fd(), POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
        // Whatever is readable the moment anything is: one write on loopback.
        uint8_t first[65536];
        const ssize_t n = ::recv(client.Fd(), first, sizeof first, MSG_DONTWAIT);
        // More than 397 bytes, the reply and one whole packet, must be there at the first read.
        // The check also stops a failed recv, which gives -1, from being used as a length below.
        ASSERT_GT(n, static_cast<ssize_t>(Reply + 188));
        const std::vector<uint8_t> bytes(first, first + n);
        EXPECT_TRUE(StartsWithReply(bytes));
        EXPECT_EQ(bytes[Reply], 0x47);
    }
}

struct LimitCase {
    const char* fault;
    std::size_t streamBytes;
    bool closes;
};

TEST(VideoServerFaults, CloseAfterAndStallAfterStopExactlyAtTheirCount) {
    // The counts cover stream bytes without the reply, so close-after=5000 yields 5209 bytes in
    // all. Neither 5000 nor 7000 is a multiple of 188, so the stop has to fall inside a packet.
    const LimitCase cases[] = {
        {"close-after=5000", 5000, true},
        {"stall-after=7000", 7000, false},
        {"close-after=0", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ServerProcess server({"--fault", c.fault});
        ASSERT_TRUE(server.Started());
        Socket client(server.Port());
        ASSERT_TRUE(client.SendAll(RequestFor(3)));
        bool closed = false;
        // A stall shows only as silence on an open connection, so that case reads for a fixed 2.5
        // seconds.
        const auto bytes = client.ReadFor(c.closes ? 5s : 2500ms, &closed);
        EXPECT_EQ(closed, c.closes);
        ASSERT_EQ(bytes.size(), Reply + c.streamBytes);
        EXPECT_TRUE(StartsWithReply(bytes));
        // With a count of 0 nothing follows the reply, and index 209 would lie past the end.
        if (c.streamBytes > 0) {
            EXPECT_EQ(bytes[Reply], 0x47);
        }
    }
}

TEST(VideoServerFaults, GarbageIsNotATransportStreamAndKeepsComing) {
    ServerProcess server({"--fault", "garbage"});
    ASSERT_TRUE(server.Started());
    Socket client(server.Port());
    ASSERT_TRUE(client.SendAll(RequestFor(4)));
    const auto reply = client.Read(Reply, 5s);
    ASSERT_EQ(reply.size(), Reply);
    const auto first = client.ReadFor(700ms);
    // The second span shows that the data goes on after the first burst.
    const auto second = client.ReadFor(700ms);
    EXPECT_GT(first.size(), 188u * 10);
    EXPECT_GT(second.size(), 188u * 10);
    EXPECT_FALSE(testsupport::AlignedTransportStream(first));
    EXPECT_TRUE(server.Running());
}

} // namespace
