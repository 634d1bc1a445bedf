#pragma once
// Records what a video server sends for a channel, after its reply, so that
// another decoder can be timed on exactly the bytes the client decodes.
#include <cstdint>
#include <string>

namespace bench {

// Returns the number of stream bytes written to `path`; throws
// std::runtime_error when the server cannot be reached or the file written.
uint64_t CaptureStream(uint16_t port, uint8_t channel, double seconds, const std::string& path);

} // namespace bench
