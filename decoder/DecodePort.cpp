#include "decoder/DecodePort.h"

#include "decoder/LiveSession.h"
#include "decoder/XConnection.h"

#include <chrono>
#include <pthread.h>

namespace hikplay {
namespace {

// How often the idle decode thread looks at the callback condition unasked:
// playing, arming and resetting all wake it, so this is only a safety net.
constexpr auto kIdlePoll = std::chrono::milliseconds(250);

} // namespace

DecodePort::DecodePort(int port, std::size_t bufferSize) : source_(port, bufferSize), renderer_(stats_) {
    // The decode thread takes mutex_ before anything that reads workerId_.
    std::lock_guard lock(mutex_);
    worker_ = std::thread([this] {
        // Named so that top -H and a profile tell the video threads apart.
        pthread_setname_np(pthread_self(), "video-decode");
        workerLoop();
    });
    workerId_ = worker_.get_id();
}

DecodePort::~DecodePort() {
    close();
}

void DecodePort::workerLoop() {
    for (;;) {
        bool playing = false;
        {
            std::lock_guard lock(mutex_);
            if (closing_)
                break;
            playing = playing_;
            if (playing) {
                sessionActive_ = true;
                endSession_ = false;
            }
        }
        if (!playing) {
            source_.serviceCallBack();
            source_.waitForWake(kIdlePoll);
            continue;
        }
        const uint64_t generation = resetGeneration_.load();
        renderer_.restartClock();
        LiveSession session(
            source_, stats_,
            [this, generation] { return endSession_.load() || resetGeneration_.load() != generation; },
            [this](AVFrame* frame, int64_t pts90k) { renderer_.submit(frame, pts90k); });
        session.run();
        renderer_.dropQueued();
        {
            std::lock_guard lock(mutex_);
            sessionActive_ = false;
        }
        sessionEnded_.notify_all();
    }
}

void DecodePort::resetBuffer() {
    source_.clear();
    ++resetGeneration_;
    source_.wake();
}

void DecodePort::play(unsigned long window) {
    stop();
    if (window != 0 && displayAvailable())
        renderer_.start(window);
    {
        std::lock_guard lock(mutex_);
        playing_ = true;
    }
    source_.wake();
}

void DecodePort::stop() {
    {
        std::unique_lock lock(mutex_);
        playing_ = false;
        endSession_ = true;
    }
    source_.wake();
    if (!onDecodeThread()) {
        std::unique_lock lock(mutex_);
        sessionEnded_.wait(lock, [this] { return !sessionActive_; });
    }
    renderer_.stop();
}

void DecodePort::close() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        playing_ = false;
        endSession_ = true;
    }
    source_.wake();
    if (worker_.joinable() && !onDecodeThread())
        worker_.join();
    renderer_.stop();
}

HikPlayStatistics DecodePort::statistics() const {
    HikPlayStatistics out = stats_.snapshot();
    out.bytesTaken = source_.bytesTaken();
    return out;
}

} // namespace hikplay
