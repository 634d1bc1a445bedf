#pragma once
// Counters of one open stream, written by the decode thread and the host's
// thread showing the pictures, and read by Hik_PlayM4_GetStatistics.
#include "contracts/HikPlayMpeg4.h"

#include <cstdint>
#include <mutex>

namespace hikplay {

class PlayStatistics {
  public:
    PlayStatistics();

    void FrameDecoded(int width, int height);
    void DecodeError();
    void FrameDrawn(int64_t pts90k, int64_t behindUs);
    // bytesTaken is kept by the source buffer; the caller fills it in.
    HikPlayStatistics Snapshot() const;

  private:
    mutable std::mutex mutex_;
    HikPlayStatistics stats_; // guarded by mutex_
};

int64_t RealtimeMicroseconds();

} // namespace hikplay
