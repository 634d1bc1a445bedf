/*
 * Passes bytes both ways between one accepted client and a loopback connection to the upstream
 * port, on a single background thread. The constructor opens the listening socket and starts the
 * thread, whose poll loop owns both connection descriptors. Callers reach that loop through two
 * atomic flags, read again on each turn, so a change takes effect within about 10 ms when idle.
 */
#include "PausingRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace displaytest {
namespace {

// How often the relay looks at its hold and stop flags when nothing moves.
constexpr int LookMs = 10;

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Sends all of it; false once the peer has gone.
bool SendAll(int fd, const char* data, ssize_t n) {
    while (n > 0) {
        // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE and by default end
        // the whole process.
        const ssize_t sent = ::send(fd, data, static_cast<std::size_t>(n), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        n -= sent;
    }
    return true;
}

// Moves what `from` has to `to`; false once either end has gone.
bool Forward(int from, int to) {
    char buffer[16384];
    const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    return n > 0 && SendAll(to, buffer, n);
}

// Resetting to -1 makes poll skip the pair and a repeated call harmless.
void CloseBoth(int& a, int& b) {
    if (a >= 0)
        ::close(a);
    if (b >= 0)
        ::close(b);
    a = b = -1;
}

} // namespace

// Port 0 lets the kernel pick a free port, which getsockname reads back. If a step fails, port_
// stays 0 and no thread starts.
PausingRelay::PausingRelay(uint16_t upstreamPort) : upstreamPort_(upstreamPort) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t length = sizeof a;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listenFd_, 4) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
}

// The join comes before the close because Run still polls listenFd_.
PausingRelay::~PausingRelay() {
    stopping_.store(true);
    if (thread_.joinable())
        thread_.join();
    if (listenFd_ >= 0)
        ::close(listenFd_);
}

void PausingRelay::Run() {
    int client = -1, upstream = -1;
    while (!stopping_.load()) {
        pollfd fds[3] = {{listenFd_, POLLIN, 0}, {client, POLLIN, 0}, {upstream, POLLIN, 0}};
        // A negative descriptor gets no events, so a server hang-up also goes unnoticed until
        // release, while client bytes still flow upstream.
        if (held_.load())
            fds[2].fd = -1; // left waiting in the socket
        if (::poll(fds, 3, LookMs) <= 0)
            continue;
        if ((fds[0].revents & POLLIN) != 0) {
            const int accepted = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted < 0)
                continue;
            CloseBoth(client, upstream);
            client = accepted;
            upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in a = Loopback(upstreamPort_);
            if (upstream < 0 || ::connect(upstream, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
                CloseBoth(client, upstream);
            // The remaining revents belong to the old pair, so poll afresh.
            continue;
        }
        // Hang-ups and errors go through Forward too, where recv reports the end.
        const bool fine =
            ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) == 0 || Forward(client, upstream)) &&
            ((fds[2].revents & (POLLIN | POLLHUP | POLLERR)) == 0 || Forward(upstream, client));
        if (!fine)
            CloseBoth(client, upstream);
    }
    CloseBoth(client, upstream);
}

} // namespace displaytest
