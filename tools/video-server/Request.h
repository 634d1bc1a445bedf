#pragma once
// The client's 113-byte video request and the server's 209-byte reply.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace videoserver {

inline constexpr std::size_t RequestSize = 113;
inline constexpr std::size_t ReplySize = 209;

// The channel (1..8) the request asks for, or nothing when it is malformed:
// wrong length field, wrong bytes 4-6, or a channel byte beyond 7.
std::optional<int> ChannelOfRequest(std::span<const uint8_t> request);

// Zeros, but for a marker ("OVS1") and the channel number, so that a person
// reading a capture can see what was answered.
std::array<uint8_t, ReplySize> ReplyFor(int channel);

} // namespace videoserver
