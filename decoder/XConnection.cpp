#include "decoder/XConnection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

// Last: it defines min and max as macros.
#include <X11/Xlibint.h>
#include <X11/Xproto.h>
#undef min
#undef max

namespace hikplay {
namespace {

// Error counts of the connections the library has open, by display.
std::mutex errorMutex;
std::vector<std::pair<Display*, uint64_t>> errorCounts;

// Called by Xlib for every error on a connection that carries our extension
// record; returning nonzero keeps the error from the process-wide handler.
int CountError(Display* display, xError*, XExtCodes*, int* returnCode) {
    std::lock_guard lock(errorMutex);
    for (auto& [d, count] : errorCounts)
        if (d == display)
            ++count;
    *returnCode = 0;
    return 1;
}

uint64_t ErrorsOf(Display* display) {
    std::lock_guard lock(errorMutex);
    for (const auto& [d, count] : errorCounts)
        if (d == display)
            return count;
    return 0;
}

} // namespace

bool DisplayAvailable() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return false;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform == nullptr || std::strncmp(platform, "offscreen", 9) != 0;
}

XConnection::XConnection() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr)
        return;
    XExtCodes* codes = XAddExtension(display_);
    if (codes == nullptr) {
        XCloseDisplay(display_);
        display_ = nullptr;
        return;
    }
    {
        std::lock_guard lock(errorMutex);
        errorCounts.emplace_back(display_, 0);
    }
    XESetError(display_, codes->extension, &CountError);
}

XConnection::~XConnection() {
    if (display_ == nullptr)
        return;
    XSync(display_, False);
    {
        // Forgotten first, so that a later connection at the same address
        // never inherits this one's count; errors still arriving are dropped.
        std::lock_guard lock(errorMutex);
        errorCounts.erase(std::remove_if(errorCounts.begin(), errorCounts.end(),
                                         [this](const auto& entry) { return entry.first == display_; }),
                          errorCounts.end());
    }
    XCloseDisplay(display_);
}

bool XConnection::SyncClean() {
    XSync(display_, False);
    const uint64_t errors = ErrorsOf(display_);
    const bool clean = errors == seenErrors_;
    seenErrors_ = errors;
    return clean;
}

} // namespace hikplay
