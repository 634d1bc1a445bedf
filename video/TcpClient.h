#pragma once
// The receiver's TCP client: one connection at a time, exact reads with a
// time-out per wait, and no byte lost, repeated or reordered while the
// connection lasts. Not thread-safe, except that the AbortSignal it watches
// may be fired from anywhere. Failures throw TcpError.
#include "common/UniqueFd.h"
#include "video/AbortSignal.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace uMain {

class TcpError : public std::runtime_error {
  public:
    enum class Kind { Resolve, Connect, TimedOut, Closed, Aborted, Io };
    TcpError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    Kind GetKind() const noexcept { return kind_; }

  private:
    Kind kind_;
};

class TcpClient {
  public:
    TcpClient(const AbortSignal& abort, int readTimeoutMs, std::size_t receivePieceSize);
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    void SetHost(std::string host) { host_ = std::move(host); }
    void SetPort(uint16_t port) { port_ = port; }
    // Replaces any open connection; a new connection starts with nothing pending.
    void Connect(int timeoutMs);
    // True until Disconnect or until a read has found the connection closed.
    bool Connected() const noexcept { return fd_.Valid(); }
    void Disconnect() noexcept;
    // Takes exactly n bytes in order of arrival. When a wait times out or the
    // connection ends, nothing is taken: what did arrive stays for the next
    // read on this connection (pending, or still in the socket).
    void Read(uint8_t* area, std::size_t n);
    // Receives until at least n bytes are pending, with Read's time-out per
    // wait. The socket is asked to wake the thread once the bytes still
    // missing are all there, not at each segment that brings some of them.
    void ReceiveAtLeast(std::size_t n);
    void Write(const uint8_t* data, std::size_t n);

    // Bytes received from the socket but not yet read.
    std::size_t Pending() const noexcept { return end_ - begin_; }
    // Bytes a read could take now without waiting: those pending and those
    // the socket holds. 0 when not connected or when the socket cannot say.
    std::size_t Waiting() const noexcept;

  private:
    // Waits for events on fd, at most timeoutMs; throws once the abort fires.
    bool WaitFor(int fd, short events, int timeoutMs);
    void ReceivePiece();
    // What the socket must hold before a wait for reading ends.
    void WakeAtBytes(std::size_t bytes) noexcept;
    void ThrowClosed(const char* what);

    const AbortSignal& abort_;
    const int readTimeoutMs_;
    const std::size_t pieceSize_;
    std::string host_;
    uint16_t port_ = 0;
    common::UniqueFd fd_;
    std::vector<uint8_t> pending_; // bytes [begin_, end_) are received and unread
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    int lowWater_ = 1; // the socket's wake-up mark; 1 on a new socket
};

} // namespace uMain
