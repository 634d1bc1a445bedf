#include "decoder/LiveSession.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>

namespace hikplay {
namespace {

constexpr int IoBufferSize = 32 * 1024;
// Live data: decide on little data so that the first picture is not held back.
constexpr int64_t ProbeSize = 32 * 1024;
constexpr int FormatProbeSize = 64 * 1024;
constexpr int64_t AnalyzeDurationUs = 200 * 1000;
// A session that has turned this much data into no picture has taken the
// stream for something it is not: junk at its start made the probe settle on
// another form, or the server changed the form under way. Starting over
// detects the form again from the newest bytes. Both limits must be passed.
// The time is two key intervals of the live encoders (a key picture every
// second): a sound stream joined anywhere shows a picture within that, even
// when it first has to wait for the tables and so misses one key picture;
// one interval would restart such a stream just before its key picture, and
// again a second later. The bytes keep a stream that is merely slow, taking
// long to bring little, from being restarted at all: 64 KiB is under half a
// second at the receiver's top rate of 144000 bytes a second, and about a
// second of a typical 400 kbit/s channel.
constexpr uint64_t BytesWithoutPictureLimit = 64u * 1024;
constexpr auto TimeWithoutPictureLimit = std::chrono::seconds(2);
// A wait for data longer than this is the link pausing (a stall), not time
// the stream spent bringing data that makes no picture: it is left out of
// the time above. Otherwise a stall inside a large key picture would start
// the session over on the rest of it, and every picture predicted from it
// would be lost with it.
constexpr auto PauseInData = std::chrono::milliseconds(250);
constexpr int ReadErrorLimit = 200;
// Everything that must end the wait (data, a stop, a reset, the callback being
// armed) wakes it; the timeout is only a safety net, so it may be long and the
// thread stays asleep between the receiver's chunks.
constexpr auto ReadWait = std::chrono::milliseconds(250);

bool AcceptedFormat(const AVInputFormat* format) {
    if (format == nullptr)
        return false;
    const std::string_view name = format->name;
    return name == "mpegts" || name == "mpeg";
}

// The two demuxers and two decoders the library ever runs. FFmpeg checks the
// lists itself as well: while reading the stream's tables it would open a
// decoder for every stream they declare (audio, other video).
constexpr char FormatWhitelist[] = "mpegts,mpeg";
constexpr char CodecWhitelist[] = "h264,mpeg4";

// Nothing in a live stream may make the demuxer open another file or address.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

bool AcceptedCodec(AVCodecID id) {
    return id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_MPEG4;
}

int FindVideo(AVFormatContext* input) {
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters* par = input->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && AcceptedCodec(par->codec_id))
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace

LiveSession::LiveSession(SourceBuffer& source, PlayStatistics& stats, ShouldEnd shouldEnd, FrameSink sink)
    : source_(source), stats_(stats), shouldEnd_(std::move(shouldEnd)), sink_(std::move(sink)) {}

int LiveSession::ReadInput(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<LiveSession*>(opaque);
    if (self->detectedAt_ < self->detected_.size()) {
        const std::size_t n =
            std::min(static_cast<std::size_t>(size), self->detected_.size() - self->detectedAt_);
        std::memcpy(buf, self->detected_.data() + self->detectedAt_, n);
        self->detectedAt_ += n;
        return static_cast<int>(n);
    }
    return ReadPacket(opaque, buf, size);
}

bool LiveSession::DetectForm() {
    detected_.clear();
    detectedAt_ = 0;
    uint8_t chunk[4096];
    while (detected_.size() < static_cast<std::size_t>(FormatProbeSize)) {
        const int n = ReadPacket(this, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        detected_.insert(detected_.end(), chunk, chunk + n);
        const DetectedForm found = DetectStreamForm(detected_.data(), detected_.size());
        if (found.form != StreamForm::Unknown) {
            form_ = found.form;
            detectedAt_ = found.offset;
            return true;
        }
    }
    return false;
}

// Never reports end of file while the stream is open: live data only pauses.
int LiveSession::ReadPacket(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<LiveSession*>(opaque);
    for (;;) {
        if (self->shouldEnd_())
            return AVERROR_EXIT;
        // Checked before taking more, so the bytes that follow are left for
        // the next demuxer to probe.
        if (self->NoPictureForTooLong())
            return AVERROR_EXIT;
        self->source_.ServiceCallBack();
        const std::size_t n = self->source_.Take(buf, static_cast<std::size_t>(size));
        if (n > 0) {
            const auto now = std::chrono::steady_clock::now();
            if (self->bytesSincePicture_ == 0)
                self->firstByteSincePicture_ = now;
            else if (now - self->lastByteAt_ > PauseInData)
                self->firstByteSincePicture_ += now - self->lastByteAt_;
            self->lastByteAt_ = now;
            self->bytesSincePicture_ += n;
            return static_cast<int>(n);
        }
        self->source_.WaitForData(ReadWait);
    }
}

bool LiveSession::NoPictureForTooLong() const {
    return bytesSincePicture_ >= BytesWithoutPictureLimit &&
           std::chrono::steady_clock::now() - firstByteSincePicture_ >= TimeWithoutPictureLimit;
}

int LiveSession::Interrupted(void* opaque) {
    return static_cast<LiveSession*>(opaque)->shouldEnd_() ? 1 : 0;
}

bool LiveSession::Open() {
    if (!DetectForm())
        return false;
    const AVInputFormat* format = av_find_input_format(form_ == StreamForm::Transport ? "mpegts" : "mpeg");
    if (format == nullptr)
        return false;
    auto* buffer = static_cast<unsigned char*>(av_malloc(IoBufferSize));
    if (buffer == nullptr)
        return false;
    io_.reset(avio_alloc_context(buffer, IoBufferSize, 0, this, &LiveSession::ReadInput, nullptr, nullptr));
    if (!io_) {
        av_free(buffer);
        return false;
    }
    io_->seekable = 0;

    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr)
        return false;
    raw->pb = io_.get();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_NOBUFFER;
    raw->probesize = ProbeSize;
    raw->max_analyze_duration = AnalyzeDurationUs;
    raw->interrupt_callback = AVIOInterruptCB{&LiveSession::Interrupted, this};
    raw->io_open = &RefuseOpen;
    raw->format_whitelist = av_strdup(FormatWhitelist);
    raw->codec_whitelist = av_strdup(CodecWhitelist);
    if (raw->format_whitelist == nullptr || raw->codec_whitelist == nullptr) {
        avformat_free_context(raw);
        return false;
    }
    // The form is given: no other demuxer looks at the bytes.
    if (avformat_open_input(&raw, nullptr, format, nullptr) < 0)
        return false; // libavformat freed the context
    input_.reset(raw);
    if (!AcceptedFormat(input_->iformat))
        return false;
    if (std::string_view(input_->iformat->name) == "mpegts") {
        // A transport stream from a live encoder carries one picture per PES
        // packet. The frame parser would hold each picture back until the next
        // one starts, a whole frame period of delay on every picture; the PES
        // packet as demuxed is already the picture. A program stream may split
        // a large picture over several packets, so it keeps its parser.
        input_->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
    }

    videoIndex_ = FindVideo(input_.get());
    if (videoIndex_ < 0) {
        // The program tables did not name the video yet (a program stream has
        // none); look at the packets. They must be kept for decoding: without
        // buffering they would be thrown away after the look, and with them
        // the first key picture, leaving the next second of pictures without
        // the picture they are predicted from.
        input_->flags &= ~AVFMT_FLAG_NOBUFFER;
        if (avformat_find_stream_info(input_.get(), nullptr) < 0)
            return false;
        videoIndex_ = FindVideo(input_.get());
        if (videoIndex_ < 0)
            return false;
    }

    const AVCodecParameters* par = input_->streams[videoIndex_]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (decoder == nullptr)
        return false;
    codec_.reset(avcodec_alloc_context3(decoder));
    if (!codec_ || avcodec_parameters_to_context(codec_.get(), par) < 0)
        return false;
    codec_->thread_count = 1;
    codec_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    codec_->pkt_timebase = input_->streams[videoIndex_]->time_base;
    return avcodec_open2(codec_.get(), decoder, nullptr) >= 0;
}

void LiveSession::Run() {
    bytesSincePicture_ = 0;
    if (Open())
        DecodeLoop();
}

void LiveSession::DecodeLoop() {
    ffmpeg::PacketPtr packet(av_packet_alloc());
    ffmpeg::FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return;
    const AVRational timeBase = input_->streams[videoIndex_]->time_base;
    int readErrors = 0;
    for (;;) {
        const int r = av_read_frame(input_.get(), packet.get());
        if (shouldEnd_())
            return;
        if (r < 0) {
            if (r == AVERROR_EOF || r == AVERROR_EXIT || ++readErrors > ReadErrorLimit)
                return;
            continue;
        }
        readErrors = 0;
        if (packet->stream_index != videoIndex_) {
            // Any other stream is dropped in the demuxer from now on.
            if (packet->stream_index >= 0 && static_cast<unsigned>(packet->stream_index) < input_->nb_streams)
                input_->streams[packet->stream_index]->discard = AVDISCARD_ALL;
            av_packet_unref(packet.get());
            continue;
        }
        const int sent = avcodec_send_packet(codec_.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent < 0 && sent != AVERROR(EAGAIN))
            stats_.DecodeError();
        while (avcodec_receive_frame(codec_.get(), frame.get()) >= 0) {
            if ((frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame->decode_error_flags != 0) {
                stats_.DecodeError();
            } else {
                bytesSincePicture_ = 0;
                stats_.FrameDecoded(frame->width, frame->height);
                const int64_t ts = frame->best_effort_timestamp;
                const int64_t pts90k =
                    ts == AV_NOPTS_VALUE ? -1 : av_rescale_q(ts, timeBase, AVRational{1, 90000});
                sink_(frame.get(), pts90k);
            }
            av_frame_unref(frame.get());
        }
    }
}

} // namespace hikplay
