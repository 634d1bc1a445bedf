#pragma once
// StreamBuf: the fixed buffer between the receiver thread, which appends the
// live stream in chunks, and the decoder library's thread, which takes the
// oldest bytes through FeedDecoder. It lives in LiveVideo (video/LiveVideo.h).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace uMain {

class StreamBuffer {
  public:
    static constexpr std::size_t Capacity = 368640; // 45 blocks, 256 chunks
    static constexpr std::size_t ChunkSize = 1440;
    static constexpr std::size_t BlockSize = 8192;

    // streamBusy is the owner's StreamBusy: the buffer raises it while it
    // stores a chunk, and a feed that finds it raised skips its turn.
    explicit StreamBuffer(std::atomic<bool>& streamBusy);
    StreamBuffer(const StreamBuffer&) = delete;
    StreamBuffer& operator=(const StreamBuffer&) = delete;

    // Main thread, PlayVideo: forgets everything stored, and every chunk
    // still on its way from a connection made before: see Generation.
    void Empty();
    // Counts the emptyings. A writer takes it before it starts receiving for
    // a target and hands it back with each chunk; a chunk whose count is no
    // longer current was received for a stream the buffer has since let go.
    uint64_t Generation();
    // Receiver thread: stores one chunk of ChunkSize bytes, unless the buffer
    // has been emptied since `generation` was taken; false when dropped. A
    // full buffer gives up its newest chunk rather than blocking the network.
    bool Append(const uint8_t* chunk, uint64_t generation);
    // Stores a chunk whatever the generation: for writers that own the
    // buffer alone (tests, benchmarks).
    void Append(const uint8_t* chunk);
    // Decoder library's thread: hands the oldest bytes to the library's
    // stream on `port`. Never waits and allocates nothing.
    void Feed(int port);

    // For tests and the game window's diagnostics: a consistent view under the lock.
    std::size_t FillLevel();
    void CopyOut(uint8_t* out, std::size_t length);
    // For tests: replaces the stored bytes (at most Capacity).
    void Assign(const uint8_t* data, std::size_t length);

  private:
    // The append rule; StreamLock is held.
    void Store(const uint8_t* chunk);

    // Written only by the receiver thread, with StreamLock held; read by the
    // feed before it tries StreamLock.
    std::atomic<bool>& StreamBusy;

    // Everything below is guarded by StreamLock.
    std::mutex StreamLock;
    const std::unique_ptr<uint8_t[]> StreamBuf;
    std::size_t fill_ = 0;
    uint64_t generation_ = 0;
};

} // namespace uMain
