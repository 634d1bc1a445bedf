#pragma once
// Real peers for the proxy on 127.0.0.1: a server that runs a handler for each
// connection on a thread of its own, and blocking client helpers.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace proxytest {

using Clock = std::chrono::steady_clock;

class LoopbackServer {
  public:
    // The handler gets a blocking socket; the server closes it afterwards.
    using Handler = std::function<void(int fd)>;
    explicit LoopbackServer(Handler handler);
    ~LoopbackServer(); // unblocks the handlers by shutting their sockets down, then joins them
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() const { return port_; }
    int Accepted() const { return accepted_.load(); }

  private:
    void AcceptLoop();

    Handler handler_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::mutex mutex_; // guards open_ and handlers_
    std::set<int> open_;
    std::list<std::thread> handlers_;
    std::thread acceptThread_;
};

// A connected blocking socket to 127.0.0.1:port; -1 on failure.
int ConnectLoopback(int port);
bool SendAll(int fd, const std::string& bytes);
// Reads exactly n bytes unless the connection ends or nothing arrives for `idle`.
std::string ReadExactly(int fd, std::size_t n, std::chrono::milliseconds idle);

struct ReadOutcome {
    enum class End { Eof, Reset, Idle, Error };
    std::string bytes;
    End end = End::Error;
    std::vector<Clock::time_point> arrivals; // one per successful read, with its size below
    std::vector<std::size_t> sizes;
    Clock::time_point endedAt;
};
// Reads until the connection ends or nothing arrives for `idle`.
ReadOutcome ReadUntilEnd(int fd, std::chrono::milliseconds idle);

// Deterministic bytes that differ from position to position.
std::string MakePayload(std::size_t size, std::uint32_t seed);
// Index of the first differing byte, or -1 when equal in full.
long long FirstDifference(const std::string& got, const std::string& want);
std::uint64_t Checksum(const std::string& bytes);

// Waits until the log file holds a line starting with `prefix`; all its lines.
std::vector<std::string> WaitForLogLine(const std::string& path, const std::string& prefix,
                                        std::chrono::milliseconds limit);
std::size_t CountLines(const std::vector<std::string>& lines, const std::string& prefix);

// A loopback port with nothing listening on it (bound briefly, then closed).
int UnusedPort();

// A fresh file name in the temporary directory; the file is removed by the destructor.
class TempFile {
  public:
    TempFile();
    ~TempFile();
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

} // namespace proxytest
