// The video server's fault options, as a client sees them.
#include "ServerProcess.h"
#include "TsCheck.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>

using namespace std::chrono_literals;
using testsupport::requestFor;
using testsupport::ServerProcess;
using testsupport::Socket;

namespace {

constexpr std::size_t kReply = 209;

bool startsWithReply(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "OVS1", 4) == 0;
}

TEST(VideoServerFaults, NoReplyStreamsRightAway) {
    ServerProcess server({"--fault", "no-reply"});
    ASSERT_TRUE(server.started());
    Socket client(server.port());
    ASSERT_TRUE(client.sendAll(requestFor(1)));
    const auto bytes = client.read(188 * 20, 10s);
    ASSERT_EQ(bytes.size(), 188u * 20);
    EXPECT_FALSE(startsWithReply(bytes));
    EXPECT_TRUE(testsupport::alignedTransportStream(bytes));
}

TEST(VideoServerFaults, BurstNeverSendsTheReplyAlone) {
    ServerProcess server({"--fault", "burst"});
    ASSERT_TRUE(server.started());
    for (int attempt = 0; attempt < 3; ++attempt) {
        Socket client(server.port());
        ASSERT_TRUE(client.sendAll(requestFor(2)));
        pollfd p{client.fd(), POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
        // Whatever is readable the moment anything is: one write on loopback.
        uint8_t first[65536];
        const ssize_t n = ::recv(client.fd(), first, sizeof first, MSG_DONTWAIT);
        ASSERT_GT(n, static_cast<ssize_t>(kReply + 188));
        const std::vector<uint8_t> bytes(first, first + n);
        EXPECT_TRUE(startsWithReply(bytes));
        EXPECT_EQ(bytes[kReply], 0x47);
    }
}

struct LimitCase {
    const char* fault;
    std::size_t streamBytes;
    bool closes;
};

TEST(VideoServerFaults, CloseAfterAndStallAfterStopExactlyAtTheirCount) {
    const LimitCase cases[] = {
        {"close-after=5000", 5000, true},
        {"stall-after=7000", 7000, false},
        {"close-after=0", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ServerProcess server({"--fault", c.fault});
        ASSERT_TRUE(server.started());
        Socket client(server.port());
        ASSERT_TRUE(client.sendAll(requestFor(3)));
        bool closed = false;
        const auto bytes = client.readFor(c.closes ? 5s : 2500ms, &closed);
        EXPECT_EQ(closed, c.closes);
        ASSERT_EQ(bytes.size(), kReply + c.streamBytes);
        EXPECT_TRUE(startsWithReply(bytes));
        if (c.streamBytes > 0) {
            EXPECT_EQ(bytes[kReply], 0x47);
        }
    }
}

TEST(VideoServerFaults, GarbageIsNotATransportStreamAndKeepsComing) {
    ServerProcess server({"--fault", "garbage"});
    ASSERT_TRUE(server.started());
    Socket client(server.port());
    ASSERT_TRUE(client.sendAll(requestFor(4)));
    const auto reply = client.read(kReply, 5s);
    ASSERT_EQ(reply.size(), kReply);
    const auto first = client.readFor(700ms);
    const auto second = client.readFor(700ms);
    EXPECT_GT(first.size(), 188u * 10);
    EXPECT_GT(second.size(), 188u * 10);
    EXPECT_FALSE(testsupport::alignedTransportStream(first));
    EXPECT_TRUE(server.running());
}

} // namespace
