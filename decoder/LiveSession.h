#pragma once
// One pass of demuxing and decoding over the live source buffer: probes the
// stream, decodes its video and hands every picture to the sink, until it is
// told to end or the data stops making sense and it has to start over.
#include "common/FfmpegHandles.h"
#include "decoder/PlayStatistics.h"
#include "decoder/SourceBuffer.h"
#include "decoder/StreamForm.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace hikplay {

class LiveSession {
  public:
    using ShouldEnd = std::function<bool()>;
    // Receives each decoded picture and its PTS in 90 kHz units (-1 if none);
    // it may take the frame's references (av_frame_move_ref).
    using FrameSink = std::function<void(AVFrame*, int64_t pts90k)>;

    LiveSession(SourceBuffer& source, PlayStatistics& stats, ShouldEnd shouldEnd, FrameSink sink);
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // Demuxes and decodes until this stream must end or be detected afresh;
    // the caller starts a new LiveSession either way.
    void Run();

  private:
    static int ReadPacket(void* opaque, uint8_t* buf, int size);
    // What the demuxer reads: the bytes the form was detected in, then the
    // source.
    static int ReadInput(void* opaque, uint8_t* buf, int size);
    static int Interrupted(void* opaque);
    // Takes bytes until the stream's form shows; false when it does not
    // within the probe limit, or the session must end.
    bool DetectForm();
    bool Open();
    bool NoPictureForTooLong() const;
    void DecodeLoop();

    SourceBuffer& source_;
    PlayStatistics& stats_;
    ShouldEnd shouldEnd_;
    FrameSink sink_;
    ffmpeg::AvioPtr io_;
    ffmpeg::InputPtr input_;
    ffmpeg::CodecContextPtr codec_;
    int videoIndex_ = -1;
    StreamForm form_ = StreamForm::Unknown;
    std::vector<uint8_t> detected_;
    std::size_t detectedAt_ = 0;
    // Data taken since the last picture, and when the first of it came
    // (moved on by the link's pauses since); when the latest came.
    uint64_t bytesSincePicture_ = 0;
    std::chrono::steady_clock::time_point firstByteSincePicture_{};
    std::chrono::steady_clock::time_point lastByteAt_{};
};

} // namespace hikplay
