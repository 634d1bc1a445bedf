#include "decoder/XRenderer.h"

#include "decoder/ChildSurface.h"
#include "decoder/XConnection.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>

namespace hikplay {
namespace {

// A picture this far past its moment, with a later one already due, would
// only hold the later one back.
constexpr int64_t kHopelesslyLateUs = 80000;

int64_t steadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The render thread draws (and redraws on exposure) from a copy in buffers of
// its own, reused while the picture size stays; the decoder's buffer goes back
// to it under the renderer's lock.
bool keepCopy(const AVFrame* from, AVFrame* to) {
    if (from->data[0] == nullptr)
        return false;
    if (to->data[0] == nullptr || to->width != from->width || to->height != from->height ||
        to->format != from->format) {
        av_frame_unref(to);
        to->format = from->format;
        to->width = from->width;
        to->height = from->height;
        if (av_frame_get_buffer(to, 0) < 0)
            return false;
    }
    return av_frame_copy(to, from) >= 0;
}

} // namespace

XRenderer::XRenderer(PlayStatistics& stats)
    : stats_(stats), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), staging_(av_frame_alloc()) {}

XRenderer::~XRenderer() {
    stop();
}

void XRenderer::wakeThread() {
    const uint64_t one = 1;
    // A full counter already means "wake up"; nothing else can fail here.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_.Get(), &one, sizeof one);
}

void XRenderer::start(unsigned long window) {
    stop();
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = false;
        accepting_ = true;
        clock_ = PresentClock{};
    }
    {
        uint64_t stale = 0;
        // Wake-ups meant for an earlier thread would only cost one turn.
        [[maybe_unused]] const ssize_t n = ::read(wakeFd_.Get(), &stale, sizeof stale);
    }
    thread_ = std::thread([this, window] {
        pthread_setname_np(pthread_self(), "video-render");
        run(window);
    });
}

void XRenderer::stop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
        accepting_ = false;
        queue_.clear();
    }
    wakeThread();
    if (thread_.joinable())
        thread_.join();
}

void XRenderer::submit(AVFrame* frame, int64_t pts90k) {
    {
        std::lock_guard lock(mutex_);
        if (!accepting_ || !queue_.valid() || !staging_)
            return;
        const PresentClock::Placement placement = clock_.place(pts90k, steadyMicroseconds());
        queue_.push(frame, pts90k, placement.timelineUs);
    }
    wakeThread();
}

void XRenderer::dropQueued() {
    std::lock_guard lock(mutex_);
    queue_.clear();
}

void XRenderer::restartClock() {
    std::lock_guard lock(mutex_);
    clock_.restart();
}

std::optional<XRenderer::Work> XRenderer::waitForWork(int xfd, AVFrame* current) {
    for (;;) {
        int timeoutMs = -1;
        {
            std::lock_guard lock(mutex_);
            if (stopRequested_)
                return std::nullopt;
            if (!queue_.empty()) {
                const int64_t now = steadyMicroseconds();
                while (queue_.size() > 1 && clock_.dueUs(queue_.at(1).timelineUs) <= now &&
                       now - clock_.dueUs(queue_.front().timelineUs) > kHopelesslyLateUs)
                    queue_.dropFront();
                const int64_t due = clock_.dueUs(queue_.front().timelineUs);
                if (due <= now) {
                    Work work;
                    work.pts90k = queue_.front().pts90k;
                    queue_.popInto(staging_.get());
                    work.newPicture = keepCopy(staging_.get(), current);
                    av_frame_unref(staging_.get());
                    return work;
                }
                // Rounded up: waking a little early would only spin.
                timeoutMs = static_cast<int>(std::min<int64_t>((due - now + 999) / 1000, 1000));
            }
        }
        if (!wakeFd_.Valid() && (timeoutMs < 0 || timeoutMs > 20))
            timeoutMs = 20; // no descriptor to be woken by: look often instead
        pollfd fds[2] = {{xfd, POLLIN, 0}, {wakeFd_.Get(), POLLIN, 0}};
        if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR)
            return Work{}; // cannot wait: look at the window and go round
        if ((fds[1].revents & POLLIN) != 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_.Get(), &count, sizeof count);
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            return Work{};
    }
}

void XRenderer::run(unsigned long parent) {
    auto refuse = [this] {
        std::lock_guard lock(mutex_);
        accepting_ = false;
        queue_.clear();
    };
    XConnection connection;
    ffmpeg::FramePtr current(av_frame_alloc());
    if (!connection.valid() || !current) {
        refuse();
        return;
    }
    ChildSurface surface(connection, static_cast<Window>(parent));
    if (!surface.create()) {
        refuse();
        return;
    }
    Display* display = connection.display();
    for (;;) {
        Work work;
        // Events the last request already read sit in Xlib's queue, where the
        // connection's descriptor does not show them: handle those before sleeping.
        if (XQLength(display) == 0) {
            XFlush(display);
            const std::optional<Work> next = waitForWork(ConnectionNumber(display), current.get());
            if (!next)
                return;
            work = *next;
        }
        const bool redraw = surface.handleEvents();
        if (surface.gone()) {
            refuse();
            return;
        }
        if ((work.newPicture || redraw) && current->data[0] != nullptr) {
            if (surface.draw(current.get()) && work.newPicture)
                stats_.frameDrawn(work.pts90k);
        }
    }
}

} // namespace hikplay
