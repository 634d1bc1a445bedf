// The video server against a client speaking the request protocol.
#include "ServerProcess.h"
#include "TsCheck.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

using namespace std::chrono_literals;
using testsupport::requestFor;
using testsupport::ServerProcess;
using testsupport::Socket;

namespace {

constexpr std::size_t kReply = 209;

TEST(VideoServerProtocol, EveryChannelAnswersThenStreamsTransportPacketsFromTheTables) {
    ServerProcess server;
    ASSERT_TRUE(server.started());
    std::vector<std::unique_ptr<Socket>> viewers;
    for (int channel = 1; channel <= 8; ++channel) {
        viewers.push_back(std::make_unique<Socket>(server.port()));
        ASSERT_TRUE(viewers.back()->connected());
        ASSERT_TRUE(viewers.back()->sendAll(requestFor(channel)));
    }
    for (int channel = 1; channel <= 8; ++channel) {
        SCOPED_TRACE(channel);
        Socket& viewer = *viewers[static_cast<std::size_t>(channel - 1)];
        const auto reply = viewer.read(kReply, 5s);
        ASSERT_EQ(reply.size(), kReply);
        EXPECT_EQ(reply[4], channel);
        const auto ts = viewer.read(188 * 40, 10s);
        ASSERT_EQ(ts.size(), 188u * 40);
        EXPECT_TRUE(testsupport::alignedTransportStream(ts));
        EXPECT_TRUE(testsupport::startsWithTables(ts));
    }
}

TEST(VideoServerProtocol, TwoViewersOfOneChannelAndOneOfAnotherAllReceiveAStream) {
    ServerProcess server;
    ASSERT_TRUE(server.started());
    Socket a(server.port()), b(server.port()), c(server.port());
    ASSERT_TRUE(a.sendAll(requestFor(4)));
    ASSERT_TRUE(b.sendAll(requestFor(4)));
    ASSERT_TRUE(c.sendAll(requestFor(5)));
    for (Socket* viewer : {&a, &b, &c}) {
        ASSERT_EQ(viewer->read(kReply, 5s).size(), kReply);
        const auto ts = viewer->readFor(1500ms);
        EXPECT_GT(ts.size(), 188u * 10);
        EXPECT_TRUE(testsupport::alignedTransportStream(ts));
        EXPECT_TRUE(testsupport::startsWithTables(ts));
    }
}

TEST(VideoServerProtocol, ViewerThatNeverReadsDoesNotHoldUpAnother) {
    ServerProcess server;
    ASSERT_TRUE(server.started());
    Socket stalled(server.port());
    ASSERT_TRUE(stalled.sendAll(requestFor(1)));
    Socket reader(server.port());
    ASSERT_TRUE(reader.sendAll(requestFor(1)));
    ASSERT_EQ(reader.read(kReply, 5s).size(), kReply);
    for (int second = 0; second < 3; ++second) {
        const auto ts = reader.readFor(1000ms);
        EXPECT_GT(ts.size(), 188u * 10) << "second " << second;
    }
}

struct BadRequest {
    const char* name;
    std::vector<uint8_t> bytes;
};

std::vector<BadRequest> badRequests() {
    auto wrongLength = requestFor(1);
    wrongLength[0] = 112;
    auto wrongKind = requestFor(1);
    wrongKind[4] = 0x3D;
    auto wrongByte6 = requestFor(1);
    wrongByte6[6] = 0x07;
    auto channel9 = requestFor(1);
    channel9[7] = 8;
    auto shortRequest = requestFor(1);
    shortRequest.resize(60);
    return {{"length field", wrongLength},
            {"byte 4", wrongKind},
            {"byte 6", wrongByte6},
            {"channel 9", channel9},
            {"short", shortRequest}};
}

TEST(VideoServerProtocol, MalformedRequestIsClosedWithALineOnStderrAndTheServerStaysUp) {
    ServerProcess server;
    ASSERT_TRUE(server.started());
    for (const auto& bad : badRequests()) {
        SCOPED_TRACE(bad.name);
        Socket client(server.port());
        ASSERT_TRUE(client.sendAll(bad.bytes));
        ::shutdown(client.fd(), SHUT_WR);
        bool closed = false;
        const auto answer = client.read(1, 8s, &closed);
        EXPECT_TRUE(closed);
        EXPECT_TRUE(answer.empty());
    }
    EXPECT_TRUE(server.running());
    const std::string errors = server.stderrText();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 5) << errors;
    EXPECT_NE(errors.find("malformed request"), std::string::npos);

    Socket good(server.port());
    ASSERT_TRUE(good.sendAll(requestFor(2)));
    EXPECT_EQ(good.read(kReply, 5s).size(), kReply);
}

TEST(VideoServerProtocol, LogHasOneLineWithPeerAndChannelPerRequest) {
    char path[] = "/tmp/orvane-vs-log-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    {
        ServerProcess server({"--log", path});
        ASSERT_TRUE(server.started());
        for (int channel : {3, 7}) {
            Socket client(server.port());
            ASSERT_TRUE(client.sendAll(requestFor(channel)));
            ASSERT_EQ(client.read(kReply, 5s).size(), kReply);
        }
        EXPECT_EQ(server.terminate(), 0) << server.stderrText();
    }
    std::ifstream in(path);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line))
        lines.push_back(line);
    ::unlink(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("127.0.0.1:", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - 2), " 3");
    EXPECT_EQ(lines[1].substr(lines[1].size() - 2), " 7");
}

TEST(VideoServerProtocol, TerminatesCleanlyWhileViewersAreConnected) {
    ServerProcess server;
    ASSERT_TRUE(server.started());
    Socket reading(server.port());
    Socket stalled(server.port());
    ASSERT_TRUE(reading.sendAll(requestFor(1)));
    ASSERT_TRUE(stalled.sendAll(requestFor(1)));
    ASSERT_EQ(reading.read(kReply + 188, 5s).size(), kReply + 188);
    EXPECT_EQ(server.terminate(), 0);
    bool closed = false;
    reading.readFor(3s, &closed);
    EXPECT_TRUE(closed);
}

TEST(VideoServerProtocol, RefusesUnknownOptions) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--fault", "sometimes"},
                                               {"--fault", "close-after=x"},
                                               {"--listen", "not-an-address"},
                                               {"--frobnicate"}}) {
        ServerProcess server(args);
        EXPECT_FALSE(server.started()) << args[0];
        EXPECT_GT(server.terminate(), 0) << args[0];
    }
}

} // namespace
