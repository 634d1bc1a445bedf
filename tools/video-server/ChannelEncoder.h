#pragma once
// Encodes one channel once for all its viewers, on a thread that runs while
// the channel has viewers. A viewer joining asks for a key frame, so that its
// picture starts within one frame period.
#include "tools/video-server/Viewer.h"

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace videoserver {

class ChannelEncoder {
  public:
    explicit ChannelEncoder(int channel);
    ~ChannelEncoder();
    ChannelEncoder(const ChannelEncoder&) = delete;
    ChannelEncoder& operator=(const ChannelEncoder&) = delete;

    void add(const std::shared_ptr<Viewer>& viewer);
    void remove(const std::shared_ptr<Viewer>& viewer);
    // Ends the encoder thread for good.
    void shutdown();

  private:
    void run();
    // The viewers to hand this picture's chunks to; false to end the thread.
    bool takeTurn(std::vector<std::shared_ptr<Viewer>>& viewers, bool& forceKey);

    const int channel_;
    std::mutex mutex_;
    // Guarded by mutex_.
    std::vector<std::shared_ptr<Viewer>> viewers_;
    bool forceKey_ = false;
    bool running_ = false;
    bool shutDown_ = false;
    std::thread thread_;
};

} // namespace videoserver
