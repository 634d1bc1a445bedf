#pragma once
// The command line of the fault proxy: where to listen, where to forward, and
// which faults to inject into which connections and directions.
#include "Socket.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace faultproxy {

enum class Direction { ClientToServer, ServerToClient, Both };

// What happens once a faulted direction has forwarded a given number of bytes.
enum class ByteFault { None, Stall, Cut, Reset };

struct FaultPlan {
    std::chrono::milliseconds latency{0};
    std::uint64_t bandwidthBytesPerS = 0; // 0: unlimited
    ByteFault byteFault = ByteFault::None;
    std::uint64_t byteFaultAfter = 0;
    std::chrono::milliseconds slowClose{0};
    bool split = false;
    std::size_t splitMaxBytes = 512;
    std::chrono::milliseconds splitPauseMax{2};

    bool Any() const {
        return latency.count() > 0 || bandwidthBytesPerS > 0 || byteFault != ByteFault::None ||
               slowClose.count() > 0 || split;
    }
};

struct ProxyOptions {
    Endpoint listen;
    Endpoint target;
    FaultPlan faults;
    Direction direction = Direction::ServerToClient;
    std::optional<std::uint64_t> faultsOn; // empty: every connection
    std::optional<std::uint32_t> seed;     // empty: a fresh one per run
    std::string logPath;                   // empty: no log
    std::chrono::milliseconds connectTimeout{5000};
};

struct ParsedOptions {
    std::optional<ProxyOptions> options; // empty when `error` is set or help was asked for
    bool helpRequested = false;
    std::string error;
};

// `args` excludes the program name.
ParsedOptions ParseProxyOptions(std::span<const std::string_view> args);

// "HOST:PORT", "[V6]:PORT" or ":PORT"; the port must be a number up to 65535.
std::optional<Endpoint> ParseEndpoint(std::string_view text);

extern const char* const ProxyUsage;

} // namespace faultproxy
