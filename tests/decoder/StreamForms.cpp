/*
 * Builds a whole video stream in memory: pictures are painted, encoded one by one, muxed, and
 * gathered through a write callback into a byte vector. Generate drives the rest: Paint refills
 * its one frame, WritePackets drains the encoder after each picture and again after the flush, and
 * Collect appends what the muxer puts out. A fatal assertion leaves just the function it stands
 * in, so Generate looks at HasFatalFailure after each WritePackets call.
 */
#include "StreamForms.h"

#include "common/FfmpegHandles.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string_view>

using ffmpeg::AvioPtr;
using ffmpeg::CodecContextPtr;
using ffmpeg::FramePtr;
using ffmpeg::PacketPtr;

namespace testsupport {
namespace {

// A camera's clock has been running for a while when the stream starts.
constexpr int64_t FirstPts90k = 900'000'000;

// Frees the muxer context but not its pb, which stays with the AvioPtr in Generate.
struct OutputFree {
    void operator()(AVFormatContext* f) const { avformat_free_context(f); }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputFree>;

// The muxer's write callback: opaque is Generated::bytes. Returning size says the whole block was
// taken; a negative value would be an I/O error.
int Collect(void* opaque, uint8_t* buf, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(opaque);
    out->insert(out->end(), buf, buf + size);
    return size;
}

// Bars that move every picture, under noise like a sensor's, so that no
// picture is a cheap copy of the one before and key pictures are large.
void Paint(AVFrame* frame, int index, std::mt19937& random) {
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < frame->height; ++y) {
        uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
        for (int x = 0; x < frame->width; ++x) {
            // Bars are 32 pixels wide and move 8 to the left per picture: x = 24 is bright at
            // index 0 (24 / 32 = 0) and dark at index 1 (32 / 32 = 1).
            const int bar = ((x + 8 * index) / 32) % 2 == 0 ? 200 : 60;
            row[x] = static_cast<uint8_t>(std::clamp(bar + noise(random), 16, 235));
        }
    }
    // The two chroma planes have half the width and height in YUV 4:2:0. Their values stay between
    // 128 - 32 - 1 = 95 and 128 + 31 + 1 = 160.
    for (int plane = 1; plane < 3; ++plane) {
        for (int y = 0; y < frame->height / 2; ++y) {
            uint8_t* row = frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane];
            for (int x = 0; x < frame->width / 2; ++x)
                row[x] = static_cast<uint8_t>(
                    std::clamp(128 + (x + y + 4 * index) % 64 - 32 + noise(random) / 4, 16, 240));
        }
    }
}

// Call it after the header is written, since the muxer may change the stream's time base then.
void WritePackets(AVCodecContext* encoder, AVFormatContext* mux, AVPacket* packet, Generated& out) {
    const AVRational streamBase = mux->streams[0]->time_base;
    // 900,000,000 ticks of 90 kHz are 10,000 seconds, here turned into the stream's own units.
    const int64_t offset = av_rescale_q(FirstPts90k, AVRational{1, 90000}, streamBase);
    int received;
    while ((received = avcodec_receive_packet(encoder, packet)) >= 0) {
        const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        if (key) {
            out.keyIndices.push_back(out.packets);
            out.smallestKeyPacket = std::min(out.smallestKeyPacket, static_cast<std::size_t>(packet->size));
        }
        ++out.packets;
        // From 1/25 s to the stream's base: at 90 kHz one picture is 3600 ticks.
        av_packet_rescale_ts(packet, encoder->time_base, streamBase);
        packet->pts += offset;
        packet->dts += offset;
        packet->stream_index = 0;
        // avio_tell counts bytes still waiting in the I/O buffer, so the position holds before
        // Collect has seen them.
        const auto before = static_cast<std::size_t>(avio_tell(mux->pb));
        ASSERT_GE(av_interleaved_write_frame(mux, packet), 0);
        if (key)
            out.keyRanges.emplace_back(before, static_cast<std::size_t>(avio_tell(mux->pb)));
    }
    ASSERT_TRUE(received == AVERROR(EAGAIN) || received == AVERROR_EOF) << received;
}

} // namespace

bool CanEncode(const Form& form) {
    return avcodec_find_encoder_by_name(form.encoder) != nullptr;
}

// Pass a fresh Generated: keyRanges count from the muxer's position 0, so they fit `bytes` only if
// that starts empty.
void Generate(const Form& form, const Picture& picture, Generated& out) {
    const AVCodec* codec = avcodec_find_encoder_by_name(form.encoder);
    ASSERT_NE(codec, nullptr) << form.encoder;
    CodecContextPtr encoder(avcodec_alloc_context3(codec));
    ASSERT_TRUE(encoder);
    encoder->width = picture.width;
    encoder->height = picture.height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = AVRational{1, FramesPerSecond};
    encoder->framerate = AVRational{FramesPerSecond, 1};
    encoder->gop_size = KeyInterval;
    // Without B pictures, packets leave the encoder in display order.
    encoder->max_b_frames = 0;
    encoder->bit_rate = picture.bitRate;
    encoder->thread_count = 1;
    if (std::string_view(form.encoder) == "libx264") {
        ASSERT_GE(av_opt_set(encoder->priv_data, "preset", "ultrafast", 0), 0);
        ASSERT_GE(av_opt_set(encoder->priv_data, "tune", "zerolatency", 0), 0);
    } else {
        // The noise would pass for a new scene on every picture and turn every
        // other one into a key picture; a camera keeps its fixed interval.
        ASSERT_GE(av_opt_set_int(encoder->priv_data, "sc_threshold", 1'000'000'000, 0), 0);
    }
    ASSERT_GE(avcodec_open2(encoder.get(), codec, nullptr), 0);

    auto* buffer = static_cast<unsigned char*>(av_malloc(4096));
    ASSERT_NE(buffer, nullptr);
    AvioPtr io(avio_alloc_context(buffer, 4096, 1, &out.bytes, nullptr, &Collect, nullptr));
    // With no context made, nothing else owns the buffer yet.
    if (!io)
        av_free(buffer);
    ASSERT_TRUE(io);
    AVFormatContext* raw = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&raw, nullptr, form.muxer, nullptr), 0);
    OutputPtr mux(raw);
    mux->pb = io.get();
    mux->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVStream* stream = avformat_new_stream(mux.get(), nullptr);
    ASSERT_NE(stream, nullptr);
    ASSERT_GE(avcodec_parameters_from_context(stream->codecpar, encoder.get()), 0);
    // Only a wish: avformat_write_header may set another base.
    stream->time_base = AVRational{1, 90000};
    AVDictionary* options = nullptr;
    ASSERT_GE(av_dict_parse_string(&options, form.muxerOptions, "=", ":", 0), 0);
    const int headerWritten = avformat_write_header(mux.get(), &options);
    // Whatever the muxer did not take was misspelt here.
    const int unused = av_dict_count(options);
    // Freed before the assertions, which would otherwise return past it.
    av_dict_free(&options);
    ASSERT_GE(headerWritten, 0);
    ASSERT_EQ(unused, 0);

    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    ASSERT_TRUE(frame && packet);
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = picture.width;
    frame->height = picture.height;
    ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
    // A fixed seed gives the same noise on each run.
    std::mt19937 random(7);
    for (int i = 0; i < picture.pictures; ++i) {
        // The encoder may still hold a reference to the last picture; this copies the buffer if
        // so, before Paint overwrites it.
        ASSERT_GE(av_frame_make_writable(frame.get()), 0);
        Paint(frame.get(), i, random);
        frame->pts = i;
        ASSERT_GE(avcodec_send_frame(encoder.get(), frame.get()), 0);
        WritePackets(encoder.get(), mux.get(), packet.get(), out);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    // A null frame starts the flush, which ends in AVERROR_EOF.
    ASSERT_GE(avcodec_send_frame(encoder.get(), nullptr), 0);
    WritePackets(encoder.get(), mux.get(), packet.get(), out);
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_GE(av_write_trailer(mux.get()), 0);
    avio_flush(io.get());
}

} // namespace testsupport
