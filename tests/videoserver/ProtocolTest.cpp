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
using testsupport::RequestFor;
using testsupport::ServerProcess;
using testsupport::Socket;

namespace {

// Length of the answer sent before the transport stream starts.
constexpr std::size_t Reply = 209;

TEST(VideoServerProtocol, EveryChannelAnswersThenStreamsTransportPacketsFromTheTables) {
    ServerProcess server;
    ASSERT_TRUE(server.Started());
    std::vector<std::unique_ptr<Socket>> viewers;
    // All eight viewers send their requests before the first answer is read, so the server has to
    // serve the channels side by side.
    for (int channel = 1; channel <= 8; ++channel) {
        viewers.push_back(std::make_unique<Socket>(server.Port()));
        ASSERT_TRUE(viewers.back()->Connected());
        ASSERT_TRUE(viewers.back()->SendAll(RequestFor(channel)));
    }
    for (int channel = 1; channel <= 8; ++channel) {
        SCOPED_TRACE(channel);
        Socket& viewer = *viewers[static_cast<std::size_t>(channel - 1)];
        const auto reply = viewer.Read(Reply, 5s);
        ASSERT_EQ(reply.size(), Reply);
        // The reply counts channels from 1, whereas byte 7 of the request counts from 0, as the
        // "channel 9" case in BadRequests shows with its 8.
        EXPECT_EQ(reply[4], channel);
        const auto ts = viewer.Read(188 * 40, 10s);
        ASSERT_EQ(ts.size(), 188u * 40);
        EXPECT_TRUE(testsupport::AlignedTransportStream(ts));
        EXPECT_TRUE(testsupport::StartsWithTables(ts));
    }
}

TEST(VideoServerProtocol, TwoViewersOfOneChannelAndOneOfAnotherAllReceiveAStream) {
    ServerProcess server;
    ASSERT_TRUE(server.Started());
    Socket a(server.Port()), b(server.Port()), c(server.Port());
    ASSERT_TRUE(a.SendAll(RequestFor(4)));
    ASSERT_TRUE(b.SendAll(RequestFor(4)));
    ASSERT_TRUE(c.SendAll(RequestFor(5)));
    for (Socket* viewer : {&a, &b, &c}) {
        ASSERT_EQ(viewer->Read(Reply, 5s).size(), Reply);
        const auto ts = viewer->ReadFor(1500ms);
        EXPECT_GT(ts.size(), 188u * 10);
        EXPECT_TRUE(testsupport::AlignedTransportStream(ts));
        // Holds for both viewers of channel 4, so one who joins a channel already being sent must
        // get the tables first as well.
        EXPECT_TRUE(testsupport::StartsWithTables(ts));
    }
}

TEST(VideoServerProtocol, ViewerThatNeverReadsDoesNotHoldUpAnother) {
    ServerProcess server;
    ASSERT_TRUE(server.Started());
    Socket stalled(server.Port());
    ASSERT_TRUE(stalled.SendAll(RequestFor(1)));
    Socket reader(server.Port());
    ASSERT_TRUE(reader.SendAll(RequestFor(1)));
    ASSERT_EQ(reader.Read(Reply, 5s).size(), Reply);
    // Three separate spans: a stream that runs at first and halts once the stalled viewer's socket
    // buffers are full fails in a later one.
    for (int second = 0; second < 3; ++second) {
        const auto ts = reader.ReadFor(1000ms);
        EXPECT_GT(ts.size(), 188u * 10) << "second " << second;
    }
}

struct BadRequest {
    const char* name;
    std::vector<uint8_t> bytes;
};

// Each entry spoils one thing in a valid request for channel 1: the length field says 112 instead
// of 113, a fixed byte differs, the channel is out of range, or just 60 of the 113 bytes are sent.
std::vector<BadRequest> BadRequests() {
    auto wrongLength = RequestFor(1);
    wrongLength[0] = 112;
    auto wrongKind = RequestFor(1);
    wrongKind[4] = 0x3D;
    auto wrongByte6 = RequestFor(1);
    wrongByte6[6] = 0x07;
    auto channel9 = RequestFor(1);
    channel9[7] = 8;
    auto shortRequest = RequestFor(1);
    shortRequest.resize(60);
    return {{"length field", wrongLength},
            {"byte 4", wrongKind},
            {"byte 6", wrongByte6},
            {"channel 9", channel9},
            {"short", shortRequest}};
}

TEST(VideoServerProtocol, MalformedRequestIsClosedWithALineOnStderrAndTheServerStaysUp) {
    ServerProcess server;
    ASSERT_TRUE(server.Started());
    for (const auto& bad : BadRequests()) {
        SCOPED_TRACE(bad.name);
        Socket client(server.Port());
        ASSERT_TRUE(client.SendAll(bad.bytes));
        ::shutdown(client.Fd(), SHUT_WR);
        // The client's sending side is shut by now, so the 60-byte request can never be completed,
        // and the server has to give up on it instead of waiting for the rest.
        bool closed = false;
        const auto answer = client.Read(1, 8s, &closed);
        EXPECT_TRUE(closed);
        EXPECT_TRUE(answer.empty());
    }
    EXPECT_TRUE(server.Running());
    const std::string errors = server.StderrText();
    // One line for each entry of BadRequests; adding an entry means changing this number.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 5) << errors;
    EXPECT_NE(errors.find("malformed request"), std::string::npos);

    Socket good(server.Port());
    ASSERT_TRUE(good.SendAll(RequestFor(2)));
    EXPECT_EQ(good.Read(Reply, 5s).size(), Reply);
}

TEST(VideoServerProtocol, LogHasOneLineWithPeerAndChannelPerRequest) {
    char path[] = "/tmp/orvane-vs-log-XXXXXX";
    // Replaces the X's in path with a unique name and creates the file. Just the name is needed,
    // so the descriptor is closed and the server opens the log itself.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    {
        ServerProcess server({"--log", path});
        ASSERT_TRUE(server.Started());
        for (int channel : {3, 7}) {
            Socket client(server.Port());
            ASSERT_TRUE(client.SendAll(RequestFor(channel)));
            ASSERT_EQ(client.Read(Reply, 5s).size(), Reply);
        }
        // The log is read after the server has ended, so its lines are complete by then.
        EXPECT_EQ(server.Terminate(), 0) << server.StderrText();
    }
    std::ifstream in(path);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line))
        lines.push_back(line);
    ::unlink(path);
    ASSERT_EQ(lines.size(), 2u);
    // rfind with start position 0 gives 0 only if the line begins with this text; the client's
    // port after the colon varies.
    EXPECT_EQ(lines[0].rfind("127.0.0.1:", 0), 0u) << lines[0];
    // The channel is the last field, and the space in front keeps a number such as 13 from
    // matching.
    EXPECT_EQ(lines[0].substr(lines[0].size() - 2), " 3");
    EXPECT_EQ(lines[1].substr(lines[1].size() - 2), " 7");
}

TEST(VideoServerProtocol, TerminatesCleanlyWhileViewersAreConnected) {
    ServerProcess server;
    ASSERT_TRUE(server.Started());
    Socket reading(server.Port());
    Socket stalled(server.Port());
    ASSERT_TRUE(reading.SendAll(RequestFor(1)));
    ASSERT_TRUE(stalled.SendAll(RequestFor(1)));
    // Waits for the reply and one packet, 397 bytes, so that streaming is under way when the
    // server is told to end. The other viewer reads nothing, so a server stuck sending to it would
    // show here.
    ASSERT_EQ(reading.Read(Reply + 188, 5s).size(), Reply + 188);
    EXPECT_EQ(server.Terminate(), 0);
    bool closed = false;
    // Bytes sent before the end are still queued, so the reading goes on until the close is seen.
    reading.ReadFor(3s, &closed);
    EXPECT_TRUE(closed);
}

TEST(VideoServerProtocol, RefusesUnknownOptions) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--fault", "sometimes"},
                                               {"--fault", "close-after=x"},
                                               {"--listen", "not-an-address"},
                                               {"--frobnicate"}}) {
        ServerProcess server(args);
        EXPECT_FALSE(server.Started()) << args[0];
        // The process must have ended with an error status of its own; a clean exit gives 0, as
        // the tests above expect.
        EXPECT_GT(server.Terminate(), 0) << args[0];
    }
}

} // namespace
