#pragma once
// What one socket bridge lets its connections take. A page's socket and the
// server behind it are both outside input: each is held to these.
#include <cstdint>

namespace socketbridge {

// Connections open at once, over every movie; the next one is refused.
inline constexpr int MaxConnections = 32;
// Bytes held for one side of one connection before the bridge stops reading
// the other side (the sender then waits in its own socket).
inline constexpr std::int64_t MaxQueuedBytes = 1024 * 1024;
// The largest frame a page may send. A movie's write of more arrives as
// several frames; a frame that claims more ends the connection.
inline constexpr std::uint64_t MaxFrameBytes = 1024 * 1024;
// What is read from one side at a time, and so the largest frame sent to the page.
inline constexpr std::int64_t ReadChunkBytes = 64 * 1024;
// The opening request: its size, and how long it may take to arrive.
inline constexpr int MaxRequestHeadBytes = 8 * 1024;
inline constexpr int RequestTimeoutMs = 5000;
// How long a connection to an endpoint may take before the movie is told it failed.
inline constexpr int ConnectTimeoutMs = 10000;

struct Limits {
    int maxConnections = MaxConnections;
    std::int64_t maxQueuedBytes = MaxQueuedBytes;
    std::uint64_t maxFrameBytes = MaxFrameBytes;
    std::int64_t readChunkBytes = ReadChunkBytes;
    int requestTimeoutMs = RequestTimeoutMs;
    int connectTimeoutMs = ConnectTimeoutMs;
};

} // namespace socketbridge
