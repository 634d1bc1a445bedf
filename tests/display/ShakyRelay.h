#pragma once
// A TCP relay on loopback between the client and a video server, whose
// server-to-client direction is a shaky link the test steers: it can hold
// the stream (nothing reaches the client, as on a stalled link; once let go,
// what waited comes at once), pass it at a set rate (a slow link: the
// pictures still come, only later and later), spread it by a random delay
// (jitter), or lose a share of its segments, each of which then waits for
// its resend as on one TCP connection (200 ms, doubling when lost again),
// and the bytes behind it with it. It reads the server at once whatever it
// does, keeping what it holds back itself, so the server never sees a slow
// viewer. One connection at a time; a new one replaces the old.
#include <atomic>
#include <cstdint>
#include <thread>

namespace displaytest {

class ShakyRelay {
  public:
    explicit ShakyRelay(uint16_t upstreamPort);
    ~ShakyRelay();
    ShakyRelay(const ShakyRelay&) = delete;
    ShakyRelay& operator=(const ShakyRelay&) = delete;

    uint16_t Port() const { return port_; }
    void Hold(bool hold) { held_.store(hold); }
    // Bytes a second towards the client; 0 for as fast as they come.
    void SetRate(uint64_t bytesPerSecond) { rate_.store(bytesPerSecond); }
    // Each segment from the server waits a random 0..`maxMs` more (never
    // overtaking the one before it).
    void SetJitter(int maxMs) { jitterMs_.store(maxMs); }
    // This share of the segments from the server is lost and resent.
    void SetLoss(int percent) { lossPercent_.store(percent); }
    // Bytes passed to the client so far.
    uint64_t BytesToClient() const { return toClient_.load(); }

  private:
    void Run();

    const uint16_t upstreamPort_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> held_{false};
    std::atomic<uint64_t> rate_{0};
    std::atomic<int> jitterMs_{0};
    std::atomic<int> lossPercent_{0};
    std::atomic<uint64_t> toClient_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace displaytest
