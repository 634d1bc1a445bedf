#pragma once
// Owning handles for the FFmpeg objects the server keeps: the decoder
// library's own, plus the one an encoder needs and a decoder does not.
#include "decoder/FfmpegHandles.h"

namespace videoserver {

using hikplay::AvioPtr;
using hikplay::CodecContextPtr;
using hikplay::FramePtr;
using hikplay::PacketPtr;

// An output context that avformat_alloc_output_context2 made.
struct OutputFree {
    void operator()(AVFormatContext* f) const { avformat_free_context(f); }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputFree>;

} // namespace videoserver
