// The stream forms the server can send: its options, and what an HD stream
// looks like to a demuxer and decoder.
#include "ServerProcess.h"
#include "common/FfmpegHandles.h"
#include "tools/video-server/ServerOptions.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>

using namespace std::chrono_literals;
using videoserver::Codec;

namespace {

std::optional<videoserver::ServerOptions> ParseArgs(std::vector<std::string> args) {
    std::string error;
    auto options = videoserver::ParseOptions(args, error);
    // An error text must come exactly when there are no options, for accepted and rejected
    // arguments alike.
    EXPECT_EQ(options.has_value(), error.empty()) << error;
    return options;
}

TEST(VideoServerForm, OptionsTable) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool ok;
        // Rejected cases leave these at their defaults, since the loop skips the comparison for
        // them. For accepted cases an omitted codec or grain is a real expectation: Mpeg4 and no
        // grain.
        int width = 0, height = 0;
        Codec codec = Codec::Mpeg4;
        int64_t bitRate = 0;
        bool grain = false;
    };
    const Case cases[] = {
        {.name = "default", .args = {}, .ok = true, .width = 352, .height = 288, .bitRate = 500'000},
        {.name = "hd",
         .args = {"--form", "hd"},
         .ok = true,
         .width = 1280,
         .height = 720,
         .codec = Codec::H264,
         .bitRate = 1'000'000,
         .grain = true},
        {.name = "hd at 2.5 Mbit/s",
         .args = {"--form", "hd", "--kbps", "2500"},
         .ok = true,
         .width = 1280,
         .height = 720,
         .codec = Codec::H264,
         .bitRate = 2'500'000,
         .grain = true},
        {.name = "fullhd",
         .args = {"--form", "fullhd"},
         .ok = true,
         .width = 1920,
         .height = 1080,
         .codec = Codec::H264,
         .bitRate = 5'000'000,
         .grain = true},
        {.name = "1080p by its pieces",
         .args = {"--size", "1920x1080", "--codec", "h264", "--kbps", "5000"},
         .ok = true,
         .width = 1920,
         .height = 1080,
         .codec = Codec::H264,
         .bitRate = 5'000'000},
        {.name = "cif named",
         .args = {"--form", "cif"},
         .ok = true,
         .width = 352,
         .height = 288,
         .bitRate = 500'000},
        {.name = "pieces",
         .args = {"--size", "640x360", "--codec", "h264", "--kbps", "800"},
         .ok = true,
         .width = 640,
         .height = 360,
         .codec = Codec::H264,
         .bitRate = 800'000},
        // The form is the base whatever comes first on the line.
        {.name = "kbps before form",
         .args = {"--kbps", "700", "--form", "hd"},
         .ok = true,
         .width = 1280,
         .height = 720,
         .codec = Codec::H264,
         .bitRate = 700'000,
         .grain = true},
        {.name = "odd side", .args = {"--size", "641x360"}, .ok = false},
        {.name = "too small", .args = {"--size", "8x8"}, .ok = false},
        {.name = "too large", .args = {"--size", "3840x2160"}, .ok = false},
        {.name = "no x", .args = {"--size", "640"}, .ok = false},
        {.name = "trailing", .args = {"--size", "640x360p"}, .ok = false},
        {.name = "negative", .args = {"--size", "-640x360"}, .ok = false},
        {.name = "unknown codec", .args = {"--codec", "vp9"}, .ok = false},
        {.name = "zero kbps", .args = {"--kbps", "0"}, .ok = false},
        {.name = "huge kbps", .args = {"--kbps", "99999999999999999999"}, .ok = false},
        {.name = "unknown form", .args = {"--form", "4k"}, .ok = false},
        {.name = "missing value", .args = {"--form"}, .ok = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto options = ParseArgs(c.args);
        // Has to be an ASSERT, because the lines below read through the optional.
        ASSERT_EQ(options.has_value(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(options->form.width, c.width);
        EXPECT_EQ(options->form.height, c.height);
        EXPECT_EQ(options->form.codec, c.codec);
        EXPECT_EQ(options->form.bitRate, c.bitRate);
        EXPECT_EQ(options->form.grain, c.grain);
        // Raising the rate must carry the cap along: --kbps 2500 takes the hd form from 1,000,000
        // to 2,500,000 bit/s, and a cap left below that would fail here.
        EXPECT_LE(options->form.bitRate, options->form.maxBitRate);
    }
}

// Reads a transport stream held in memory.
struct MemoryInput {
    // A reference, so the vector must outlive the demuxer that reads through this struct.
    const std::vector<uint8_t>& bytes;
    std::size_t position = 0;
    // Called by libavformat whenever its buffer runs empty. It may hand over fewer bytes than
    // asked for, but the end has to be reported as AVERROR_EOF, not as a count of 0.
    static int Read(void* opaque, uint8_t* buffer, int size) {
        auto* self = static_cast<MemoryInput*>(opaque);
        const std::size_t left = self->bytes.size() - self->position;
        if (left == 0)
            return AVERROR_EOF;
        const std::size_t n = std::min<std::size_t>(left, static_cast<std::size_t>(size));
        std::memcpy(buffer, self->bytes.data() + self->position, n);
        self->position += n;
        return static_cast<int>(n);
    }
};

// On an early failure DecodeAll returns this with its defaults, so the caller's codec check fails.
// packetSizes and keys grow together: index i in both means the same packet.
struct Decoded {
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0, height = 0;
    int pictures = 0;
    std::vector<std::size_t> packetSizes;
    std::vector<bool> keys;
};

Decoded DecodeAll(const std::vector<uint8_t>& ts) {
    Decoded out;
    MemoryInput input{ts};
    constexpr int BufferSize = 188 * 64;
    // Must come from av_malloc, because libavformat may free this buffer and put another in its
    // place.
    auto* buffer = static_cast<unsigned char*>(av_malloc(BufferSize));
    // Declared before the format context and so destroyed after it, as the demuxer reads through
    // it.
    ffmpeg::AvioPtr io(
        avio_alloc_context(buffer, BufferSize, 0, &input, &MemoryInput::Read, nullptr, nullptr));
    AVFormatContext* raw = avformat_alloc_context();
    raw->pb = io.get();
    // On failure avformat_open_input frees the context itself, so raw is handed to an owning
    // pointer only after success.
    if (avformat_open_input(&raw, nullptr, av_find_input_format("mpegts"), nullptr) < 0)
        return out;
    ffmpeg::InputPtr format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0 || format->nb_streams < 1)
        return out;
    // Takes stream 0 as the video and the only stream: the read loop sends packets to the decoder
    // without looking at their stream index.
    const AVCodecParameters* parameters = format->streams[0]->codecpar;
    out.codec = parameters->codec_id;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    ffmpeg::CodecContextPtr context(avcodec_alloc_context3(decoder));
    avcodec_parameters_to_context(context.get(), parameters);
    if (avcodec_open2(context.get(), decoder, nullptr) < 0)
        return out;
    ffmpeg::PacketPtr packet(av_packet_alloc());
    ffmpeg::FramePtr frame(av_frame_alloc());
    // Takes all pictures the decoder has ready and stops at a negative result, which means it
    // needs more input or has reached its end. One packet may yield no picture, or several.
    auto drain = [&] {
        while (avcodec_receive_frame(context.get(), frame.get()) >= 0) {
            out.width = frame->width;
            out.height = frame->height;
            ++out.pictures;
        }
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        // Recorded before decoding, so packets that give no picture, such as those ahead of the
        // first key picture, count too.
        out.packetSizes.push_back(static_cast<std::size_t>(packet->size));
        out.keys.push_back((packet->flags & AV_PKT_FLAG_KEY) != 0);
        avcodec_send_packet(context.get(), packet.get());
        av_packet_unref(packet.get());
        drain();
    }
    // A null packet tells the decoder that the input is over, and it then releases the pictures it
    // was holding back. Without this step the count would fall short.
    avcodec_send_packet(context.get(), nullptr);
    drain();
    return out;
}

// What a viewer of an HD form receives: H.264 of the form's size near its
// rate, and no picture much larger than the rate control's buffer, so that a
// key picture does not hold back the pictures after it.
struct HdCase {
    const char* name;
    std::vector<std::string> args;
    videoserver::StreamForm form;
};

// Lets the test framework print a case by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const HdCase& c) {
    return out << c.name;
}

// Goes through the option parser's own function, so the expected rate and buffer limits follow the
// same rules as the server's --kbps.
videoserver::StreamForm HdAt2500Kbps() {
    videoserver::StreamForm form = videoserver::HdForm();
    videoserver::ParseKbps("2500", form);
    return form;
}

class HdStreamTable : public ::testing::TestWithParam<HdCase> {};

TEST_P(HdStreamTable, StreamIsH264OfItsSizeNearItsRate) {
    const HdCase& c = GetParam();
    const videoserver::StreamForm& hd = c.form;
    testsupport::ServerProcess server(c.args);
    ASSERT_TRUE(server.Started()) << server.StderrText();
    testsupport::Socket viewer(server.Port());
    ASSERT_TRUE(viewer.Connected());
    ASSERT_TRUE(viewer.SendAll(testsupport::RequestFor(3)));
    // The reply has to be taken off first, or its 209 bytes would be read as stream.
    ASSERT_EQ(viewer.Read(209, 5s).size(), 209u);
    // Skip the first second: the encoder's rate control settles in.
    viewer.ReadFor(1s);
    const auto ts = viewer.ReadFor(4s);

    const Decoded decoded = DecodeAll(ts);
    EXPECT_EQ(decoded.codec, AV_CODEC_ID_H264);
    EXPECT_EQ(decoded.width, hd.width);
    EXPECT_EQ(decoded.height, hd.height);
    // The rate is per picture: a machine too busy to encode 25 pictures a
    // second sends fewer pictures, each still of the rate's size.
    ASSERT_GE(decoded.packetSizes.size(), 25u) << "a second's pictures at least";
    // The viewer joins mid-stream: pictures decode from the first key picture
    // on, every one of them. (A count against the clock would fail on a
    // machine that encodes slowly, where the key comes later in the span.)
    const auto firstKey = std::find(decoded.keys.begin(), decoded.keys.end(), true);
    ASSERT_NE(firstKey, decoded.keys.end()) << "a key picture";
    const long fromKey = static_cast<long>(decoded.keys.end() - firstKey);
    EXPECT_GE(decoded.pictures, fromKey - 1) << "pictures from the first key on; the last may be cut";
    EXPECT_GE(decoded.pictures, 1);
    // Divides all received bytes, transport packet headers and padding included, so the average
    // lies somewhat above the bare picture size.
    const double averageBytes =
        static_cast<double>(ts.size()) / static_cast<double>(decoded.packetSizes.size());
    // At 25 pictures a second, 1,000,000 bit/s gives 5000 bytes a picture, so the average must lie
    // between 3000 and 5750.
    const double pictureBytes = static_cast<double>(hd.bitRate) / 8 / 25;
    EXPECT_GT(averageBytes, pictureBytes * 0.6);
    EXPECT_LT(averageBytes, pictureBytes * 1.15);
    const std::size_t largest = *std::max_element(decoded.packetSizes.begin(), decoded.packetSizes.end());
    // The limit is a full rate-control buffer plus one picture's share of the maximum rate.
    EXPECT_LE(largest, static_cast<std::size_t>(hd.bufferBits / 8 + hd.maxBitRate / 8 / 25)) << "bytes";
    // A key picture a second, 25 pictures apart.
    const auto keys = std::count(decoded.keys.begin(), decoded.keys.end(), true);
    // 100 packets from four full seconds must hold at least 3 keys; the one taken off allows for
    // where the span begins. With fewer than 50 packets this bound drops to 0, so the next check
    // still asks for one.
    EXPECT_GE(keys, static_cast<long>(decoded.packetSizes.size() / 25) - 1);
    EXPECT_GE(keys, 1);
}

// The arguments drive the server and the form supplies the expected values, so the two in a row
// must describe the same stream.
INSTANTIATE_TEST_SUITE_P(
    Forms, HdStreamTable,
    ::testing::Values(HdCase{"Hd", {"--form", "hd"}, videoserver::HdForm()},
                      HdCase{"HdAt2500Kbps", {"--form", "hd", "--kbps", "2500"}, HdAt2500Kbps()},
                      HdCase{"FullHd", {"--form", "fullhd"}, videoserver::FullHdForm()}),
    [](const ::testing::TestParamInfo<HdCase>& info) { return std::string(info.param.name); });

} // namespace
