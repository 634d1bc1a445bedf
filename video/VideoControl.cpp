#include "video/VideoControl.h"

#include "contracts/HikPlayMpeg4.h"
#include "settings/Deployment.h"
#include "state/VideoFlags.h"
#include "video/StreamHeader.h"

#include <chrono>
#include <thread>

namespace uMain {

namespace {
// The library's source-buffer callback takes a pointer to a 32-bit zero; it
// must outlive the stream, so it is not a local.
uint32_t callbackReserved = 0;
} // namespace

VideoControl::VideoControl(const std::vector<std::string>& serverList, TClientHandleThread1& clientThread,
                           StreamBuffer& streamBuf, int headLen, IVideoPanel& panel,
                           VideoControlConfig config)
    : ServerList(serverList), ClientThread(clientThread), streamBuf_(streamBuf), HeadLen(headLen),
      PnlVideo1(panel), config_(config) {}

void VideoControl::PlayVideo(uint8_t channel) {
    StopVideo();
    if (channel < 1 || channel > 8)
        return;
    const std::string server =
        channel < ServerList.size() ? ServerList[channel] : std::string(Deployment::FallbackVideoHost);
    streamBuf_.Empty();
    ClientThread.SetTarget(server, channel);
    VideoStopped.store(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(config_.startWaitMs));
    constexpr int port = 0;
    PlayPort.store(port);
    Hik_PlayM4_SetStreamOpenMode(port, 0);
    // A header length the library could ask for beyond StreamHeader would make
    // it read past the constant: treat it as a stream the library refused.
    if (HeadLen < 0 || static_cast<std::size_t>(HeadLen) > StreamHeader.size())
        return;
    if (!Hik_PlayM4_OpenStreamEx(port, StreamHeader.data(), static_cast<unsigned>(HeadLen),
                                 LibraryBufferSize))
        return;
    Hik_PlayM4_SetSourceBufCallBack(port, CallbackThreshold, FeedDecoder, nullptr, &callbackReserved);
    Hik_PlayM4_Play(port, PnlVideo1.WindowId());
    PnlVideo1.Show();
}

void VideoControl::StopVideo() {
    VideoStopped.store(true);
    const int port = PlayPort.load();
    Hik_PlayM4_ResetSourceBuffer(port);
    Hik_PlayM4_Stop(port);
    Hik_PlayM4_CloseStreamEx(port);
    PnlVideo1.Repaint();
    PnlVideo1.Hide();
    PlayPort.store(0);
}

} // namespace uMain
