#pragma once
// A recording stand-in for the decoder library: every Hik_PlayM4_* call is
// kept with its arguments (and the bytes it was handed), and the results that
// the client looks at can be chosen. Thread-safe; the callback registered by
// SetSourceBufCallBack can be driven as the library's own thread would.
#include "contracts/HikPlayMpeg4.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fakehik {

enum class Fn {
    InitDDraw,
    GetFileHeadLength,
    SetStreamOpenMode,
    OpenStreamEx,
    SetSourceBufCallBack,
    Play,
    InputVideoData,
    ResetSourceBufFlag,
    ResetSourceBuffer,
    Stop,
    CloseStreamEx,
    GetStatistics,
};
const char* Name(Fn fn);

struct Call {
    Fn fn{};
    int port = 0;
    unsigned long window = 0;  // InitDDraw, Play
    int mode = 0;              // SetStreamOpenMode
    unsigned length = 0;       // OpenStreamEx header length, InputVideoData length
    unsigned bufferSize = 0;   // OpenStreamEx
    unsigned threshold = 0;    // SetSourceBufCallBack
    std::vector<uint8_t> data; // OpenStreamEx header, InputVideoData bytes
    HikSourceBufCallBack callback = nullptr;
    void* user = nullptr;
    bool reservedIsZero = false; // SetSourceBufCallBack: pointer to a 32-bit zero
    int result = 0;
};

// Forgets every call and restores the default results: header length 46,
// OpenStreamEx and InputVideoData succeed, nothing open, no callback.
void Reset();
void SetHeadLength(int length);
void SetOpenStreamResult(bool accept);
void SetInputVideoDataResult(bool accept);
// When off, InputVideoData and ResetSourceBufFlag calls are counted and their
// accepted bytes kept, but not listed in Calls() (long streams).
void SetRecordFeedCalls(bool record);
// Runs at the start of every InputVideoData call, with none of the fake's
// locks held: lets a test keep a feed inside the library. Reset removes it.
void SetInputVideoDataHook(std::function<void()> hook);

std::vector<Call> Calls();
// Calls() without InputVideoData and ResetSourceBufFlag, as names: the
// control sequence of opening and closing streams.
std::vector<std::string> ControlSequence();
int Count(Fn fn);
// Everything InputVideoData accepted, in order.
std::vector<uint8_t> TakenBytes();
bool StreamOpen();
HikSourceBufCallBack RegisteredCallback();
// Calls the registered callback once, as the library's thread does when its
// input runs low. Returns false when no callback is registered.
bool PullOnce();

} // namespace fakehik
