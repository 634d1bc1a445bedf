#pragma once
// Checks on raw MPEG transport stream bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

// True when every whole 188-byte packet in `ts` starts with the sync byte.
inline bool AlignedTransportStream(const std::vector<uint8_t>& ts, std::size_t offset = 0) {
    if (ts.size() < offset + 188)
        return false;
    for (std::size_t i = offset; i + 188 <= ts.size(); i += 188)
        if (ts[i] != 0x47)
            return false;
    return true;
}

// A viewer must start where a decoder can: the program association table
// comes among the first few packets, ahead of the picture data.
inline bool StartsWithTables(const std::vector<uint8_t>& ts) {
    for (std::size_t i = 0; i + 188 <= ts.size() && i < 4 * 188; i += 188)
        if (((ts[i + 1] & 0x1f) << 8 | ts[i + 2]) == 0)
            return true;
    return false;
}

inline int PidAt(const std::vector<uint8_t>& ts, std::size_t offset) {
    return ((ts[offset + 1] & 0x1f) << 8) | ts[offset + 2];
}

} // namespace testsupport
