#pragma once
// The receiver thread: keeps at most one connection, to the video server of
// the channel shown, and appends the stream to StreamBuf chunk by chunk.
#include "video/AbortSignal.h"
#include "video/LiveVideo.h"
#include "video/RequestPacket.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace uMain {

// The program's values; tests shorten the durations and pick their own port.
struct ReceiverConfig {
    uint16_t port = 5050;
    int readTimeoutMs = 3000;
    int connectTimeoutMs = 5000;
    int idleWaitMs = 200;
    int connectWaitMs = 500;
    int streamWaitMs = 10;
    std::size_t receivePieceSize = 327680;
};

// What the loop has done so far; read by tests from any thread.
struct ReceiverCounters {
    std::atomic<int> failures{0};        // every failed turn
    std::atomic<int> connectAttempts{0}; // every connect started
    std::atomic<int> connections{0};     // connects that succeeded
    std::atomic<int> chunks{0};          // chunks appended
    std::atomic<int> streamWaits{0};     // streaming turns that waited before their read
    std::atomic<int> skippedWaits{0};    // streaming turns that found a backlog and read at once
    std::atomic<int> staleChunks{0};     // chunks of a superseded target, dropped
    std::atomic<int> roomWaits{0};       // streaming turns that found StreamBuf full and left the read
};

class TClientHandleThread1 {
  public:
    static constexpr std::size_t ChunkSize = StreamBuffer::ChunkSize;
    static constexpr std::size_t ReplySize = 209;

    // Appends to video.StreamBuf and follows video's StopReceiver and
    // VideoStopped; video must outlive the thread.
    TClientHandleThread1(LiveVideo& video, ReceiverConfig config = {});
    // Ends the thread as Shutdown does.
    ~TClientHandleThread1();
    TClientHandleThread1(const TClientHandleThread1&) = delete;
    TClientHandleThread1& operator=(const TClientHandleThread1&) = delete;

    // Main thread: runs Execute on a thread of its own.
    void Start();
    // Main thread: the next turn drops any connection and connects to host
    // asking for channel (1 to 8).
    void SetTarget(const std::string& host, uint8_t channel);
    // Any thread: asks the loop to end after its current turn and cuts its
    // waits short; the connection itself is left alone.
    void Terminate();
    // Main thread: ends the loop at once (waits woken, socket operations
    // aborted) and joins the thread. Safe to call more than once.
    void Shutdown();
    bool Terminated() const noexcept { return terminated_.load(); }
    // True once Execute has returned.
    bool Ended() const noexcept { return ended_.load(); }
    // The host and request that the next connection will use.
    std::pair<std::string, RequestPacket> Target();

    const ReceiverCounters& Counters() const noexcept { return counters_; }

  private:
    void Execute();
    // Waits ms, returning early when the thread is asked to end.
    void Wait(int ms);
    void Wait(std::chrono::steady_clock::duration time);

    LiveVideo& video_;
    const ReceiverConfig config_;
    ReceiverCounters counters_;
    AbortSignal abort_;
    std::thread thread_;

    // Guarded by TargetLock: written by SetTarget, read and cleared by the loop.
    std::mutex TargetLock;
    bool Reconnect = false;
    std::string Host;
    RequestPacket Request{};
    // StreamBuf's generation when the target was set (PlayVideo empties the
    // buffer just before): a connection made for this target stores its
    // chunks with it, so no chunk of an older connection gets in afterwards.
    uint64_t targetGeneration_ = 0;

    // Guarded by waitLock_: wakes the loop's waits on termination.
    std::mutex waitLock_;
    std::condition_variable wake_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> ended_{false};
};

} // namespace uMain
