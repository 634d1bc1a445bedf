/*
 * Forwards one direction through a queue of timed pieces, all on the thread that calls Run.
 * ReadSome stamps each piece with its release time, and ForwardSome writes slices of the front
 * piece and sets the earliest time for the next one. Between slices Run checks for a planned byte
 * fault, then for a drained and ended source, and sleeps in ppoll only when nothing is due. The
 * descriptors are borrowed and are not closed here.
 */
#include "FaultPump.h"

#include "Socket.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace faultproxy {
namespace {

constexpr std::size_t ReadBytes = 64 * 1024;
// Reading stops while this much waits to go out, so a slow destination slows
// the source down through TCP instead of filling the proxy's memory.
constexpr std::size_t MaxQueuedBytes = 4 * 1024 * 1024;
// A rate limit sends slices worth this much time, small enough to look smooth.
constexpr int BandwidthSlicesPerS = 50;

// Negative durations become zero because ppoll rejects a negative timeout. 1.5 s becomes 1 s and
// 500,000,000 ns.
timespec ToTimespec(std::chrono::nanoseconds d) {
    if (d.count() < 0)
        d = {};
    auto s = std::chrono::duration_cast<std::chrono::seconds>(d);
    return timespec{static_cast<time_t>(s.count()), static_cast<long>((d - s).count())};
}

} // namespace

FaultPump::FaultPump(int src, int dst, std::optional<FaultPlan> faults, std::uint32_t seed, int stopFd,
                     int abortFd, std::function<void(const std::string&)> note)
    : src_(src), dst_(dst), faults_(std::move(faults)), stopFd_(stopFd), abortFd_(abortFd),
      note_(std::move(note)), random_(seed) {}

PumpEnd FaultPump::Run() {
    for (;;) {
        // Checked before the end of the source, so if the source closes after exactly the planned
        // number of bytes, the fault still decides the result. A count of 0 ends the pump before
        // it forwards anything.
        if (auto fault = ByteFaultDue())
            return *fault;
        if (queue_.empty() && sourceEnded_)
            return FinishSource();

        const auto now = Clock::now();
        std::optional<Clock::time_point> due;
        if (!queue_.empty())
            due = std::max(queue_.front().releaseAt, nextWriteAt_);
        if (due && *due <= now) {
            if (auto end = ForwardSome())
                return *end;
            continue;
        }

        // The limit is tested before reading, so the queue can exceed it by just under one read of
        // 64 KiB.
        const bool wantRead = !sourceEnded_ && queuedBytes_ < MaxQueuedBytes;
        // Left out rather than polled for nothing: a hung-up source reports
        // POLLHUP whatever is asked for, and would keep waking this loop.
        pollfd fds[3] = {{stopFd_, POLLIN, 0}, {abortFd_, POLLIN, 0}, {wantRead ? src_ : -1, POLLIN, 0}};
        timespec timeout{};
        if (due)
            timeout = ToTimespec(*due - now);
        int n = ppoll(fds, 3, due ? &timeout : nullptr, nullptr);
        if (n < 0 && errno != EINTR)
            return PumpEnd::Interrupted;
        if (n <= 0)
            continue;
        if ((fds[0].revents | fds[1].revents) & POLLIN)
            return PumpEnd::Interrupted;
        // Any event counts, not just POLLIN: after a hang-up or error, recv is what reports the
        // end or the failure.
        if (wantRead && fds[2].revents)
            ReadSome();
    }
}

bool FaultPump::ReadSome() {
    Piece piece;
    piece.bytes.resize(ReadBytes);
    ssize_t n = recv(src_, piece.bytes.data(), piece.bytes.size(), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return true;
    if (n <= 0) {
        // What arrived before the end still goes out; the end is passed on after it.
        sourceEnded_ = true;
        sourceFailed_ = n < 0;
        return false;
    }
    piece.bytes.resize(static_cast<std::size_t>(n));
    // Latency runs from arrival and is the same for each piece, so release times never decrease
    // along the queue and the front piece is always the next one due.
    piece.releaseAt = Clock::now() + (faults_ ? faults_->latency : std::chrono::milliseconds(0));
    queuedBytes_ += piece.bytes.size();
    queue_.push_back(std::move(piece));
    return true;
}

// Needs a non-empty queue. The limits below combine by taking the smallest, and splitMaxBytes must
// be at least 1 for the random range to be valid.
std::optional<PumpEnd> FaultPump::ForwardSome() {
    Piece& head = queue_.front();
    std::size_t size = head.bytes.size() - head.offset;
    if (faults_) {
        if (faults_->split)
            size = std::min(size,
                            std::uniform_int_distribution<std::size_t>(1, faults_->splitMaxBytes)(random_));
        // At 100,000 B/s a slice is 2,000 bytes. The minimum of 1 keeps rates below 50 B/s from
        // rounding down to empty slices.
        if (faults_->bandwidthBytesPerS > 0)
            size = std::min<std::uint64_t>(
                size, std::max<std::uint64_t>(1, faults_->bandwidthBytesPerS / BandwidthSlicesPerS));
        // The subtraction cannot wrap, because Run has already returned if the count was reached.
        // With 100 planned and 90 forwarded, only 10 more bytes go out.
        if (faults_->byteFault != ByteFault::None)
            size = std::min<std::uint64_t>(size, faults_->byteFaultAfter - forwarded_);
    }

    const auto startedAt = Clock::now();
    switch (WriteAll(dst_, head.bytes.data() + head.offset, size, stopFd_, abortFd_)) {
    case IoResult::Done:
        break;
    case IoResult::Failed:
        return PumpEnd::SinkFailed;
    case IoResult::Interrupted:
        return PumpEnd::Interrupted;
    }
    forwarded_ += size;
    head.offset += size;
    queuedBytes_ -= size;
    if (head.offset == head.bytes.size())
        queue_.pop_front();

    if (faults_) {
        // Paced from when the slice was due, not from when the write ended, so
        // that time spent writing counts towards the rate instead of against it.
        auto base = std::max(nextWriteAt_, startedAt - std::chrono::milliseconds(1000 / BandwidthSlicesPerS));
        // With 2,000 bytes at 100,000 B/s, a slice due at 100 ms but started at 103 ms puts the
        // next at 120 ms. The base lies at most 20 ms before the start, so a long idle spell does
        // not earn a burst.
        if (faults_->bandwidthBytesPerS > 0)
            nextWriteAt_ =
                base + std::chrono::nanoseconds(size * 1'000'000'000ull / faults_->bandwidthBytesPerS);
        if (faults_->split) {
            auto maxPauseUs =
                std::chrono::duration_cast<std::chrono::microseconds>(faults_->splitPauseMax).count();
            auto pause =
                std::chrono::microseconds(std::uniform_int_distribution<long long>(0, maxPauseUs)(random_));
            // The random pause is added to the later of the rate deadline and the present, so
            // splitting can slow a limited rate but never raise it.
            nextWriteAt_ = std::max(nextWriteAt_, Clock::now()) + pause;
        }
    }
    return std::nullopt;
}

std::optional<PumpEnd> FaultPump::ByteFaultDue() const {
    if (!faults_ || faults_->byteFault == ByteFault::None || forwarded_ < faults_->byteFaultAfter)
        return std::nullopt;
    switch (faults_->byteFault) {
    case ByteFault::Stall:
        return PumpEnd::Stalled;
    case ByteFault::Cut:
        return PumpEnd::CutReached;
    case ByteFault::Reset:
        return PumpEnd::ResetReached;
    case ByteFault::None:
        break;
    }
    return std::nullopt;
}

PumpEnd FaultPump::FinishSource() {
    if (faults_ && faults_->slowClose.count() > 0) {
        note_("slow close " + std::to_string(faults_->slowClose.count()) + " ms");
        pollfd fds[2] = {{stopFd_, POLLIN, 0}, {abortFd_, POLLIN, 0}};
        const auto until = Clock::now() + faults_->slowClose;
        for (auto now = Clock::now(); now < until; now = Clock::now()) {
            timespec timeout = ToTimespec(until - now);
            // A signal makes ppoll return -1; the loop then waits for the remaining time only. A
            // stop or abort leaves without the shutdown below.
            if (ppoll(fds, 2, &timeout, nullptr) > 0)
                return PumpEnd::Interrupted;
        }
    }
    // Closes only the sending side, so the opposite direction can go on using the same socket. A
    // failed source is also passed on as an orderly end; only the return value tells the two
    // apart.
    shutdown(dst_, SHUT_WR);
    return sourceFailed_ ? PumpEnd::SourceFailed : PumpEnd::SourceClosed;
}

} // namespace faultproxy
