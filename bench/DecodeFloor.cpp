// The decoding floor under a live player: a captured stream's pictures decoded
// on one thread, first back to back, then one at each picture's moment of the
// stream's rate, as a live player must. Between paced pictures the thread
// sleeps, its caches go cold and the core may idle, so a paced picture costs
// more than one decoded back to back; a live pipeline can come down to the
// paced figure at best. For each panel size given, the same paced decoding
// with each picture scaled once into a buffer of the panel's size, as the
// library scales it for the window (the same scaler): what a live player
// that shows every picture cannot go under.
//   orvane_bench_floor FILE [ROUNDS [SECONDS [WxH ...]]]
// SECONDS (0: all) keeps only the stream's first seconds, so that the paced
// passes, which take the stream's own time each, stay short.
// Prints key=value lines, CPU in % of a core at the stream's rate (the median
// round).
#include "common/FfmpegHandles.h"
#include "decoder/PictureScaler.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

double ThreadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

using Packets = std::vector<ffmpeg::PacketPtr>;

void AddNanoseconds(timespec& at, long nanoseconds) {
    at.tv_nsec += nanoseconds;
    while (at.tv_nsec >= 1000000000L) {
        at.tv_nsec -= 1000000000L;
        ++at.tv_sec;
    }
}

struct Panel {
    int width = 0;
    int height = 0;
};

// CPU seconds of one decoder (one thread, as the player's) over every packet;
// with a panel, each picture is also scaled into it.
double DecodeAll(const AVCodec* decoder, const AVCodecParameters* parameters, const Packets& packets,
                 long pacingNanoseconds, Panel panel = {}) {
    ffmpeg::CodecContextPtr codec(avcodec_alloc_context3(decoder));
    ffmpeg::FramePtr frame(av_frame_alloc());
    if (!codec || !frame || avcodec_parameters_to_context(codec.get(), parameters) < 0)
        return -1;
    codec->thread_count = 1;
    codec->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return -1;
    hikplay::PictureScaler scaler;
    std::vector<unsigned char> shown(static_cast<std::size_t>(panel.width) * panel.height * 4);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const double start = ThreadCpuSeconds();
    for (const auto& packet : packets) {
        if (pacingNanoseconds > 0) {
            AddNanoseconds(next, pacingNanoseconds);
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
        if (avcodec_send_packet(codec.get(), packet.get()) < 0)
            continue;
        while (avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
            if (panel.width > 0)
                scaler.Convert(frame.get(), shown.data(), panel.width, panel.height, panel.width * 4);
        }
    }
    return ThreadCpuSeconds() - start;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvane_bench_floor FILE [ROUNDS [SECONDS [WxH ...]]]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const double keepSeconds = argc > 3 ? std::max(0.0, std::atof(argv[3])) : 0.0;
    std::vector<Panel> panels;
    for (int i = 4; i < argc; ++i) {
        Panel panel;
        if (std::sscanf(argv[i], "%dx%d", &panel.width, &panel.height) != 2 || panel.width <= 0 ||
            panel.height <= 0 || panel.width > 8192 || panel.height > 8192) {
            std::fprintf(stderr, "orvane_bench_floor: bad panel %s\n", argv[i]);
            return 2;
        }
        panels.push_back(panel);
    }
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, argv[1], nullptr, nullptr) < 0) {
        std::fprintf(stderr, "orvane_bench_floor: cannot open %s\n", argv[1]);
        return 1;
    }
    ffmpeg::InputPtr input(opened);
    if (avformat_find_stream_info(input.get(), nullptr) < 0)
        return 1;
    const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0)
        return 1;
    const AVStream* stream = input->streams[video];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (decoder == nullptr)
        return 1;
    // Read whole before timing, so that neither figure holds the demuxer.
    Packets packets;
    for (;;) {
        ffmpeg::PacketPtr packet(av_packet_alloc());
        if (!packet || av_read_frame(input.get(), packet.get()) < 0)
            break;
        if (packet->stream_index == video)
            packets.push_back(std::move(packet));
    }
    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : AVRational{25, 1};
    const auto keep = static_cast<std::size_t>(keepSeconds * rate.num / rate.den);
    if (keep > 0 && packets.size() > keep)
        packets.resize(keep);
    const double seconds = static_cast<double>(packets.size()) * rate.den / rate.num;
    if (packets.empty() || seconds <= 0)
        return 1;
    const long pacing = static_cast<long>(1e9 * rate.den / rate.num);
    std::vector<double> backToBack, paced;
    std::vector<std::vector<double>> pacedScaled(panels.size());
    for (int round = 0; round < rounds; ++round) {
        backToBack.push_back(DecodeAll(decoder, stream->codecpar, packets, 0));
        paced.push_back(DecodeAll(decoder, stream->codecpar, packets, pacing));
        for (std::size_t i = 0; i < panels.size(); ++i)
            pacedScaled[i].push_back(DecodeAll(decoder, stream->codecpar, packets, pacing, panels[i]));
    }
    std::printf("floor_pictures=%zu\n", packets.size());
    std::printf("floor_stream_seconds=%.3f\n", seconds);
    std::printf("floor_back_to_back_percent=%.3f\n", 100 * Median(backToBack) / seconds);
    std::printf("floor_paced_percent=%.3f\n", 100 * Median(paced) / seconds);
    for (std::size_t i = 0; i < panels.size(); ++i)
        std::printf("floor_paced_scaled_%dx%d_percent=%.3f\n", panels[i].width, panels[i].height,
                    100 * Median(pacedScaled[i]) / seconds);
    return 0;
}
