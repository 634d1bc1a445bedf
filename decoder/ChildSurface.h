#pragma once
// The render thread's own X window inside the caller's window, and everything
// drawn into it: the window follows its parent's size, pictures are scaled to
// fill it, and either window going away is noticed. Everything it holds on the
// X server is released in order when it goes.
#include "common/FfmpegHandles.h"
#include "decoder/XConnection.h"
#include "decoder/XImageBuffer.h"

#include <X11/Xlib.h>

#include <memory>

namespace hikplay {

class ChildSurface {
  public:
    ChildSurface(XConnection& connection, Window parent) : connection_(connection), parent_(parent) {}
    ~ChildSurface();
    ChildSurface(const ChildSurface&) = delete;
    ChildSurface& operator=(const ChildSurface&) = delete;

    // Makes the child window; false when the parent is already gone or the
    // server refuses.
    bool Create();

    // Follows the parent's size and notices either window going away; true
    // when the picture must be drawn again.
    bool HandleEvents();

    // The parent or the child went away: nothing more can be drawn.
    bool Gone() const { return gone_; }

    // Scales the picture to the window and shows it; false when it could not.
    bool Draw(const AVFrame* frame);

  private:
    // Marks the surface gone when the parent no longer exists.
    void CheckWindows();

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
    ffmpeg::SwsPtr scaler_;
    ScalerKey scalerKey_{};
};

} // namespace hikplay
