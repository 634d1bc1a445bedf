#pragma once
// Starting and stopping live video for one channel at a time. Main thread only.
#include "video/IVideoPanel.h"
#include "video/StreamBuffer.h"
#include "video/TClientHandleThread1.h"

#include <cstdint>
#include <string>
#include <vector>

namespace uMain {

struct VideoControlConfig {
    // How long PlayVideo lets the receiver start before opening the stream.
    int startWaitMs = 100;
};

class VideoControl {
  public:
    static constexpr unsigned CallbackThreshold = 20480;
    static constexpr unsigned LibraryBufferSize = 2880000;

    // serverList is read at every PlayVideo: entry n serves channel n.
    // headLen is the decoder library's header length, taken at creation.
    VideoControl(const std::vector<std::string>& serverList, TClientHandleThread1& clientThread,
                 StreamBuffer& streamBuf, int headLen, IVideoPanel& panel, VideoControlConfig config = {});

    void PlayVideo(uint8_t channel);
    void StopVideo();

  private:
    const std::vector<std::string>& ServerList;
    TClientHandleThread1& ClientThread;
    StreamBuffer& streamBuf_;
    const int HeadLen;
    IVideoPanel& PnlVideo1;
    const VideoControlConfig config_;
};

} // namespace uMain
