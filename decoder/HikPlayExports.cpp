// The library's exported functions: argument checks and the port table. No
// exception leaves through the C interface; a failure is a zero result.
#include "contracts/HikPlayMpeg4.h"

#include "decoder/DecodePort.h"
#include "decoder/DisplaySinks.h"

#include <array>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cstring>
#include <memory>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

#define HIK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int PortCount = 16;
// The header we hand out and accept: the client's media header starts with
// this tag and is 46 bytes long.
constexpr int HeaderLength = 46;
constexpr unsigned char HeaderTag[4] = {'4', 'H', 'K', 'H'};
constexpr unsigned MinBufferSize = 64u * 1024;
constexpr unsigned MaxBufferSize = 64u * 1024 * 1024;

struct PortTable {
    std::mutex mutex;
    std::array<std::shared_ptr<hikplay::DecodePort>, PortCount> ports; // guarded by mutex
};

// Never destroyed: a stream still open at process exit must not have its
// threads joined by static destructors.
PortTable& Ports() {
    static auto* table = new PortTable;
    return *table;
}

bool ValidPort(int port) {
    return port >= 0 && port < PortCount;
}

// A copy, so that no table lock is held while the port works (the callback
// may re-enter the library).
std::shared_ptr<hikplay::DecodePort> PortAt(int port) {
    if (!ValidPort(port))
        return nullptr;
    PortTable& table = Ports();
    std::lock_guard lock(table.mutex);
    return table.ports[static_cast<std::size_t>(port)];
}

template <typename F> int Guarded(F&& body) {
    try {
        return body() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

} // namespace

HIK_EXPORT int Hik_PlayM4_InitDDraw(unsigned long) {
    // The host registers its window's display sink itself; nothing to
    // prepare ahead.
    return 1;
}

HIK_EXPORT int Hik_PlayM4_GetFileHeadLength(void) {
    return HeaderLength;
}

HIK_EXPORT int Hik_PlayM4_SetStreamOpenMode(int port, int mode) {
    // Only live streaming is offered; mode 0 names it.
    return ValidPort(port) && mode == 0 ? 1 : 0;
}

HIK_EXPORT int Hik_PlayM4_OpenStreamEx(int port, const unsigned char* header, unsigned headLen,
                                       unsigned bufferSize) {
    return Guarded([&] {
        if (!ValidPort(port) || header == nullptr || headLen < sizeof HeaderTag ||
            std::memcmp(header, HeaderTag, sizeof HeaderTag) != 0)
            return false;
        if (bufferSize < MinBufferSize || bufferSize > MaxBufferSize)
            return false;
        // Live data after a start or a gap always holds pictures the decoder
        // cannot use yet; the program writes no log, so neither does FFmpeg.
        static std::once_flag quiet;
        std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
        PortTable& table = Ports();
        std::lock_guard lock(table.mutex);
        auto& slot = table.ports[static_cast<std::size_t>(port)];
        if (slot)
            return false;
        slot = std::make_shared<hikplay::DecodePort>(port, bufferSize);
        return true;
    });
}

HIK_EXPORT int Hik_PlayM4_SetSourceBufCallBack(int port, unsigned threshold, HikSourceBufCallBack callback,
                                               void* user, void* reserved) {
    return Guarded([&] {
        auto p = PortAt(port);
        if (!p)
            return false;
        p->Source().SetCallBack(threshold, callback, user, reserved);
        p->Source().Wake();
        return true;
    });
}

HIK_EXPORT int Hik_PlayM4_Play(int port, unsigned long window) {
    return Guarded([&] {
        auto p = PortAt(port);
        if (!p)
            return false;
        p->Play(window);
        return true;
    });
}

HIK_EXPORT int Hik_PlayM4_InputVideoData(int port, const unsigned char* data, unsigned length) {
    return Guarded([&] {
        auto p = PortAt(port);
        if (!p)
            return false;
        if (length == 0)
            return true;
        return data != nullptr && p->Source().Put(data, length);
    });
}

HIK_EXPORT int Hik_PlayM4_ResetSourceBufFlag(int port) {
    return Guarded([&] {
        auto p = PortAt(port);
        if (!p)
            return false;
        p->Source().Arm();
        p->Source().Wake();
        return true;
    });
}

HIK_EXPORT int Hik_PlayM4_ResetSourceBuffer(int port) {
    return Guarded([&] {
        auto p = PortAt(port);
        if (!p)
            return false;
        p->ResetBuffer();
        return true;
    });
}

HIK_EXPORT int Hik_PlayM4_Stop(int port) {
    return Guarded([&] {
        auto p = PortAt(port);
        if (!p)
            return false;
        p->Stop();
        return true;
    });
}

HIK_EXPORT int Hik_PlayM4_CloseStreamEx(int port) {
    return Guarded([&] {
        if (!ValidPort(port))
            return false;
        std::shared_ptr<hikplay::DecodePort> p;
        {
            PortTable& table = Ports();
            std::lock_guard lock(table.mutex);
            auto& slot = table.ports[static_cast<std::size_t>(port)];
            // Closing joins the decode thread, which cannot join itself: a
            // close from inside the callback is refused.
            if (!slot || slot->OnDecodeThread())
                return false;
            p = std::move(slot);
        }
        p->Close();
        p.reset();
#if defined(__GLIBC__)
        // The stream's buffers (the source ring, the decoder's picture pool,
        // the demuxer's) are several megabytes freed here at once; glibc keeps
        // freed memory for reuse unless asked to give it back.
        malloc_trim(0);
#endif
        return true;
    });
}

HIK_EXPORT int Hik_PlayM4_SetDisplaySink(unsigned long window, const HikDisplaySink* sink) {
    return Guarded([&] { return hikplay::RegisterSink(window, sink); });
}

HIK_EXPORT int64_t Hik_PlayM4_ShowDue(unsigned long window, int* drawn) {
    bool shown = false;
    int64_t nextUs = -1;
    try {
        nextUs = hikplay::ShowDue(window, &shown);
    } catch (...) {
        // Nothing escapes into the host; it waits for the next picture.
        nextUs = -1;
    }
    if (drawn != nullptr)
        *drawn = shown ? 1 : 0;
    return nextUs;
}

HIK_EXPORT int Hik_PlayM4_GetStatistics(int port, HikPlayStatistics* out) {
    return Guarded([&] {
        auto p = PortAt(port);
        if (!p || out == nullptr)
            return false;
        *out = p->Statistics();
        return true;
    });
}
