#pragma once
// The library's source buffer: a ring of fixed size that InputVideoData fills
// and the demuxer drains, plus the armed/disarmed source-buffer callback.
#include "contracts/HikPlayMpeg4.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace hikplay {

class SourceBuffer {
  public:
    SourceBuffer(int port, std::size_t capacity);

    // All or nothing: false when the bytes do not fit.
    bool Put(const uint8_t* data, std::size_t length);
    // Copies up to `length` bytes; 0 when empty (never waits).
    std::size_t Take(uint8_t* out, std::size_t length);
    void Clear();

    void SetCallBack(unsigned threshold, HikSourceBufCallBack callback, void* user, void* reserved);
    void Arm();

    // Calls the callback if it is armed and the unread bytes are below the
    // threshold. Must be called with no library lock held: the callback may
    // call Put() from inside.
    void ServiceCallBack();

    // Waits until data arrives, Wake() is called, or the timeout passes.
    void WaitForData(std::chrono::milliseconds timeout);
    // Waits only for Wake() or the timeout, whatever the fill level.
    void WaitForWake(std::chrono::milliseconds timeout);
    void Wake();

    std::size_t Unread() const;
    uint64_t BytesTaken() const;

  private:
    const int port_;
    mutable std::mutex mutex_;
    // Guarded by mutex_.
    std::condition_variable dataArrived_;
    std::vector<uint8_t> ring_;
    std::size_t readPos_ = 0;
    std::size_t fill_ = 0;
    uint64_t bytesTaken_ = 0;
    uint64_t wakeCount_ = 0;
    HikSourceBufCallBack callback_ = nullptr;
    void* user_ = nullptr;
    void* reserved_ = nullptr;
    unsigned threshold_ = 0;
    bool armed_ = false;
};

} // namespace hikplay
