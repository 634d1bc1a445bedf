#include "ProxyConnection.h"

#include "Socket.h"

#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace faultproxy {
namespace {

// How long an ending connection waits for the client to take its last bytes
// (before a reset) or to close after the cut (so the cut shows as a FIN).
constexpr auto LingerLimit = std::chrono::seconds(2);

const char* DirectionName(Direction d) {
    switch (d) {
    case Direction::ClientToServer:
        return "c2s";
    case Direction::ServerToClient:
        return "s2c";
    case Direction::Both:
        break;
    }
    return "both";
}

std::string Describe(const FaultPlan& plan, Direction direction) {
    std::string text = std::string("faulted ") + DirectionName(direction);
    if (plan.latency.count() > 0)
        text += " latency=" + std::to_string(plan.latency.count()) + "ms";
    if (plan.bandwidthBytesPerS > 0)
        text += " bandwidth=" + std::to_string(plan.bandwidthBytesPerS) + "B/s";
    if (plan.split)
        text += " split=1.." + std::to_string(plan.splitMaxBytes);
    if (plan.slowClose.count() > 0)
        text += " slow-close=" + std::to_string(plan.slowClose.count()) + "ms";
    const std::string after = std::to_string(plan.byteFaultAfter);
    switch (plan.byteFault) {
    case ByteFault::Stall:
        text += " stall-after=" + after;
        break;
    case ByteFault::Cut:
        text += " cut-after=" + after;
        break;
    case ByteFault::Reset:
        text += " reset-after=" + after;
        break;
    case ByteFault::None:
        break;
    }
    return text;
}

// Waits up to `limit`; false when the proxy is stopping.
bool Pause(int stopFd, std::chrono::milliseconds limit) {
    pollfd p{stopFd, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(limit.count())) == 0;
}

} // namespace

ProxyConnection::ProxyConnection(std::uint64_t id, UniqueFd client, const ProxyOptions& options, bool faulted,
                                 std::uint32_t seed, const Event& stop, ProxyLog& log)
    : id_(id), client_(std::move(client)), options_(options), faulted_(faulted), seed_(seed), stop_(stop),
      log_(log) {}

void ProxyConnection::Note(const std::string& text) {
    log_.Line("conn " + std::to_string(id_) + " " + text);
}

void ProxyConnection::NoteEnd(PumpEnd end, std::uint64_t bytes) {
    const std::string after = " after " + std::to_string(bytes) + " bytes";
    if (end == PumpEnd::Stalled)
        Note("stall" + after);
    else if (end == PumpEnd::CutReached)
        Note("cut" + after);
    else if (end == PumpEnd::ResetReached)
        Note("reset" + after);
}

std::optional<FaultPlan> ProxyConnection::PlanFor(Direction direction) const {
    if (!faulted_ || !options_.faults.Any() ||
        (options_.direction != Direction::Both && options_.direction != direction))
        return std::nullopt;
    return options_.faults;
}

void ProxyConnection::Run() {
    Note("open");
    if (faulted_ && options_.faults.Any())
        Note(Describe(options_.faults, options_.direction));

    std::string error;
    UniqueFd server = ConnectTo(options_.target, options_.connectTimeout, stop_.Fd(), error);
    if (!server.Valid()) {
        if (!stop_.IsSet())
            Note("target unreachable: " + error);
        Note("bytes c2s=0 s2c=0");
        return;
    }
    SetNoDelay(client_.Get());
    SetNoDelay(server.Get());

    // Set when one direction breaks the connection, so the other stops waiting.
    Event abort;
    auto noteFn = [this](const std::string& text) { Note(text); };
    FaultPump up(client_.Get(), server.Get(), PlanFor(Direction::ClientToServer), seed_ * 2 + 1, stop_.Fd(),
                 abort.Fd(), noteFn);
    FaultPump down(server.Get(), client_.Get(), PlanFor(Direction::ServerToClient), seed_ * 2, stop_.Fd(),
                   abort.Fd(), noteFn);

    // A stalled direction, or one whose source ended cleanly, leaves the other
    // running: the connection lasts until both are over.
    auto finished = [&](FaultPump& pump, PumpEnd end) {
        NoteEnd(end, pump.ForwardedBytes());
        if (end != PumpEnd::Stalled && end != PumpEnd::SourceClosed)
            abort.Set();
    };
    PumpEnd upEnd = PumpEnd::Interrupted;
    std::thread upThread([&] {
        upEnd = up.Run();
        finished(up, upEnd);
    });
    PumpEnd downEnd = down.Run();
    finished(down, downEnd);
    upThread.join();

    if (upEnd == PumpEnd::ResetReached || downEnd == PumpEnd::ResetReached)
        Reset(server);
    else if (upEnd == PumpEnd::CutReached || downEnd == PumpEnd::CutReached)
        Cut(server);
    server.Reset();
    client_.Reset();
    Note("bytes c2s=" + std::to_string(up.ForwardedBytes()) +
         " s2c=" + std::to_string(down.ForwardedBytes()));
}

void ProxyConnection::Cut(UniqueFd& server) {
    shutdown(client_.Get(), SHUT_WR);
    server.Reset();
    // Closing a socket with unread input sends a reset instead of the FIN the
    // cut promises, so take in what the client still sends until it closes.
    const auto until = std::chrono::steady_clock::now() + LingerLimit;
    char scratch[4096];
    for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
        pollfd fds[2] = {{client_.Get(), POLLIN, 0}, {stop_.Fd(), POLLIN, 0}};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
        if (poll(fds, 2, static_cast<int>(left.count()) + 1) <= 0 || fds[1].revents)
            return;
        ssize_t n = recv(client_.Get(), scratch, sizeof scratch, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return;
    }
}

void ProxyConnection::Reset(UniqueFd& server) {
    // An abortive close throws away what is still queued, so let the client
    // have the forwarded bytes first: the reset is to come after exactly them.
    const auto until = std::chrono::steady_clock::now() + LingerLimit;
    while (UnsentBytes(client_.Get()) > 0 && std::chrono::steady_clock::now() < until)
        if (!Pause(stop_.Fd(), std::chrono::milliseconds(2)))
            break;
    linger abortive{1, 0};
    setsockopt(client_.Get(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    client_.Reset();
    server.Reset();
}

} // namespace faultproxy
