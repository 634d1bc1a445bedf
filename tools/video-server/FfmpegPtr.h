#pragma once
// Owning handles for the FFmpeg objects the server keeps.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>

namespace videoserver {

struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
// libavformat may replace the buffer of a custom AVIOContext, so it is freed
// through the context.
struct AvioFree {
    void operator()(AVIOContext* io) const {
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct OutputFree {
    void operator()(AVFormatContext* f) const { avformat_free_context(f); }
};

using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using AvioPtr = std::unique_ptr<AVIOContext, AvioFree>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputFree>;

} // namespace videoserver
