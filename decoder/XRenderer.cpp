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
constexpr int64_t HopelesslyLateUs = 80000;

int64_t SteadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The render thread draws (and redraws on exposure) from a copy in buffers of
// its own, reused while the picture size stays; the decoder's buffer goes back
// to it under the renderer's lock.
bool KeepCopy(const AVFrame* from, AVFrame* to) {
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
    Stop();
}

void XRenderer::WakeThread() {
    const uint64_t one = 1;
    // A full counter already means "wake up"; nothing else can fail here.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_.Get(), &one, sizeof one);
}

void XRenderer::Start(unsigned long window) {
    Stop();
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
        Run(window);
    });
}

void XRenderer::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
        accepting_ = false;
        queue_.Clear();
    }
    WakeThread();
    if (thread_.joinable())
        thread_.join();
}

void XRenderer::Submit(AVFrame* frame, int64_t pts90k) {
    {
        std::lock_guard lock(mutex_);
        if (!accepting_ || !queue_.Valid() || !staging_)
            return;
        const PresentClock::Placement placement = clock_.Place(pts90k, SteadyMicroseconds());
        queue_.Push(frame, pts90k, placement.timelineUs);
    }
    WakeThread();
}

void XRenderer::DropQueued() {
    std::lock_guard lock(mutex_);
    queue_.Clear();
}

void XRenderer::RestartClock() {
    std::lock_guard lock(mutex_);
    clock_.Restart();
}

std::optional<XRenderer::Work> XRenderer::WaitForWork(int xfd, AVFrame* current) {
    for (;;) {
        int timeoutMs = -1;
        {
            std::lock_guard lock(mutex_);
            if (stopRequested_)
                return std::nullopt;
            if (!queue_.Empty()) {
                const int64_t now = SteadyMicroseconds();
                while (queue_.Size() > 1 && clock_.DueUs(queue_.At(1).timelineUs) <= now &&
                       now - clock_.DueUs(queue_.Front().timelineUs) > HopelesslyLateUs)
                    queue_.DropFront();
                const int64_t due = clock_.DueUs(queue_.Front().timelineUs);
                if (due <= now) {
                    Work work;
                    work.pts90k = queue_.Front().pts90k;
                    queue_.PopInto(staging_.get());
                    work.newPicture = KeepCopy(staging_.get(), current);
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

void XRenderer::Run(unsigned long parent) {
    auto refuse = [this] {
        std::lock_guard lock(mutex_);
        accepting_ = false;
        queue_.Clear();
    };
    XConnection connection;
    ffmpeg::FramePtr current(av_frame_alloc());
    if (!connection.Valid() || !current) {
        refuse();
        return;
    }
    ChildSurface surface(connection, static_cast<Window>(parent));
    if (!surface.Create()) {
        refuse();
        return;
    }
    Display* display = connection.Display();
    for (;;) {
        Work work;
        // Events the last request already read sit in Xlib's queue, where the
        // connection's descriptor does not show them: handle those before sleeping.
        if (XQLength(display) == 0) {
            XFlush(display);
            const std::optional<Work> next = WaitForWork(ConnectionNumber(display), current.get());
            if (!next)
                return;
            work = *next;
        }
        const bool redraw = surface.HandleEvents();
        if (surface.Gone()) {
            refuse();
            return;
        }
        if ((work.newPicture || redraw) && current->data[0] != nullptr) {
            if (surface.Draw(current.get()) && work.newPicture)
                stats_.FrameDrawn(work.pts90k);
        }
    }
}

} // namespace hikplay
