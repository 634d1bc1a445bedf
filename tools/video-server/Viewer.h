#pragma once
// One viewer's bounded queue of stream chunks, filled by its channel's encoder
// thread and drained by the viewer's connection thread. A viewer starts at a
// key frame; one that falls too far behind loses its queue and starts again at
// the next key frame, so that it never holds the encoder or other viewers up.
#include "tools/video-server/Chunk.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace videoserver {

class Viewer {
  public:
    explicit Viewer(std::size_t maxQueuedBytes);

    void Push(const ChunkPtr& chunk);
    // The next chunk, or nullptr when none came within the timeout.
    ChunkPtr Next(std::chrono::milliseconds timeout);
    uint64_t Skips() const;

  private:
    const std::size_t maxQueuedBytes_;
    mutable std::mutex mutex_;
    // Guarded by mutex_.
    std::condition_variable arrived_;
    std::deque<ChunkPtr> queue_;
    std::size_t queuedBytes_ = 0;
    bool waitingForKey_ = true;
    uint64_t skips_ = 0;
};

} // namespace videoserver
