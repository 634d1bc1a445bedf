#pragma once
// A TCP relay on loopback between the client and a video server whose
// server-to-client direction can be held: while held, nothing reaches the
// client (the bytes wait in the server's socket), as on a stalled link; once
// let go, what waited comes at once. One connection at a time; a new one
// replaces the old.
#include <atomic>
#include <cstdint>
#include <thread>

namespace displaytest {

class PausingRelay {
  public:
    explicit PausingRelay(uint16_t upstreamPort);
    ~PausingRelay();
    PausingRelay(const PausingRelay&) = delete;
    PausingRelay& operator=(const PausingRelay&) = delete;

    uint16_t Port() const { return port_; }
    void Hold(bool hold) { held_.store(hold); }

  private:
    void Run();

    const uint16_t upstreamPort_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> held_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace displaytest
