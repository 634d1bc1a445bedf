// Channel switches between video servers that send different stream forms,
// through the real receiver and the real decoder library: two servers on
// loopback (127.0.0.1 and 127.0.0.2), each sending its stream from the start
// at the stream's own pace, as a live encoder does. After each switch the new
// channel's pictures must come.
#include "LoopbackServer.h"
#include "StreamForms.h"

#include "NoWindowPanel.h"
#include "contracts/HikPlayMpeg4.h"
#include "video/VideoPipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using testsupport::Form;
using testsupport::Generated;
using testsupport::H264InPs;
using testsupport::H264InTs;
using testsupport::Mpeg4InPs;
using testsupport::Mpeg4InTs;
using testsupport::NoWindowPanel;
using testsupport::Picture;
using videotest::LoopbackServer;
using videotest::Peer;
using videotest::WaitUntil;

namespace {

// Each channel its own picture size, so the statistics tell whose pictures
// were decoded. Ten seconds, more than a case lasts, at a rate the receiver
// carries.
const Picture FirstPicture{352, 288, 250, 400'000};
const Picture SecondPicture{320, 240, 250, 400'000};
constexpr auto PictureTime = 40ms;

struct Switch {
    const char* name;
    const Form* from;
    const Form* to;
};

void PrintTo(const Switch& s, std::ostream* out) {
    *out << s.name;
}

const Switch Switches[] = {
    {"Mpeg4InTsToH264InPs", &Mpeg4InTs, &H264InPs},   {"H264InPsToMpeg4InTs", &H264InPs, &Mpeg4InTs},
    {"Mpeg4InTsToH264InTs", &Mpeg4InTs, &H264InTs},   {"H264InTsToMpeg4InTs", &H264InTs, &Mpeg4InTs},
    {"Mpeg4InPsToH264InPs", &Mpeg4InPs, &H264InPs},   {"H264InPsToMpeg4InPs", &H264InPs, &Mpeg4InPs},
    {"Mpeg4InTsToMpeg4InPs", &Mpeg4InTs, &Mpeg4InPs}, {"H264InPsToH264InTs", &H264InPs, &H264InTs},
    {"Mpeg4InTsToMpeg4InTs", &Mpeg4InTs, &Mpeg4InTs}, {"H264InPsToH264InPs", &H264InPs, &H264InPs},
};

// Takes the request, sends the reply, then the stream from its beginning, one
// picture's share of the bytes per picture time, until the client leaves.
LoopbackServer::Script Streaming(const Generated& stream) {
    return [&stream](Peer& peer) {
        if (peer.Read(113).empty() || !peer.Send(videotest::Pattern(209, 1)))
            return;
        const std::size_t share = stream.bytes.size() / static_cast<std::size_t>(stream.packets) + 1;
        for (std::size_t at = 0; at < stream.bytes.size(); at += share) {
            if (!peer.Send(stream.bytes.data() + at, std::min(share, stream.bytes.size() - at)) ||
                !peer.Sleep(PictureTime))
                return;
        }
        peer.WaitClosed(30s);
    };
}

// Each stream is made once per run: the rows share them, and encoding is
// slow under the thread sanitizer.
const Generated* StreamOf(const Form& form, const Picture& picture) {
    static std::map<std::pair<std::string, int>, Generated> made;
    const auto key = std::make_pair(std::string(form.name), picture.width);
    if (auto found = made.find(key); found != made.end())
        return &found->second;
    Generated stream;
    testsupport::Generate(form, picture, stream);
    if (::testing::Test::HasFatalFailure())
        return nullptr;
    return &made.emplace(key, std::move(stream)).first->second;
}

HikPlayStatistics Statistics(uMain::VideoPipeline& pipeline) {
    HikPlayStatistics stats{};
    Hik_PlayM4_GetStatistics(pipeline.Video()->PlayPort.load(), &stats);
    return stats;
}

bool ShowsPicturesOf(uMain::VideoPipeline& pipeline, const Picture& picture, uint64_t count) {
    const HikPlayStatistics s = Statistics(pipeline);
    return s.framesDecoded >= count && s.width == static_cast<uint32_t>(picture.width) &&
           s.height == static_cast<uint32_t>(picture.height);
}

class ChannelSwitch : public ::testing::TestWithParam<Switch> {};

TEST_P(ChannelSwitch, ShowsTheNewChannelsPictures) {
    const Switch& change = GetParam();
    if (!testsupport::CanEncode(*change.from) || !testsupport::CanEncode(*change.to))
        GTEST_SKIP() << "an encoder is not in this libavcodec";
    const Generated* first = StreamOf(*change.from, FirstPicture);
    ASSERT_NE(first, nullptr);
    const Generated* second = StreamOf(*change.to, SecondPicture);
    ASSERT_NE(second, nullptr);

    LoopbackServer firstServer(Streaming(*first), "127.0.0.1");
    LoopbackServer secondServer(Streaming(*second), "127.0.0.2", firstServer.Port());
    const std::vector<std::string> servers = {"", "", "", "127.0.0.1", "127.0.0.2"};
    NoWindowPanel panel;
    // The program's receiver, on the test's port.
    uMain::ReceiverConfig config;
    config.port = firstServer.Port();
    uMain::VideoPipeline pipeline(servers, panel, Hik_PlayM4_GetFileHeadLength(), config);
    pipeline.StartReceiver();

    pipeline.PlayVideo(3);
    EXPECT_TRUE(WaitUntil([&] { return ShowsPicturesOf(pipeline, FirstPicture, 10); }, 8s))
        << "channel 3: " << Statistics(pipeline).framesDecoded << " pictures";
    // The switch comes while the first channel streams, as the game movie's does.
    pipeline.PlayVideo(4);
    EXPECT_TRUE(WaitUntil([&] { return ShowsPicturesOf(pipeline, SecondPicture, 25); }, 8s))
        << "channel 4: " << Statistics(pipeline).framesDecoded << " pictures, last "
        << Statistics(pipeline).width << "x" << Statistics(pipeline).height << ", "
        << Statistics(pipeline).bytesTaken << " bytes taken";
    EXPECT_EQ(pipeline.ClientThread()->Counters().connections.load(), 2);

    pipeline.StopVideo();
    pipeline.Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Forms, ChannelSwitch, ::testing::ValuesIn(Switches),
                         [](const ::testing::TestParamInfo<Switch>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
