// The whole video pipeline, with the real decoder library, behind the fault
// proxy: after each fault the library decodes pictures again, from the
// connection the receiver made in its place.
#include "FaultCases.h"
#include "FaultRig.h"
#include "NoWindowPanel.h"

#include "contracts/HikPlayMpeg4.h"
#include "video/VideoPipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace faulttest {
namespace {

using testsupport::NoWindowPanel;

uint64_t FramesDecoded(uMain::VideoPipeline& pipeline) {
    HikPlayStatistics stats{};
    if (!Hik_PlayM4_GetStatistics(pipeline.Video()->PlayPort.load(), &stats))
        return 0;
    return stats.framesDecoded;
}

class PicturesAgain : public ::testing::TestWithParam<FaultCase> {};

TEST_P(PicturesAgain, AfterTheFault) {
    const FaultCase& fault = GetParam();
    FaultRig rig(fault);
    ASSERT_TRUE(rig.Ready()) << rig.Problem();
    const std::vector<std::string> servers(9, "127.0.0.1");
    NoWindowPanel panel;
    uMain::VideoPipeline pipeline(servers, panel, Hik_PlayM4_GetFileHeadLength(),
                                  FastConfig(rig.ProxyPort(), ReadTimeoutMs));
    ASSERT_TRUE(rig.WarmUp(4));
    pipeline.StartReceiver();
    pipeline.PlayVideo(4);
    const auto& counters = pipeline.ClientThread()->Counters();

    if (fault.bytesBeforeBreak > 0) {
        ASSERT_TRUE(WaitUntil([&] { return counters.connections.load() >= 2; }, 20s))
            << "no second connection; failures " << counters.failures.load();
    }
    const uint64_t before = FramesDecoded(pipeline);
    // A second of the server's pictures, decoded from the connection now open.
    EXPECT_TRUE(WaitUntil([&] { return FramesDecoded(pipeline) >= before + 25; }, 20s))
        << "frames decoded " << FramesDecoded(pipeline) << " since " << before;

    pipeline.StopVideo();
    pipeline.Shutdown();
    EXPECT_TRUE(pipeline.ClientThread() == nullptr || pipeline.ClientThread()->Ended());
    rig.ExpectProxyHealthy();
}

INSTANTIATE_TEST_SUITE_P(Faults, PicturesAgain, ::testing::ValuesIn(FaultCases()),
                         [](const auto& info) { return CaseName(info.param); });

} // namespace
} // namespace faulttest
