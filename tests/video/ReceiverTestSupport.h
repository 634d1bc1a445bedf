#pragma once
// Shared pieces of the receiver, control and shutdown tests.
#include "FakeHik.h"
#include "LoopbackServer.h"
#include "settings/Deployment.h"
#include "video/LiveVideo.h"
#include "video/TClientHandleThread1.h"

#include <future>
#include <optional>

namespace videotest {

// The request as the video server expects it, built from the protocol's
// table rather than from the code under test.
inline Bytes ExpectedRequest(uint8_t channel) {
    Bytes r(113);
    const uint8_t head[8] = {0x71, 0x00, 0x00, 0x00, 0x3C, 0x00, 0x06, static_cast<uint8_t>(channel - 1)};
    std::copy(std::begin(head), std::end(head), r.begin());
    std::copy(deployment::RequestBody.begin(), deployment::RequestBody.end(), r.begin() + 8);
    return r;
}

inline Bytes Stored(uMain::StreamBuffer& buffer) {
    Bytes out(buffer.FillLevel());
    buffer.CopyOut(out.data(), out.size());
    return out;
}

// Short durations, so that a case with several time-outs stays quick.
inline uMain::ReceiverConfig FastConfig(uint16_t port) {
    uMain::ReceiverConfig c;
    c.port = port;
    c.readTimeoutMs = 300;
    c.connectTimeoutMs = 2000;
    c.idleWaitMs = 20;
    c.connectWaitMs = 20;
    c.streamWaitMs = 1;
    return c;
}

// A value handed from a server script to the test thread.
template <typename T> class Handoff {
  public:
    void Set(T value) {
        std::lock_guard lock(lock_);
        if (!set_) {
            set_ = true;
            promise_.set_value(std::move(value));
        }
    }
    // Empty optional when nothing arrives in time.
    std::optional<T> Get(std::chrono::milliseconds timeout = 10s) {
        if (future_.wait_for(timeout) != std::future_status::ready)
            return std::nullopt;
        return future_.get();
    }

  private:
    std::mutex lock_;
    bool set_ = false;
    std::promise<T> promise_;
    std::future<T> future_ = promise_.get_future();
};

inline uint64_t Checksum(const Bytes& bytes) {
    uint64_t h = 1469598103934665603ull; // FNV-1a
    for (uint8_t b : bytes)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

} // namespace videotest
