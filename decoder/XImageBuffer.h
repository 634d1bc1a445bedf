#pragma once
// One picture-sized image on the X server's side of the drawing: shared
// memory (MIT-SHM) when the server offers it, a plain client image otherwise.
#include "decoder/XConnection.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstdint>

namespace hikplay {

class XImageBuffer {
  public:
    XImageBuffer(XConnection& connection, Visual* visual, int depth, int width, int height, bool tryShm);
    ~XImageBuffer();
    XImageBuffer(const XImageBuffer&) = delete;
    XImageBuffer& operator=(const XImageBuffer&) = delete;

    bool Valid() const { return image_ != nullptr && image_->data != nullptr; }
    bool Shared() const { return shared_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    uint8_t* Data() const { return reinterpret_cast<uint8_t*>(image_->data); }
    int Stride() const { return image_->bytes_per_line; }
    int BitsPerPixel() const { return image_->bits_per_pixel; }
    int ByteOrder() const { return image_->byte_order; }

    // Sends the image; the caller syncs before writing into it again.
    void Put(Drawable target, GC gc);

  private:
    bool CreateShared(Visual* visual, int depth);
    void CreatePlain(Visual* visual, int depth);

    XConnection& connection_;
    const int width_;
    const int height_;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
    bool shared_ = false;
};

} // namespace hikplay
