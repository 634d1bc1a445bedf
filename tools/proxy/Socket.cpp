/*
 * Opens listening and outgoing TCP sockets and writes to them without ever blocking in the socket
 * call itself. The sockets are created non-blocking, so connect and send return at once and the
 * waiting happens in WaitFor, which polls the socket together with up to two interrupt
 * descriptors. ListenOn and ConnectTo walk the addresses that Resolve returns and keep the first
 * that works, with the reason for the latest failure in error.
 */
#include "Socket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace faultproxy {
namespace {

struct AddrInfoFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

AddrInfoList Resolve(const Endpoint& where, bool passive, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    addrinfo* list = nullptr;
    // A null host with AI_PASSIVE yields the wildcard address, so ":PORT" listens on all
    // interfaces.
    const char* host = where.host.empty() ? nullptr : where.host.c_str();
    if (int rc = getaddrinfo(host, where.port.c_str(), &hints, &list); rc != 0) {
        error = gai_strerror(rc);
        return nullptr;
    }
    return AddrInfoList(list);
}

UniqueFd OpenSocket(const addrinfo& ai) {
    return UniqueFd(socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol));
}

// Waits for `events` on fd; false on time-out or when the interrupt fires.
bool WaitFor(int fd, short events, int timeoutMs, int interruptFd1, int interruptFd2, bool& interrupted) {
    // A caller with one interrupt descriptor passes it twice.
    pollfd fds[3] = {{fd, events, 0}, {interruptFd1, POLLIN, 0}, {interruptFd2, POLLIN, 0}};
    for (;;) {
        int n = poll(fds, 3, timeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // Tested before the socket, so an interrupt wins when both are ready.
        if ((fds[1].revents | fds[2].revents) & POLLIN) {
            interrupted = true;
            return false;
        }
        // An error or hang-up also counts as ready; the caller learns the reason from its next
        // call on the socket.
        return fds[0].revents != 0;
    }
}

} // namespace

UniqueFd ListenOn(const Endpoint& where) {
    std::string error;
    AddrInfoList list = Resolve(where, true, error);
    if (!list)
        throw std::runtime_error("cannot resolve " + where.host + ": " + error);
    for (addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
        UniqueFd fd = OpenSocket(*ai);
        if (!fd.Valid()) {
            error = std::strerror(errno);
            continue;
        }
        int on = 1;
        // Lets the proxy listen again on a port that still has connections in TIME_WAIT from an
        // earlier run.
        setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd.Get(), ai->ai_addr, ai->ai_addrlen) == 0 && listen(fd.Get(), 128) == 0)
            return fd;
        error = std::strerror(errno);
    }
    throw std::runtime_error("cannot listen on " + where.host + ":" + where.port + ": " + error);
}

// Needed when port 0 was asked for, as only the kernel knows which port it picked.
int LocalPort(int socketFd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(socketFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return -1;
    if (addr.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    if (addr.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    return -1;
}

UniqueFd ConnectTo(const Endpoint& target, std::chrono::milliseconds timeout, int interruptFd,
                   std::string& error) {
    AddrInfoList list = Resolve(target, false, error);
    if (!list)
        return {};
    // One deadline covers all addresses: with 5000 ms, an address refused after 3000 ms leaves
    // 2000 ms for the next.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
        UniqueFd fd = OpenSocket(*ai);
        if (!fd.Valid()) {
            error = std::strerror(errno);
            continue;
        }
        if (connect(fd.Get(), ai->ai_addr, ai->ai_addrlen) != 0 && errno != EINPROGRESS) {
            error = std::strerror(errno);
            continue;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        bool interrupted = false;
        // A negative time-out would make poll wait forever, so a passed deadline becomes 0, which
        // still checks the socket once.
        if (!WaitFor(fd.Get(), POLLOUT, static_cast<int>(std::max<long long>(0, left.count())), interruptFd,
                     interruptFd, interrupted)) {
            error = interrupted ? "interrupted" : "connect timed out";
            if (interrupted)
                return {};
            continue;
        }
        // Writable means only that the attempt has finished; SO_ERROR tells whether it succeeded.
        // On success error may still hold an earlier address's message, so callers must test the
        // descriptor.
        int soError = 0;
        socklen_t len = sizeof soError;
        getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &soError, &len);
        if (soError == 0)
            return fd;
        error = std::strerror(soError);
    }
    return {};
}

void SetNoDelay(int socketFd) {
    int on = 1;
    setsockopt(socketFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The interrupts are looked at only when the send buffer is full. After Failed or Interrupted some
// of the data may already have been sent, and the count is not reported.
IoResult WriteAll(int socketFd, const char* data, std::size_t size, int interruptFd1, int interruptFd2) {
    while (size > 0) {
        ssize_t n = send(socketFd, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            bool interrupted = false;
            // There is no time-out here, so false without an interrupt means that poll itself
            // failed.
            if (!WaitFor(socketFd, POLLOUT, -1, interruptFd1, interruptFd2, interrupted))
                return interrupted ? IoResult::Interrupted : IoResult::Failed;
            continue;
        }
        return IoResult::Failed;
    }
    return IoResult::Done;
}

// A failed query counts as nothing pending.
std::size_t UnsentBytes(int socketFd) {
    int pending = 0;
    if (ioctl(socketFd, SIOCOUTQ, &pending) != 0 || pending < 0)
        return 0;
    return static_cast<std::size_t>(pending);
}

} // namespace faultproxy
