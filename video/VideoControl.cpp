#include "video/VideoControl.h"

#include "contracts/HikPlayMpeg4.h"
#include "settings/Deployment.h"
#include "video/StreamHeader.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace uMain {

namespace {
// The library's source-buffer callback takes a pointer to a 32-bit zero; it
// must outlive the stream, so it is not a local.
uint32_t callbackReserved = 0;
} // namespace

VideoControl::VideoControl(LiveVideo& video, TClientHandleThread1& clientThread, IVideoPanel& panel,
                           VideoControlConfig config)
    : video_(video), ClientThread(clientThread), PnlVideo1(panel), config_(config) {}

void VideoControl::PlayVideo(uint8_t channel) {
    StopVideo();
    if (channel < 1 || channel > 8)
        return;
    const std::vector<std::string>& servers = video_.ServerList;
    const std::string server =
        channel < servers.size() ? servers[channel] : std::string(deployment::FallbackVideoHost);
    video_.StreamBuf.Empty();
    ClientThread.SetTarget(server, channel);
    video_.VideoStopped.store(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(config_.startWaitMs));
    constexpr int port = 0;
    video_.PlayPort.store(port);
    Hik_PlayM4_SetStreamOpenMode(port, 0);
    // A header length the library could ask for beyond StreamHeader would make
    // it read past the constant: treat it as a stream the library refused.
    const int headLen = video_.HeadLen;
    if (headLen < 0 || static_cast<std::size_t>(headLen) > StreamHeader.size())
        return;
    if (!Hik_PlayM4_OpenStreamEx(port, StreamHeader.data(), static_cast<unsigned>(headLen),
                                 LibraryBufferSize))
        return;
    Hik_PlayM4_SetSourceBufCallBack(port, CallbackThreshold, FeedDecoder, nullptr, &callbackReserved);
    Hik_PlayM4_Play(port, PnlVideo1.WindowId());
    PnlVideo1.Show();
}

void VideoControl::StopVideo() {
    video_.VideoStopped.store(true);
    const int port = video_.PlayPort.load();
    Hik_PlayM4_ResetSourceBuffer(port);
    Hik_PlayM4_Stop(port);
    Hik_PlayM4_CloseStreamEx(port);
    PnlVideo1.Repaint();
    PnlVideo1.Hide();
    video_.PlayPort.store(0);
}

} // namespace uMain
