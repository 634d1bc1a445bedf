#pragma once
// Moves the bytes of one direction of one connection, from `src` to `dst`,
// applying the faults planned for it. Bytes are never changed, dropped or
// reordered; faults only shape when they go and how the connection ends.
#include "ProxyOptions.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace faultproxy {

enum class PumpEnd {
    SourceClosed, // the source ended and everything was passed on, then the close
    SourceFailed, // the source broke; what had arrived was still passed on
    SinkFailed,   // the destination would not take more bytes
    Stalled,      // forwarded the planned bytes and stopped; sockets left as they are
    CutReached,   // forwarded the planned bytes; the connection is to be closed
    ResetReached, // forwarded the planned bytes; the client is to be reset
    Interrupted,  // the proxy stops or the other direction broke the connection
};

class FaultPump {
  public:
    // `faults` empty: forward cleanly. The interrupt descriptors end every wait.
    // `note` hears about the faults the pump applies on its own (slow close).
    FaultPump(int src, int dst, std::optional<FaultPlan> faults, std::uint32_t seed, int stopFd, int abortFd,
              std::function<void(const std::string&)> note);

    PumpEnd Run();
    std::uint64_t ForwardedBytes() const { return forwarded_; }

  private:
    using Clock = std::chrono::steady_clock;
    struct Piece {
        Clock::time_point releaseAt;
        std::vector<char> bytes;
        std::size_t offset = 0;
    };

    bool ReadSome();
    std::optional<PumpEnd> ForwardSome();
    std::optional<PumpEnd> ByteFaultDue() const;
    PumpEnd FinishSource();

    int src_, dst_;
    std::optional<FaultPlan> faults_;
    int stopFd_, abortFd_;
    std::function<void(const std::string&)> note_;
    std::mt19937 random_;

    std::deque<Piece> queue_;
    std::size_t queuedBytes_ = 0;
    bool sourceEnded_ = false;
    bool sourceFailed_ = false;
    Clock::time_point nextWriteAt_{};
    std::uint64_t forwarded_ = 0;
};

} // namespace faultproxy
