#pragma once
// A run of whole transport-stream packets as the muxer wrote them for one
// encoded picture (or the stream's first tables), shared by every viewer.
#include <cstdint>
#include <memory>
#include <vector>

namespace videoserver {

struct Chunk {
    std::vector<uint8_t> bytes;
    bool key = false; // starts with tables and a key frame: a viewer may begin here
};
using ChunkPtr = std::shared_ptr<const Chunk>;

} // namespace videoserver
