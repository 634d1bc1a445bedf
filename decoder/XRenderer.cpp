#include "decoder/XRenderer.h"

#include "decoder/XConnection.h"
#include "decoder/XImageBuffer.h"

#include <X11/Xutil.h>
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

// The pixel layout of the images X expects for this visual; AV_PIX_FMT_NONE
// for a visual we do not draw on (palettes, unusual depths).
AVPixelFormat imageFormat(const XImageBuffer& image, const Visual* visual) {
    const bool lsb = image.byteOrder() == LSBFirst;
    if (image.bitsPerPixel() == 32 && visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 &&
        visual->blue_mask == 0xff)
        return lsb ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_0RGB;
    if (image.bitsPerPixel() == 32 && visual->red_mask == 0xff && visual->green_mask == 0xff00 &&
        visual->blue_mask == 0xff0000)
        return lsb ? AV_PIX_FMT_RGB0 : AV_PIX_FMT_0BGR;
    if (image.bitsPerPixel() == 16 && visual->red_mask == 0xf800 && visual->green_mask == 0x7e0 &&
        visual->blue_mask == 0x1f)
        return lsb ? AV_PIX_FMT_RGB565LE : AV_PIX_FMT_RGB565BE;
    return AV_PIX_FMT_NONE;
}

// Everything the render thread holds on the X server, released in order.
class ChildSurface {
  public:
    ChildSurface(XConnection& connection, Window parent) : connection_(connection), parent_(parent) {}
    ~ChildSurface() {
        image_.reset();
        Display* display = connection_.display();
        if (gc_ != nullptr)
            XFreeGC(display, gc_);
        if (child_ != 0 && !gone_)
            XDestroyWindow(display, child_);
        if (!gone_)
            XSelectInput(display, parent_, NoEventMask);
        connection_.syncClean();
    }
    ChildSurface(const ChildSurface&) = delete;
    ChildSurface& operator=(const ChildSurface&) = delete;

    bool create() {
        Display* display = connection_.display();
        connection_.syncClean();
        XWindowAttributes attrs{};
        // Without our error hook this would be a BadWindow for the toolkit's
        // handler if the window is already gone; with it, just a failed call.
        if (XGetWindowAttributes(display, parent_, &attrs) == 0 || !connection_.syncClean())
            return false;
        visual_ = attrs.visual;
        depth_ = attrs.depth;
        width_ = std::max(1, attrs.width);
        height_ = std::max(1, attrs.height);
        XSelectInput(display, parent_, StructureNotifyMask);
        XSetWindowAttributes set{};
        set.background_pixel = BlackPixel(display, DefaultScreen(display));
        set.border_pixel = 0;
        set.colormap = attrs.colormap;
        child_ = XCreateWindow(display, parent_, 0, 0, static_cast<unsigned>(width_),
                               static_cast<unsigned>(height_), 0, depth_, InputOutput, visual_,
                               CWBackPixel | CWBorderPixel | CWColormap, &set);
        XSelectInput(display, child_, ExposureMask | StructureNotifyMask);
        XMapWindow(display, child_);
        gc_ = XCreateGC(display, child_, 0, nullptr);
        if (!connection_.syncClean()) {
            gone_ = true;
            return false;
        }
        return true;
    }

    // Follows the parent's size and notices either window going away; true
    // when the picture must be drawn again.
    bool handleEvents() {
        Display* display = connection_.display();
        bool redraw = false;
        while (!gone_ && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ConfigureNotify && event.xconfigure.window == parent_) {
                if (event.xconfigure.width != width_ || event.xconfigure.height != height_) {
                    width_ = std::max(1, event.xconfigure.width);
                    height_ = std::max(1, event.xconfigure.height);
                    XResizeWindow(display, child_, static_cast<unsigned>(width_),
                                  static_cast<unsigned>(height_));
                    redraw = true;
                }
            } else if (event.type == DestroyNotify &&
                       (event.xdestroywindow.window == parent_ || event.xdestroywindow.window == child_)) {
                gone_ = true;
            } else if (event.type == Expose && event.xexpose.window == child_ && event.xexpose.count == 0) {
                redraw = true;
            }
        }
        return redraw;
    }

    bool gone() const { return gone_; }

    bool draw(const AVFrame* frame) {
        if (gone_)
            return false;
        if (!image_ || image_->width() != width_ || image_->height() != height_) {
            image_.reset();
            image_ = std::make_unique<XImageBuffer>(connection_, visual_, depth_, width_, height_, useShm_);
            if (!image_->valid()) {
                image_.reset();
                return false;
            }
            format_ = imageFormat(*image_, visual_);
        }
        if (format_ == AV_PIX_FMT_NONE)
            return false;
        // The scaler is built again only when a size or format changes. Our
        // own key is checked for free; sws_getCachedContext's check looks its
        // settings up by name and cost about 40 us a picture here.
        const ScalerKey key{frame->width, frame->height, frame->format, width_, height_, format_};
        if (!scaler_ || !(key == scalerKey_)) {
            scaler_.reset(sws_getContext(frame->width, frame->height,
                                         static_cast<AVPixelFormat>(frame->format), width_, height_, format_,
                                         SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
            scalerKey_ = key;
        }
        if (!scaler_)
            return false;
        uint8_t* planes[4] = {image_->data(), nullptr, nullptr, nullptr};
        int strides[4] = {image_->stride(), 0, 0, 0};
        sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
        image_->put(child_, gc_);
        // The sync also tells us the server is done reading the shared image.
        if (connection_.syncClean())
            return true;
        if (image_->shared()) {
            // Some servers accept the segment but fail to use it: go plain.
            useShm_ = false;
            image_.reset();
        } else {
            checkWindows();
        }
        return false;
    }

  private:
    void checkWindows() {
        XWindowAttributes attrs{};
        if (XGetWindowAttributes(connection_.display(), parent_, &attrs) == 0 || !connection_.syncClean())
            gone_ = true;
    }

    XConnection& connection_;
    const Window parent_;
    Window child_ = 0;
    GC gc_ = nullptr;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    int width_ = 1;
    int height_ = 1;
    bool gone_ = false;
    bool useShm_ = true;
    AVPixelFormat format_ = AV_PIX_FMT_NONE;
    std::unique_ptr<XImageBuffer> image_;
    struct ScalerKey {
        int srcWidth, srcHeight, srcFormat, dstWidth, dstHeight, dstFormat;
        bool operator==(const ScalerKey&) const = default;
    };
    SwsPtr scaler_;
    ScalerKey scalerKey_{};
};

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
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void XRenderer::wakeThread() {
    const uint64_t one = 1;
    // A full counter already means "wake up"; nothing else can fail here.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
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
        [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &stale, sizeof stale);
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

bool XRenderer::waitForWork(int xfd, FramePtr& current, int64_t& pts, bool& newPicture) {
    newPicture = false;
    for (;;) {
        int timeoutMs = -1;
        {
            std::lock_guard lock(mutex_);
            if (stopRequested_)
                return false;
            if (!queue_.empty()) {
                const int64_t now = steadyMicroseconds();
                while (queue_.size() > 1 && clock_.dueUs(queue_.at(1).timelineUs) <= now &&
                       now - clock_.dueUs(queue_.front().timelineUs) > kHopelesslyLateUs)
                    queue_.dropFront();
                const int64_t due = clock_.dueUs(queue_.front().timelineUs);
                if (due <= now) {
                    pts = queue_.front().pts90k;
                    queue_.popInto(staging_.get());
                    newPicture = keepCopy(staging_.get(), current.get());
                    av_frame_unref(staging_.get());
                    return true;
                }
                // Rounded up: waking a little early would only spin.
                timeoutMs = static_cast<int>(std::min<int64_t>((due - now + 999) / 1000, 1000));
            }
        }
        if (wakeFd_ < 0 && (timeoutMs < 0 || timeoutMs > 20))
            timeoutMs = 20; // no descriptor to be woken by: look often instead
        pollfd fds[2] = {{xfd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR)
            return true; // cannot wait: look at the window and go round
        if ((fds[1].revents & POLLIN) != 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            return true;
    }
}

void XRenderer::run(unsigned long parent) {
    auto refuse = [this] {
        std::lock_guard lock(mutex_);
        accepting_ = false;
        queue_.clear();
    };
    XConnection connection;
    FramePtr current(av_frame_alloc());
    if (!connection.valid() || !current) {
        refuse();
        return;
    }
    ChildSurface surface(connection, static_cast<Window>(parent));
    if (!surface.create()) {
        refuse();
        return;
    }
    int64_t pts = -1;
    bool newPicture = false;
    Display* display = connection.display();
    // Events the last request already read sit in Xlib's queue, where the
    // connection's descriptor does not show them: handle those before sleeping.
    auto waitOrQueued = [&] {
        if (XQLength(display) > 0) {
            newPicture = false;
            return true;
        }
        XFlush(display);
        return waitForWork(ConnectionNumber(display), current, pts, newPicture);
    };
    while (waitOrQueued()) {
        const bool redraw = surface.handleEvents();
        if (surface.gone()) {
            refuse();
            return;
        }
        if ((newPicture || redraw) && current->data[0] != nullptr) {
            if (surface.draw(current.get()) && newPicture)
                stats_.frameDrawn(pts);
        }
    }
}

} // namespace hikplay
