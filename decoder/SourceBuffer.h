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
    bool put(const uint8_t* data, std::size_t length);
    // Copies up to `length` bytes; 0 when empty (never waits).
    std::size_t take(uint8_t* out, std::size_t length);
    void clear();

    void setCallBack(unsigned threshold, HikSourceBufCallBack callback, void* user, void* reserved);
    void arm();

    // Calls the callback if it is armed and the unread bytes are below the
    // threshold. Must be called with no library lock held: the callback may
    // call put() from inside.
    void serviceCallBack();

    // Waits until data arrives, wake() is called, or the timeout passes.
    void waitForData(std::chrono::milliseconds timeout);
    // Waits only for wake() or the timeout, whatever the fill level.
    void waitForWake(std::chrono::milliseconds timeout);
    void wake();

    std::size_t unread() const;
    uint64_t bytesTaken() const;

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
