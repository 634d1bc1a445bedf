#pragma once
// Runs build/dist/orvane-video-server on an ephemeral loopback port for a test,
// and the client side of its protocol.
#include "ChildProcess.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class ServerProcess {
  public:
    // Extra arguments after "--port 0"; waits until the server listens.
    explicit ServerProcess(const std::vector<std::string>& args = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool Started() const { return port_ != 0; }
    uint16_t Port() const { return port_; }
    // SIGTERM, then the exit status (-1 if it did not end within the timeout).
    int Terminate(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool Running();
    std::string StderrText() const;

  private:
    std::unique_ptr<ChildProcess> child_;
    uint16_t port_ = 0;
};

// A connected TCP socket, closed on destruction.
class Socket {
  public:
    explicit Socket(uint16_t port);
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool Connected() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    bool SendAll(const std::vector<uint8_t>& bytes);
    // Up to `length` bytes, stopping early at the deadline or when the server
    // closes; `closed` tells which.
    std::vector<uint8_t> Read(std::size_t length, std::chrono::milliseconds timeout, bool* closed = nullptr);
    // Everything that arrives within `duration`.
    std::vector<uint8_t> ReadFor(std::chrono::milliseconds duration, bool* closed = nullptr);

  private:
    int fd_ = -1;
};

// The client's request packet for channel 1..8 (byte 7 = channel - 1).
std::vector<uint8_t> RequestFor(int channel);

std::string DistDir();

} // namespace testsupport
