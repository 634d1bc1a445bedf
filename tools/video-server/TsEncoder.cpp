#include "tools/video-server/TsEncoder.h"

#include "tools/video-server/ChannelLook.h"

#include <stdexcept>

extern "C" {
#include <libavutil/opt.h>
}

namespace videoserver {
namespace {

// Whole transport packets, so that a flush never splits one.
constexpr int IoBufferSize = 188 * 64;

void Check(int result, const char* what) {
    if (result < 0)
        throw std::runtime_error(what);
}

} // namespace

TsEncoder::TsEncoder(const StreamForm& form, ChunkSink sink)
    : sink_(std::move(sink)), packet_(av_packet_alloc()) {
    if (!packet_)
        throw std::runtime_error("packet");
    OpenCodec(form);

    auto* buffer = static_cast<unsigned char*>(av_malloc(IoBufferSize));
    if (buffer == nullptr)
        throw std::runtime_error("io buffer");
    io_.reset(avio_alloc_context(buffer, IoBufferSize, 1, this, nullptr, &TsEncoder::Collect, nullptr));
    if (!io_) {
        av_free(buffer);
        throw std::runtime_error("io context");
    }
    AVFormatContext* raw = nullptr;
    Check(avformat_alloc_output_context2(&raw, nullptr, "mpegts", nullptr), "muxer");
    mux_.reset(raw);
    mux_->pb = io_.get();
    mux_->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_FLUSH_PACKETS;
    mux_->max_delay = 0; // no extra PTS offset: PTS stays the encode time
    AVStream* stream = avformat_new_stream(mux_.get(), nullptr);
    if (stream == nullptr)
        throw std::runtime_error("stream");
    Check(avcodec_parameters_from_context(stream->codecpar, codec_.get()), "stream parameters");
    stream->time_base = AVRational{1, 90000};
    AVDictionary* options = nullptr;
    // With the PES length written, a demuxer can hand a picture on as soon as
    // its last byte arrives instead of waiting for the next one.
    av_dict_set(&options, "omit_video_pes_length", "0", 0);
    const int written = avformat_write_header(mux_.get(), &options);
    av_dict_free(&options);
    Check(written, "write header");
    avio_flush(io_.get());
    Emit(false);
}

TsEncoder::~TsEncoder() = default;

void TsEncoder::OpenCodec(const StreamForm& form) {
    const bool h264 = form.codec == Codec::H264;
    const AVCodec* encoder =
        h264 ? avcodec_find_encoder_by_name("libx264") : avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (encoder == nullptr)
        throw std::runtime_error(h264 ? "no H.264 encoder" : "no MPEG-4 encoder");
    codec_.reset(avcodec_alloc_context3(encoder));
    if (!codec_)
        throw std::runtime_error("encoder context");
    codec_->width = form.width;
    codec_->height = form.height;
    codec_->pix_fmt = AV_PIX_FMT_YUV420P;
    codec_->time_base = AVRational{1, FramesPerSecond};
    codec_->framerate = AVRational{FramesPerSecond, 1};
    codec_->gop_size = FramesPerSecond;
    codec_->max_b_frames = 0;
    codec_->bit_rate = form.bitRate;
    codec_->rc_max_rate = form.maxBitRate;
    codec_->rc_buffer_size = static_cast<int>(form.bufferBits);
    codec_->thread_count = 1;
    if (h264) {
        // A camera's encoder: nothing held back for look-ahead or reordering,
        // so each picture leaves as soon as it is encoded; CABAC and the main
        // tools on, as such cameras send.
        Check(av_opt_set(codec_->priv_data, "preset", "superfast", 0), "preset");
        Check(av_opt_set(codec_->priv_data, "tune", "zerolatency", 0), "tune");
        codec_->profile = FF_PROFILE_H264_MAIN;
    }
    Check(avcodec_open2(codec_.get(), encoder, nullptr), "open encoder");
}

int TsEncoder::Collect(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<TsEncoder*>(opaque);
    self->collected_.insert(self->collected_.end(), buf, buf + size);
    return size;
}

void TsEncoder::Emit(bool key) {
    if (collected_.empty())
        return;
    auto chunk = std::make_shared<Chunk>();
    chunk->bytes.swap(collected_);
    chunk->key = key;
    sink_(std::move(chunk));
}

void TsEncoder::Encode(AVFrame* picture, int64_t realtimeUs, bool forceKey) {
    // 90 kHz, strictly increasing even if the wall clock steps back.
    int64_t stamp = realtimeUs * 9 / 100;
    if (stamp <= lastStamp_)
        stamp = lastStamp_ + 1;
    lastStamp_ = stamp;
    stamps_[static_cast<std::size_t>(frameIndex_) % stamps_.size()] = stamp;
    picture->pts = frameIndex_++;
    picture->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    Check(avcodec_send_frame(codec_.get(), picture), "encode");
    DrainPackets();
}

void TsEncoder::DrainPackets() {
    while (avcodec_receive_packet(codec_.get(), packet_.get()) >= 0) {
        const int64_t index = packet_->pts;
        const int64_t stamp = stamps_[static_cast<std::size_t>(index) % stamps_.size()];
        const bool key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
        packet_->pts = stamp;
        packet_->dts = stamp;
        packet_->duration = 90000 / FramesPerSecond;
        packet_->stream_index = 0;
        // A viewer may begin at any key picture, so each one must carry the
        // tables. The muxer writes them by itself only before a key picture
        // that follows a non-key one: two key pictures in a row (a viewer
        // joining right after another) would leave the second without them.
        if (key)
            Check(av_opt_set(mux_->priv_data, "mpegts_flags", "resend_headers", 0), "resend tables");
        const int written = av_write_frame(mux_.get(), packet_.get());
        av_packet_unref(packet_.get());
        Check(written, "mux");
        avio_flush(io_.get());
        Emit(key);
    }
}

} // namespace videoserver
