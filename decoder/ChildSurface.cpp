#include "decoder/ChildSurface.h"

#include <X11/Xutil.h>

#include <algorithm>

namespace hikplay {
namespace {

// The pixel layout of the images X expects for this visual; AV_PIX_FMT_NONE
// for a visual we do not draw on (palettes, unusual depths).
AVPixelFormat ImageFormat(const XImageBuffer& image, const Visual* visual) {
    const bool lsb = image.ByteOrder() == LSBFirst;
    if (image.BitsPerPixel() == 32 && visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 &&
        visual->blue_mask == 0xff)
        return lsb ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_0RGB;
    if (image.BitsPerPixel() == 32 && visual->red_mask == 0xff && visual->green_mask == 0xff00 &&
        visual->blue_mask == 0xff0000)
        return lsb ? AV_PIX_FMT_RGB0 : AV_PIX_FMT_0BGR;
    if (image.BitsPerPixel() == 16 && visual->red_mask == 0xf800 && visual->green_mask == 0x7e0 &&
        visual->blue_mask == 0x1f)
        return lsb ? AV_PIX_FMT_RGB565LE : AV_PIX_FMT_RGB565BE;
    return AV_PIX_FMT_NONE;
}

} // namespace

ChildSurface::~ChildSurface() {
    image_.reset();
    Display* display = connection_.Display();
    if (gc_ != nullptr)
        XFreeGC(display, gc_);
    if (child_ != 0 && !gone_)
        XDestroyWindow(display, child_);
    if (!gone_)
        XSelectInput(display, parent_, NoEventMask);
    connection_.SyncClean();
}

bool ChildSurface::Create() {
    Display* display = connection_.Display();
    connection_.SyncClean();
    XWindowAttributes attrs{};
    // Without our error hook this would be a BadWindow for the toolkit's
    // handler if the window is already gone; with it, just a failed call.
    if (XGetWindowAttributes(display, parent_, &attrs) == 0 || !connection_.SyncClean())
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
    child_ =
        XCreateWindow(display, parent_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                      0, depth_, InputOutput, visual_, CWBackPixel | CWBorderPixel | CWColormap, &set);
    XSelectInput(display, child_, ExposureMask | StructureNotifyMask);
    XMapWindow(display, child_);
    gc_ = XCreateGC(display, child_, 0, nullptr);
    if (!connection_.SyncClean()) {
        gone_ = true;
        return false;
    }
    return true;
}

bool ChildSurface::HandleEvents() {
    Display* display = connection_.Display();
    bool redraw = false;
    while (!gone_ && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ConfigureNotify && event.xconfigure.window == parent_) {
            if (event.xconfigure.width != width_ || event.xconfigure.height != height_) {
                width_ = std::max(1, event.xconfigure.width);
                height_ = std::max(1, event.xconfigure.height);
                XResizeWindow(display, child_, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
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

bool ChildSurface::Draw(const AVFrame* frame) {
    if (gone_)
        return false;
    if (!image_ || image_->Width() != width_ || image_->Height() != height_) {
        image_.reset();
        image_ = std::make_unique<XImageBuffer>(connection_, visual_, depth_, width_, height_, useShm_);
        if (!image_->Valid()) {
            image_.reset();
            return false;
        }
        format_ = ImageFormat(*image_, visual_);
    }
    if (format_ == AV_PIX_FMT_NONE)
        return false;
    // The scaler is built again only when a size or format changes. Our
    // own key is checked for free; sws_getCachedContext's check looks its
    // settings up by name and cost about 40 us a picture here.
    const ScalerKey key{frame->width, frame->height, frame->format, width_, height_, format_};
    if (!scaler_ || !(key == scalerKey_)) {
        scaler_.reset(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                     width_, height_, format_, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
        scalerKey_ = key;
    }
    if (!scaler_)
        return false;
    uint8_t* planes[4] = {image_->Data(), nullptr, nullptr, nullptr};
    int strides[4] = {image_->Stride(), 0, 0, 0};
    sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
    image_->Put(child_, gc_);
    // The sync also tells us the server is done reading the shared image.
    if (connection_.SyncClean())
        return true;
    if (image_->Shared()) {
        // Some servers accept the segment but fail to use it: go plain.
        useShm_ = false;
        image_.reset();
    } else {
        CheckWindows();
    }
    return false;
}

void ChildSurface::CheckWindows() {
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(connection_.Display(), parent_, &attrs) == 0 || !connection_.SyncClean())
        gone_ = true;
}

} // namespace hikplay
