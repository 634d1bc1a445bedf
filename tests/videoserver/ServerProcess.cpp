/*
 * Starts the server binary as a child process and talks to it over loopback TCP, so a test can
 * drive it as an outside client would. The constructor asks for port 0, learns the real port from
 * the child's first output line and keeps it in port_. A test therefore checks Started before it
 * opens a Socket on Port. Socket reads share one deadline across several poll calls, so a slow
 * trickle of data cannot stretch the timeout.
 */
#include "ServerProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A deadline in the past gives 0, because poll takes a negative timeout to mean wait forever.
    return left < 0 ? 0 : static_cast<int>(left);
}

} // namespace

std::string DistDir() {
    const char* dir = std::getenv("ORVANE_DIST_DIR");
    return dir != nullptr ? dir : "build/dist";
}

ServerProcess::ServerProcess(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--port", "0"};
    all.insert(all.end(), args.begin(), args.end());
    child_ = std::make_unique<ChildProcess>(DistDir() + "/orvane-video-server", all, Sink::Pipe, Sink::File);
    // The first line names the port: "listening on 127.0.0.1:PORT".
    const std::string line = child_->ReadLine(std::chrono::seconds(10)).value_or("");
    child_->StopReading();
    const auto colon = line.rfind(':');
    if (line.rfind("listening on ", 0) == 0 && colon != std::string::npos)
        port_ = static_cast<uint16_t>(std::atoi(line.c_str() + colon + 1));
}

ServerProcess::~ServerProcess() = default;

int ServerProcess::Terminate(std::chrono::milliseconds timeout) {
    const ExitStatus exit = child_->Stop(SIGTERM, timeout);
    return exit.timedOut ? -1 : exit.Code();
}

bool ServerProcess::Running() {
    return child_->Running();
}

std::string ServerProcess::StderrText() const {
    return child_->Err();
}

Socket::Socket(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failure of either call leaves fd_ at -1, so Connected is false and the destructor closes
    // nothing.
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

Socket::~Socket() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool Socket::SendAll(const std::vector<uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, so each round goes on from done. MSG_NOSIGNAL
        // makes a closed peer an error return, where SIGPIPE would end the test process.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::vector<uint8_t> Socket::Read(std::size_t length, std::chrono::milliseconds timeout, bool* closed) {
    std::vector<uint8_t> out;
    if (closed != nullptr)
        *closed = false;
    const auto deadline = Clock::now() + timeout;
    uint8_t buffer[65536];
    while (out.size() < length) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, RemainingMs(deadline)) <= 0)
            break;
        // Asks for no more than is still missing, so bytes beyond length stay in the socket for
        // the next Read.
        const std::size_t want = std::min(sizeof buffer, length - out.size());
        const ssize_t n = ::recv(fd_, buffer, want, 0);
        // 0 is the peer's orderly close and a negative value an error such as a reset; both set
        // closed, and the bytes read so far are still returned.
        if (n <= 0) {
            if (closed != nullptr)
                *closed = true;
            break;
        }
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

std::vector<uint8_t> Socket::ReadFor(std::chrono::milliseconds duration, bool* closed) {
    // SIZE_MAX is out of reach, so time or the end of the connection stops the read.
    return Read(SIZE_MAX, duration, closed);
}

std::vector<uint8_t> RequestFor(int channel) {
    std::vector<uint8_t> packet = {113, 0, 0, 0, 0x3C, 0x00, 0x06, static_cast<uint8_t>(channel - 1)};
    packet.resize(113, 0);
    packet[9] = 127;
    packet[12] = 1;
    return packet;
}

} // namespace testsupport
