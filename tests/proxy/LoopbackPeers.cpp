/*
 * Gives the tests a TCP server on the loopback address, plus client, payload and log helpers for
 * checking what came through the proxy. The server accepts on one thread and hands each connection
 * to a handler on another, while a mutex-guarded set of open descriptors lets the destructor wake
 * handlers still blocked in a read. The readers poll before each recv, so a silent peer ends them
 * after the idle time instead of hanging the test. Payloads come from a seeded generator and can
 * be rebuilt or compared byte for byte.
 */
#include "LoopbackPeers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace proxytest {
namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    return addr;
}

int BoundPort(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

} // namespace

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = Loopback(0);
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listenFd_, 16) != 0) {
        if (listenFd_ >= 0)
            close(listenFd_);
        throw std::runtime_error("test server cannot listen");
    }
    // The bind asked for port 0, so the kernel chose the number and it can be read back only now.
    port_ = BoundPort(listenFd_);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
    // The order matters: the flag ends the loop, shutdown wakes a blocked accept4, and once the
    // accept thread is joined nothing can add to handlers_, so the last loop may walk it without
    // the lock.
    stopping_ = true;
    shutdown(listenFd_, SHUT_RDWR);
    acceptThread_.join();
    close(listenFd_);
    {
        std::lock_guard lock(mutex_);
        for (int fd : open_)
            shutdown(fd, SHUT_RDWR);
    }
    // Joined outside the lock, because each handler takes mutex_ to remove its descriptor before
    // it finishes; joining while holding it would deadlock.
    for (auto& t : handlers_)
        t.join();
}

void LoopbackServer::AcceptLoop() {
    while (!stopping_) {
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        ++accepted_;
        std::lock_guard lock(mutex_);
        open_.insert(fd);
        handlers_.emplace_back([this, fd] {
            handler_(fd);
            // Erase and close share one lock: a closed number can be reused by the kernel, and the
            // destructor must not shut down a descriptor that no longer belongs to this
            // connection.
            std::lock_guard lock(mutex_);
            open_.erase(fd);
            close(fd);
        });
    }
}

int ConnectLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = Loopback(port);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

bool SendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return rather than a SIGPIPE
        // that would kill the test process. A short send only moves done forward, and the loop
        // resumes at the first unsent byte.
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string ReadExactly(int fd, std::size_t n, std::chrono::milliseconds idle) {
    std::string out;
    char buf[65536];
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(idle.count())) <= 0)
            break;
        // Capped at what is still missing, so later bytes stay in the socket for the next reader:
        // with n = 100000 and 65536 already read, at most 34464 are asked for.
        ssize_t got = recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (got <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
}

ReadOutcome ReadUntilEnd(int fd, std::chrono::milliseconds idle) {
    ReadOutcome r;
    std::vector<char> buf(1 << 16);
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The idle time starts anew for each read, so a slow but steady stream may take far longer
        // than `idle` in total.
        int ready = poll(&p, 1, static_cast<int>(idle.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            r.end = ReadOutcome::End::Idle;
            break;
        }
        ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n > 0) {
            r.bytes.append(buf.data(), static_cast<std::size_t>(n));
            r.arrivals.push_back(Clock::now());
            r.sizes.push_back(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        r.end = n == 0                ? ReadOutcome::End::Eof
                : errno == ECONNRESET ? ReadOutcome::End::Reset
                                      : ReadOutcome::End::Error;
        break;
    }
    r.endedAt = Clock::now();
    return r;
}

std::string MakePayload(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (auto& c : out)
        c = static_cast<char>(random() & 0xff);
    return out;
}

long long FirstDifference(const std::string& got, const std::string& want) {
    std::size_t common = std::min(got.size(), want.size());
    for (std::size_t i = 0; i < common; ++i)
        if (got[i] != want[i])
            return static_cast<long long>(i);
    // When one string is a prefix of the other they differ at the shorter length: "abc" against
    // "abcd" gives 3.
    return got.size() == want.size() ? -1 : static_cast<long long>(common);
}

std::uint64_t Checksum(const std::string& bytes) {
    std::uint64_t h = 1469598103934665603ull;
    // Taking bytes as unsigned char keeps values from 0x80 up from being sign-extended into the
    // upper bits of h.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::vector<std::string> WaitForLogLine(const std::string& path, const std::string& prefix,
                                        std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    std::vector<std::string> lines;
    // The file is read at least once, even with a zero limit, and from its start each round. On
    // timeout the caller gets the lines last read, so it still has to check for the one it wants.
    do {
        lines.clear();
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        if (CountLines(lines, prefix) > 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < until);
    return lines;
}

std::size_t CountLines(const std::vector<std::string>& lines, const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& l : lines)
        n += l.rfind(prefix, 0) == 0;
    return n;
}

int UnusedPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = Loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int port = BoundPort(fd);
    close(fd);
    return port;
}

TempFile::TempFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/orvane-proxy-XXXXXX";
    // mkstemp creates the file and writes the chosen name over the X's, so pattern holds the real
    // path afterwards.
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    close(fd);
    path_ = pattern;
}

TempFile::~TempFile() {
    std::remove(path_.c_str());
}

} // namespace proxytest
