#pragma once
// Scripted TCP servers on loopback for the video tests: each accepted
// connection runs the test's script on a thread of its own.
#include "Wait.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace videotest {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// One accepted connection, as the script sees it.
class Peer {
  public:
    Peer(int fd, int index, const std::atomic<bool>& stopping)
        : fd_(fd), index_(index), stopping_(stopping) {}
    ~Peer();
    int Index() const { return index_; }
    // Reads exactly n bytes; empty on close, time-out or server stop.
    Bytes Read(std::size_t n, std::chrono::milliseconds timeout = 5s);
    bool Send(const Bytes& bytes);
    bool Send(const uint8_t* data, std::size_t n);
    // Waits until the client closes its end; false on time-out or stop.
    bool WaitClosed(std::chrono::milliseconds timeout = 5s);
    // Sleeps, returning early (false) when the server stops.
    bool Sleep(std::chrono::milliseconds duration);
    void Close();
    int Fd() const { return fd_; }

  private:
    int fd_;
    int index_;
    const std::atomic<bool>& stopping_;
};

class LoopbackServer {
  public:
    using Script = std::function<void(Peer&)>;
    // Listens on address:port (port 0: an ephemeral one).
    explicit LoopbackServer(Script script, const std::string& address = "127.0.0.1", uint16_t port = 0);
    // Stops accepting, cuts open connections, joins every script.
    ~LoopbackServer();
    uint16_t Port() const { return port_; }
    int Accepted() const { return accepted_.load(); }
    bool WaitAccepted(int count, std::chrono::milliseconds timeout = 10s);

  private:
    void AcceptLoop();

    Script script_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<int> peerFds_;
    std::vector<std::thread> scripts_;
    std::thread acceptor_;
};

// A loopback port whose listener never accepts and whose queue is full, so a
// connect to it stays pending until its time-out.
class BlackHole {
  public:
    BlackHole();
    ~BlackHole();
    uint16_t Port() const { return port_; }

  private:
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::vector<int> fillers_;
};

// Deterministic stream bytes that do not repeat with any short period.
Bytes Pattern(std::size_t n, uint32_t seed);
Bytes Concat(std::initializer_list<Bytes> parts);
using testsupport::WaitUntil;

} // namespace videotest
