#pragma once
// The faults the proxy injects on the video server's stream, each with what
// the receiver's rules make of it: a connection that ends is replaced on the
// next turn; one that only goes quiet is replaced once more than eight turns
// in a row have failed.
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace faulttest {

struct FaultCase {
    const char* name;
    std::vector<std::string> proxyArgs;
    std::vector<std::string> serverArgs;
    // Stream bytes (after the 209-byte reply) the first connection delivers
    // before it breaks; 0 when the fault does not end the connection.
    std::size_t bytesBeforeBreak;
    // Failed turns that lead to the second connection.
    int failuresBeforeReconnect;
    // The video server itself ends every connection, not only the first.
    bool everyConnection = false;
};

inline constexpr std::size_t ReplySize = 209;
inline constexpr std::size_t BreakAfter = 30000;
// The receiver waits this long for bytes before a turn fails; the slow close
// stays below it, so the close, not a time-out, ends that turn.
inline constexpr int ReadTimeoutMs = 400;

inline const std::vector<FaultCase>& FaultCases() {
    static const std::vector<FaultCase> Cases = {
        {"Latency", {"--latency", "80"}, {}, 0, 0},
        {"Bandwidth", {"--bandwidth", "150000"}, {}, 0, 0},
        {"RandomSplitting", {"--split", "--seed", "7"}, {}, 0, 0},
        {"Stall", {"--stall-after", std::to_string(ReplySize + BreakAfter)}, {}, BreakAfter, 9},
        {"SlowClose",
         {"--slow-close", "250"},
         {"--fault", "close-after=" + std::to_string(BreakAfter)},
         BreakAfter,
         1,
         true},
        {"Reset", {"--reset-after", std::to_string(ReplySize + BreakAfter)}, {}, BreakAfter, 1},
        {"CutAfterBytes", {"--cut-after", std::to_string(ReplySize + BreakAfter)}, {}, BreakAfter, 1},
    };
    return Cases;
}

inline std::string CaseName(const FaultCase& c) {
    return c.name;
}

// For test names and failure messages.
inline void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

} // namespace faulttest
