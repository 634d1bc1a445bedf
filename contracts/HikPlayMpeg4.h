#pragma once
// The video decoder library's functions, as the client imports them.
// Window handles are X11 window ids; 0 means "no window" (decode without drawing).
// Every function but GetFileHeadLength returns nonzero for success.
#include <cstdint>

extern "C" {

// Called by the library on its own thread, with none of its locks held, when
// the unread bytes in its source buffer fall below the threshold and the
// callback is armed. Each call disarms it; ResetSourceBufFlag re-arms it.
typedef void (*HikSourceBufCallBack)(int port, unsigned remaining, void* user, void* reserved);

// Counters for tests and benchmarks.
struct HikPlayStatistics {
    uint64_t framesDecoded;
    uint64_t framesDrawn;
    uint64_t bytesTaken; // bytes accepted by InputVideoData since the stream opened
    uint64_t decodeErrors;
    int64_t lastDrawnPts90k;      // PTS (90 kHz) of the newest picture drawn, -1 if none
    int64_t lastDrawnRealtimeUs;  // CLOCK_REALTIME, microseconds, when it was drawn; 0 if none
    int64_t firstDrawnRealtimeUs; // when the first picture of this stream was drawn; 0 if none
    uint32_t width;               // size of the newest decoded picture
    uint32_t height;
};

int Hik_PlayM4_InitDDraw(unsigned long window);
int Hik_PlayM4_GetFileHeadLength(void);
int Hik_PlayM4_SetStreamOpenMode(int port, int mode);
int Hik_PlayM4_OpenStreamEx(int port, const unsigned char* header, unsigned headLen, unsigned bufferSize);
int Hik_PlayM4_SetSourceBufCallBack(int port, unsigned threshold, HikSourceBufCallBack callback, void* user,
                                    void* reserved);
int Hik_PlayM4_Play(int port, unsigned long window);
int Hik_PlayM4_InputVideoData(int port, const unsigned char* data, unsigned length);
int Hik_PlayM4_ResetSourceBufFlag(int port);
int Hik_PlayM4_ResetSourceBuffer(int port);
int Hik_PlayM4_Stop(int port);
int Hik_PlayM4_CloseStreamEx(int port);

// Not used by the client itself.
int Hik_PlayM4_GetStatistics(int port, HikPlayStatistics* out);

} // extern "C"
