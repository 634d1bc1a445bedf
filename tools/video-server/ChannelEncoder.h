#pragma once
// Encodes one channel once for all its viewers, on a thread that runs while
// the channel has viewers. A viewer joining asks for a key frame, so that its
// picture starts within one frame period.
#include "tools/video-server/StreamForm.h"
#include "tools/video-server/Viewer.h"

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace videoserver {

class ChannelEncoder {
  public:
    ChannelEncoder(int channel, const StreamForm& form);
    ~ChannelEncoder();
    ChannelEncoder(const ChannelEncoder&) = delete;
    ChannelEncoder& operator=(const ChannelEncoder&) = delete;

    void Add(const std::shared_ptr<Viewer>& viewer);
    void Remove(const std::shared_ptr<Viewer>& viewer);
    // Ends the encoder thread for good.
    void Shutdown();

  private:
    void Run();
    // The viewers to hand this picture's chunks to; false to end the thread.
    bool TakeTurn(std::vector<std::shared_ptr<Viewer>>& viewers, bool& forceKey);

    const int channel_;
    const StreamForm form_;
    std::mutex mutex_;
    // Guarded by mutex_.
    std::vector<std::shared_ptr<Viewer>> viewers_;
    bool forceKey_ = false;
    bool running_ = false;
    bool shutDown_ = false;
    std::thread thread_;
};

} // namespace videoserver
