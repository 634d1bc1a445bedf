#pragma once
// The three flags through which the main thread, the receiver thread and the
// decoder library's feed thread coordinate live video. Each has one writer
// thread and is read by another without waiting.
#include <atomic>

namespace uMain {
// Written by the receiver thread around each append; read by FeedDecoder.
extern std::atomic<bool> StreamBusy;
// Written by the main thread at shutdown; read by the receiver every turn.
extern std::atomic<bool> StopReceiver;
// Written by PlayVideo/StopVideo on the main thread; read by the receiver every turn.
extern std::atomic<bool> VideoStopped;
} // namespace uMain
