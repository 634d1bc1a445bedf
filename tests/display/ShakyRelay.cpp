#include "ShakyRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <random>
#include <string>

namespace displaytest {
namespace {

// How often the relay looks at its flags when nothing moves, and how often
// while bytes wait for their moment or their share of the rate.
constexpr int LookMs = 10;
constexpr int PaceMs = 2;
// A TCP segment on an ordinary link, the unit that is lost and resent.
constexpr std::size_t SegmentBytes = 1448;
// The first resend comes after TCP's least retransmission time-out; each
// loss of the resend doubles it, up to the few tries a test may see.
constexpr int64_t FirstResendUs = 200000;
constexpr int64_t LastResendUs = 1600000;

int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Sends all of it; false once the peer has gone.
bool SendAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Moves what `from` has to `to`; false once either end has gone.
bool Forward(int from, int to) {
    char buffer[16384];
    const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    return n > 0 && SendAll(to, buffer, static_cast<std::size_t>(n));
}

void CloseBoth(int& a, int& b) {
    if (a >= 0)
        ::close(a);
    if (b >= 0)
        ::close(b);
    a = b = -1;
}

// The bytes from the server on their way to the client: each segment with
// the moment it may go, never before the one ahead of it.
struct Segment {
    int64_t releaseUs;
    std::string bytes;
    std::size_t sent = 0;
};

} // namespace

ShakyRelay::ShakyRelay(uint16_t upstreamPort) : upstreamPort_(upstreamPort) {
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

ShakyRelay::~ShakyRelay() {
    stopping_.store(true);
    if (thread_.joinable())
        thread_.join();
    if (listenFd_ >= 0)
        ::close(listenFd_);
}

void ShakyRelay::Run() {
    int client = -1, upstream = -1;
    std::deque<Segment> waiting;
    std::mt19937 random(7);
    int64_t lastReleaseUs = 0;
    double allowance = 0;
    int64_t lastPaceUs = NowUs();
    while (!stopping_.load()) {
        pollfd fds[3] = {{listenFd_, POLLIN, 0}, {client, POLLIN, 0}, {upstream, POLLIN, 0}};
        ::poll(fds, 3, waiting.empty() ? LookMs : PaceMs);
        if ((fds[0].revents & POLLIN) != 0) {
            const int accepted = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted < 0)
                continue;
            CloseBoth(client, upstream);
            waiting.clear();
            client = accepted;
            upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in a = Loopback(upstreamPort_);
            if (upstream < 0 || ::connect(upstream, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
                CloseBoth(client, upstream);
            continue;
        }
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !Forward(client, upstream)) {
            CloseBoth(client, upstream);
            waiting.clear();
            continue;
        }
        const int64_t now = NowUs();
        if ((fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[65536];
            const ssize_t n = ::recv(upstream, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                CloseBoth(client, upstream);
                waiting.clear();
                continue;
            }
            const int jitterMs = jitterMs_.load();
            const int lossPercent = lossPercent_.load();
            std::uniform_int_distribution<int> percent(0, 99);
            for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(SegmentBytes)) {
                int64_t delayUs =
                    jitterMs > 0 ? std::uniform_int_distribution<int64_t>(0, jitterMs * int64_t{1000})(random)
                                 : 0;
                for (int64_t resendUs = FirstResendUs;
                     resendUs <= LastResendUs && percent(random) < lossPercent; resendUs *= 2)
                    delayUs += resendUs;
                lastReleaseUs = std::max(lastReleaseUs, now + delayUs);
                const std::size_t length = std::min(SegmentBytes, static_cast<std::size_t>(n - at));
                waiting.push_back({lastReleaseUs, std::string(buffer + at, length)});
            }
        }
        // The rate's allowance: at most a few paces saved up, so that a rate
        // stays a rate after a pause.
        const uint64_t rate = rate_.load();
        const bool held = held_.load();
        if (held || rate == 0 || waiting.empty()) {
            allowance = 0;
        } else {
            allowance =
                std::min(allowance + static_cast<double>(rate) * static_cast<double>(now - lastPaceUs) / 1e6,
                         std::max(static_cast<double>(rate) * 4 * PaceMs / 1000, 1.0));
        }
        lastPaceUs = now;
        if (held || client < 0)
            continue;
        bool fine = true;
        while (fine && !waiting.empty() && waiting.front().releaseUs <= now &&
               (rate == 0 || allowance >= 1)) {
            Segment& s = waiting.front();
            std::size_t n = s.bytes.size() - s.sent;
            if (rate != 0)
                n = std::min(n, static_cast<std::size_t>(allowance));
            fine = SendAll(client, s.bytes.data() + s.sent, n);
            s.sent += n;
            toClient_.fetch_add(n);
            if (rate != 0)
                allowance -= static_cast<double>(n);
            if (s.sent == s.bytes.size())
                waiting.pop_front();
        }
        if (!fine) {
            CloseBoth(client, upstream);
            waiting.clear();
        }
    }
    CloseBoth(client, upstream);
}

} // namespace displaytest
