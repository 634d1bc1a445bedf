#pragma once
// Owning handles for FFmpeg objects, shared by the decoder library, the video
// server and the tests that make or read streams.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace ffmpeg {

struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
// The buffer of a custom AVIOContext may have been replaced by libavformat, so
// it is freed through the context, not through the pointer first given.
struct AvioFree {
    void operator()(AVIOContext* io) const {
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
// Frees a context opened with avformat_open_input; one that failed to open was
// already freed by libavformat.
struct InputFree {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
// An output context that avformat_alloc_output_context2 made.
struct OutputFree {
    void operator()(AVFormatContext* f) const { avformat_free_context(f); }
};

using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;
using AvioPtr = std::unique_ptr<AVIOContext, AvioFree>;
using InputPtr = std::unique_ptr<AVFormatContext, InputFree>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputFree>;

} // namespace ffmpeg
