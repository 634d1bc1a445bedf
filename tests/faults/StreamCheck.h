#pragma once
// Checks that a stretch of received transport stream is whole: every 188-byte
// packet starts with the sync byte and each PID's continuity counter steps by
// one. A chunk lost, repeated or swapped breaks one or the other, because the
// receiver's 1440-byte chunks never line up with the packets.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace faulttest {

// Empty when the stream is whole, otherwise what broke and where.
inline std::string StreamFault(const uint8_t* ts, std::size_t length) {
    if (length < 188)
        return "shorter than one packet";
    std::map<int, int> last;
    for (std::size_t at = 0; at + 188 <= length; at += 188) {
        const uint8_t* p = ts + at;
        if (p[0] != 0x47)
            return "no sync byte at " + std::to_string(at);
        const int pid = (p[1] & 0x1f) << 8 | p[2];
        const bool payload = (p[3] & 0x10) != 0;
        const int counter = p[3] & 0x0f;
        if (pid == 0x1fff || !payload)
            continue;
        const auto seen = last.find(pid);
        if (seen != last.end() && counter != ((seen->second + 1) & 0x0f))
            return "continuity of PID " + std::to_string(pid) + " broken at " + std::to_string(at);
        last[pid] = counter;
    }
    return {};
}

inline std::string StreamFault(const std::vector<uint8_t>& ts) {
    return StreamFault(ts.data(), ts.size());
}

} // namespace faulttest
