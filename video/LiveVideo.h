#pragma once
// LiveVideo: the state of the one live stream, shared by the main thread
// (PlayVideo, StopVideo, the game window), the receiver thread and the decoder
// library's thread (FeedDecoder). The video pipeline owns it; each field below
// names the thread or the lock that owns it.
#include "video/StreamBuffer.h"

#include <atomic>
#include <string>
#include <vector>

namespace uMain {

class LiveVideo {
  public:
    // Publishes the object for FeedDecoder. Only one exists at a time; a
    // second one throws std::logic_error.
    LiveVideo();
    // Unpublishes the object, then sleeps until no feed is inside it any more.
    // The receiver must have ended before this runs.
    ~LiveVideo();
    LiveVideo(const LiveVideo&) = delete;
    LiveVideo& operator=(const LiveVideo&) = delete;

    // Decoder library's thread: one turn of the feed. Never waits and
    // allocates nothing.
    void Feed();

    // --- The following fields are accessed only by the main thread. The game
    // window sets them when it creates the pipeline; PlayVideo reads them.
    std::string ExePath;                 // the program directory with its trailing "/"
    int HeadLen = 0;                     // the decoder library's stream header length
    std::vector<std::string> ServerList; // item n serves channel n; item 0 none

    // --- The following fields are written only by the main thread; the other
    // threads read them without waiting.
    // Set at shutdown; the receiver looks at it every turn.
    std::atomic<bool> StopReceiver{false};
    // Set by StopVideo, cleared by PlayVideo; the receiver idles while it is
    // set. Video starts stopped, so the receiver idles until the first PlayVideo.
    std::atomic<bool> VideoStopped{true};
    // The decoder port of the stream; changed only while no stream is open.
    // Read by the feed and by the receiver.
    std::atomic<int> PlayPort{0};

    // --- Written only by the receiver thread, around each append, with
    // StreamLock held; read by the feed, which skips its turn while it is set.
    std::atomic<bool> StreamBusy{false};

    // --- The bytes, fill level and generation of StreamBuf are protected by
    // its StreamLock. The receiver appends, the feed takes, PlayVideo empties.
    StreamBuffer StreamBuf{StreamBusy};
};

} // namespace uMain

// The source-buffer callback registered with the decoder library. It reaches
// the LiveVideo through the one published pointer: the registration fixes the
// user value to 0, so the callback cannot be handed the object. The port is
// taken from PlayPort; all four arguments are ignored.
extern "C" void FeedDecoder(int port, unsigned remaining, void* user, void* reserved);
