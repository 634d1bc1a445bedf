#pragma once
// Our own connection to the X server, used by one render thread only. Errors
// that its requests cause are counted here instead of reaching the
// process-wide Xlib error handler, which belongs to the program's toolkit (and
// which, left at Xlib's default, ends the process).
#include <X11/Xlib.h>

#include <cstdint>

namespace hikplay {

class XConnection {
  public:
    // Opens the display named by DISPLAY; Valid() tells whether that worked.
    XConnection();
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool Valid() const { return display_ != nullptr; }
    ::Display* Display() const { return display_; }

    // Waits for the server to handle every request sent so far; false if any
    // of them failed since the last call.
    bool SyncClean();

  private:
    ::Display* display_ = nullptr;
    uint64_t seenErrors_ = 0;
};

// False when there is no X display to draw on: DISPLAY unset, or the program
// runs Qt's offscreen platform.
bool DisplayAvailable();

} // namespace hikplay
