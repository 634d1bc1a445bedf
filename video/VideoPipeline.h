#pragma once
// The live video pipeline as the game window owns it: LiveVideo (the stream's
// shared state, StreamBuf included), the receiver thread and video start and
// stop, created with the window and ended with it in the one order that keeps
// LiveVideo alive while anything can touch it.
#include "video/IVideoPanel.h"
#include "video/LiveVideo.h"
#include "video/TClientHandleThread1.h"
#include "video/VideoControl.h"

#include <memory>
#include <string>
#include <vector>

namespace uMain {

class VideoPipeline {
  public:
    // Creates LiveVideo, with StreamBuf empty and video stopped, and the
    // receiver, not yet running. Only one pipeline may exist at a time.
    // serverList and headLen become LiveVideo's ServerList and HeadLen.
    VideoPipeline(std::vector<std::string> serverList, IVideoPanel& panel, int headLen,
                  ReceiverConfig receiverConfig = {}, VideoControlConfig controlConfig = {});
    ~VideoPipeline();
    VideoPipeline(const VideoPipeline&) = delete;
    VideoPipeline& operator=(const VideoPipeline&) = delete;

    // Starts the receiver thread; it idles until the first PlayVideo.
    void StartReceiver();
    void PlayVideo(uint8_t channel);
    void StopVideo();

    // Ends the receiver (StopReceiver set, waits cut short, socket aborted,
    // thread joined) and only then releases LiveVideo. The stream should have
    // been closed by StopVideo first, as the window's closing does. Returns
    // promptly whatever the receiver was doing; later calls do nothing.
    void Shutdown();

    // Null after Shutdown. The main thread may change the main thread's
    // fields of LiveVideo (its ServerList, say) between calls.
    LiveVideo* Video() noexcept { return video_.get(); }
    StreamBuffer* StreamBuf() noexcept { return video_ ? &video_->StreamBuf : nullptr; }
    TClientHandleThread1* ClientThread() noexcept { return receiver_.get(); }

  private:
    std::unique_ptr<LiveVideo> video_;
    std::unique_ptr<TClientHandleThread1> receiver_;
    std::unique_ptr<VideoControl> control_;
};

} // namespace uMain
