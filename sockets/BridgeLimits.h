#pragma once
// What one socket bridge lets its connections take. A page's socket and the
// server behind it are both outside input: each is held to these.
#include <cstdint>

namespace socketbridge {

// Connections to endpoints open at once, over every movie: the movie's
// slots. Only a request that named the secret from a granted page takes
// one; the next one past the cap is refused.
inline constexpr int MaxConnections = 32;
// Openings at once: connections still sending their opening request, kept
// apart from the movie's slots. A new one past the cap pushes out the
// oldest that has had its grace, so openings that trickle cannot keep out
// one that sends its request at once.
inline constexpr int MaxOpenings = 16;
// How long a new opening is safe from being pushed out. A flood that opens
// again each connection pushed out would otherwise push out the page's own
// before its engine has had a turn to write the request. While every
// opening is within its grace, new ones are let in past MaxOpenings, up to
// MaxOpeningsInGrace; past that the oldest goes all the same.
inline constexpr int OpeningGraceMs = 1000;
inline constexpr int MaxOpeningsInGrace = 128;
// How long an opening request may take to arrive whole. A page's engine
// sends it at once.
inline constexpr int OpeningTimeoutMs = 3000;
// The opening request's size.
inline constexpr int MaxRequestHeadBytes = 8 * 1024;
// Bytes held for one side of one connection. The endpoint's bytes wait in
// the endpoint's socket once the page's queue is this full; the page's
// bytes wait in the page's socket once the endpoint's is. Everything written
// to a page counts (data, pongs, close frames): a page whose queue would
// pass this holds bytes it does not read and is cut off.
inline constexpr std::int64_t MaxQueuedBytes = 1024 * 1024;
// The largest frame a page may send. A movie's write of more arrives as
// several frames; a frame that claims more ends the connection.
inline constexpr std::uint64_t MaxFrameBytes = 1024 * 1024;
// What is read from one side at a time, and so the largest frame sent to the page.
inline constexpr std::int64_t ReadChunkBytes = 64 * 1024;
// How long a connection to an endpoint may take before the movie is told it failed.
inline constexpr int ConnectTimeoutMs = 10000;

struct Limits {
    int maxConnections = MaxConnections;
    int maxOpenings = MaxOpenings;
    int openingGraceMs = OpeningGraceMs;
    int maxOpeningsInGrace = MaxOpeningsInGrace;
    int openingTimeoutMs = OpeningTimeoutMs;
    std::int64_t maxQueuedBytes = MaxQueuedBytes;
    std::uint64_t maxFrameBytes = MaxFrameBytes;
    std::int64_t readChunkBytes = ReadChunkBytes;
    int connectTimeoutMs = ConnectTimeoutMs;
};

} // namespace socketbridge
