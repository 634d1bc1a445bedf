#pragma once
// The 113-byte request with which the receiver asks a video server for a channel.
#include <array>
#include <cstddef>
#include <cstdint>

namespace uMain {

inline constexpr std::size_t RequestSize = 113;
using RequestPacket = std::array<uint8_t, RequestSize>;

// channel is 1 to 8; byte 7 carries channel - 1, the rest is the same for every channel.
RequestPacket MakeRequest(uint8_t channel);

} // namespace uMain
