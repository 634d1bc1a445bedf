/*
 * Paints and encodes a channel's pictures at a steady rate and pushes the resulting chunks to the
 * viewers. Add starts the thread when none is running; Run then asks TakeTurn before each picture
 * for the current viewers and whether a key frame is due, and ends when no viewers are left. The
 * viewer list and the flags are shared under mutex_, while painting, encoding and pushing happen
 * outside it. After Shutdown, Add has no effect.
 */
#include "tools/video-server/ChannelEncoder.h"

#include "common/FfmpegHandles.h"
#include "tools/video-server/ChannelLook.h"
#include "tools/video-server/TsEncoder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>

namespace videoserver {
namespace {

constexpr auto FramePeriod = std::chrono::microseconds(1'000'000 / FramesPerSecond);
// Falling further behind than this (a stalled machine) restarts the pacing
// instead of sending a burst of late pictures.
constexpr auto MaxLag = std::chrono::milliseconds(200);

int64_t RealtimeUs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

} // namespace

ChannelEncoder::ChannelEncoder(int channel, const StreamForm& form) : channel_(channel), form_(form) {}

ChannelEncoder::~ChannelEncoder() {
    Shutdown();
}

void ChannelEncoder::Add(const std::shared_ptr<Viewer>& viewer) {
    std::lock_guard lock(mutex_);
    if (shutDown_)
        return;
    viewers_.push_back(viewer);
    forceKey_ = true;
    if (!running_) {
        // A thread that ended for lack of viewers has nothing left to do but
        // return, and takes no lock on its way out.
        if (thread_.joinable())
            thread_.join();
        running_ = true;
        thread_ = std::thread([this] { Run(); });
    }
}

void ChannelEncoder::Remove(const std::shared_ptr<Viewer>& viewer) {
    std::lock_guard lock(mutex_);
    viewers_.erase(std::remove(viewers_.begin(), viewers_.end(), viewer), viewers_.end());
}

// The thread is moved out under the lock but joined after it is released, since the thread needs
// the same mutex in TakeTurn to see that it must end.
void ChannelEncoder::Shutdown() {
    std::thread ending;
    {
        std::lock_guard lock(mutex_);
        shutDown_ = true;
        viewers_.clear();
        ending = std::move(thread_);
    }
    if (ending.joinable())
        ending.join();
}

bool ChannelEncoder::TakeTurn(std::vector<std::shared_ptr<Viewer>>& viewers, bool& forceKey) {
    std::lock_guard lock(mutex_);
    if (viewers_.empty() || shutDown_) {
        running_ = false;
        return false;
    }
    // The copy keeps these viewers alive for the whole picture, even if Remove runs meanwhile.
    // Clearing the flag below means that viewers who join between two turns share one key frame.
    viewers = viewers_;
    forceKey = forceKey_;
    forceKey_ = false;
    return true;
}

void ChannelEncoder::Run() {
    std::vector<std::shared_ptr<Viewer>> viewers;
    try {
        ffmpeg::FramePtr picture(av_frame_alloc());
        if (!picture)
            throw std::bad_alloc();
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = form_.width;
        picture->height = form_.height;
        if (av_frame_get_buffer(picture.get(), 0) < 0)
            throw std::bad_alloc();
        // The callback reads the local list that TakeTurn refills, so that list must outlive the
        // encoder.
        TsEncoder encoder(form_, [&viewers](ChunkPtr chunk) {
            for (const auto& viewer : viewers)
                viewer->Push(chunk);
        });
        auto due = std::chrono::steady_clock::now();
        int64_t frameIndex = 0;
        bool forceKey = false;
        while (TakeTurn(viewers, forceKey)) {
            // The encoder may still hold a reference to the last picture's buffer; painting into
            // it directly could alter that picture.
            if (av_frame_make_writable(picture.get()) < 0)
                throw std::bad_alloc();
            const int64_t now = RealtimeUs();
            PaintChannel(picture.get(), channel_, now, frameIndex);
            if (form_.grain)
                AddGrain(picture.get(), frameIndex);
            ++frameIndex;
            encoder.Encode(picture.get(), now, forceKey);
            // Drops the references before sleeping, so a removed viewer is not kept alive until
            // the next turn.
            viewers.clear();
            // Adding to due, not to the current time, keeps small delays from piling up. When 150
            // ms late, the sleep returns at once and the next pictures catch up; when 250 ms late,
            // the schedule restarts from now.
            due += FramePeriod;
            const auto late = std::chrono::steady_clock::now() - due;
            if (late > MaxLag)
                due = std::chrono::steady_clock::now();
            std::this_thread::sleep_until(due);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "channel %d: encoder stopped: %s\n", channel_, e.what());
        // Lets the next Add join this thread and start a new one.
        std::lock_guard lock(mutex_);
        running_ = false;
    }
}

} // namespace videoserver
