#pragma once
// Encodes pictures as MPEG-4 Visual or H.264 video (no B-frames, no
// look-ahead) and muxes them into an MPEG transport stream in memory, one
// Chunk per picture.
//
// Timestamps: each picture's PTS (and DTS) is the wall-clock time at which it
// was encoded, CLOCK_REALTIME in 90 kHz units; the transport stream carries it
// modulo 2^33, as its 33-bit fields do. A viewer can measure latency as
// (now in 90 kHz units mod 2^33) - PTS of the picture it shows.
#include "common/FfmpegHandles.h"
#include "tools/video-server/Chunk.h"
#include "tools/video-server/StreamForm.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace videoserver {

class TsEncoder {
  public:
    using ChunkSink = std::function<void(ChunkPtr)>;

    // Throws std::runtime_error when FFmpeg refuses the set-up.
    TsEncoder(const StreamForm& form, ChunkSink sink);
    ~TsEncoder();
    TsEncoder(const TsEncoder&) = delete;
    TsEncoder& operator=(const TsEncoder&) = delete;

    // `picture` must be YUV420P of the form's size.
    void Encode(AVFrame* picture, int64_t realtimeUs, bool forceKey);

  private:
    void OpenCodec(const StreamForm& form);
    static int Collect(void* opaque, uint8_t* buf, int size);
    void DrainPackets();
    void Emit(bool key);

    ChunkSink sink_;
    ffmpeg::CodecContextPtr codec_;
    ffmpeg::AvioPtr io_;
    ffmpeg::OutputPtr mux_;
    ffmpeg::PacketPtr packet_;
    std::vector<uint8_t> collected_;
    std::array<int64_t, 64> stamps_{};
    int64_t frameIndex_ = 0;
    int64_t lastStamp_ = -1;
};

} // namespace videoserver
