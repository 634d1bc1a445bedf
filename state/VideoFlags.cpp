#include "state/VideoFlags.h"

namespace uMain {
std::atomic<bool> StreamBusy{false};
std::atomic<bool> StopReceiver{false};
// Video starts stopped, so the receiver idles until the first PlayVideo.
std::atomic<bool> VideoStopped{true};
} // namespace uMain
