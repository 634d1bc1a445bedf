#pragma once
// The video decoder library's functions, as the client imports them.
// A window handle is the host toolkit's id of the window that shows the
// pictures; the library never takes it for a pointer or a platform object, it
// only looks up the display sink the host registered under it. 0, or a handle
// without a sink, means "no window" (decode without drawing).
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
    int64_t lastDrawnBehindUs; // how far it was behind the table when drawn (see EndPicture)
};

// Where the pictures of a window go: the host owns the surface, the memory
// and the clock that paces the pictures; the library fills the buffers. The
// host shows each picture from its own thread, when the library says one is
// due: PictureDue asks it to call Hik_PlayM4_ShowDue after a delay, and
// ShowDue calls BeginPicture and EndPicture on the host's thread, then says
// when to call again. Pictures are thus paced by the wake-up of the host's
// thread that shows them, not by a thread of the library's besides.
// Unregister (SetDisplaySink with a null sink) waits for a picture under way,
// so the context is never used afterwards.
struct HikDisplaySink {
    void* context;
    // A buffer for the next picture, of the size the window shows in device
    // pixels: 32-bit words 0xffRRGGBB in the machine's byte order, `stride`
    // bytes a row. Null when nothing can be shown now (the picture is skipped).
    unsigned char* (*BeginPicture)(void* context, int* width, int* height, int* stride);
    // The buffer holds a complete picture (drawn nonzero) or is given back
    // unused (drawn 0). `behindUs`: how much later than the stream's steady
    // pace the picture is shown, as its own timestamps tell against the
    // moments the library gave them since the stream began (0 in steady
    // play, however late the stream's delay and its jitter make every
    // picture): how far it is behind the table beyond steady play.
    void (*EndPicture)(void* context, int drawn, int64_t behindUs);
    // Drawing into the window stopped; the host shows its own face again.
    // Runs on the thread that stops the port.
    void (*Clear)(void* context);
    // A picture is due in `delayUs` microseconds (0: now): the host calls
    // Hik_PlayM4_ShowDue for the window then, from its own thread, replacing
    // any later call it had planned. Runs on any of the library's threads and
    // must not call the library.
    void (*PictureDue)(void* context, int64_t delayUs);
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

// Registers (or with null, unregisters) the sink of a window. A Play that
// names the window draws through it; a sink registered later is used from the
// next Play on.
int Hik_PlayM4_SetDisplaySink(unsigned long window, const HikDisplaySink* sink);

// The host's thread, when a PictureDue delay or the last ShowDue's answer has
// passed: shows the picture due now through the window's sink (*drawn set
// nonzero when one was drawn) and returns in how many microseconds to call
// again, or -1 to wait for the next PictureDue.
int64_t Hik_PlayM4_ShowDue(unsigned long window, int* drawn);

// Not used by the client itself.
int Hik_PlayM4_GetStatistics(int port, HikPlayStatistics* out);

} // extern "C"
