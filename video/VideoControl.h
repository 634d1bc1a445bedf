#pragma once
// Starting and stopping live video for one channel at a time. Main thread only.
#include "video/IVideoPanel.h"
#include "video/LiveVideo.h"
#include "video/TClientHandleThread1.h"

#include <cstdint>

namespace uMain {

struct VideoControlConfig {
    // How long PlayVideo lets the receiver start before opening the stream.
    int startWaitMs = 100;
};

class VideoControl {
  public:
    static constexpr unsigned CallbackThreshold = 20480;
    static constexpr unsigned LibraryBufferSize = 2880000;

    // video's ServerList (entry n serves channel n) and HeadLen are read at
    // every PlayVideo; video must outlive the control.
    VideoControl(LiveVideo& video, TClientHandleThread1& clientThread, IVideoPanel& panel,
                 VideoControlConfig config = {});

    void PlayVideo(uint8_t channel);
    void StopVideo();

  private:
    LiveVideo& video_;
    TClientHandleThread1& ClientThread;
    IVideoPanel& PnlVideo1;
    const VideoControlConfig config_;
};

} // namespace uMain
