#pragma once
// Whole streams in each form a live encoder may send, made with libavcodec and
// libavformat: MPEG-4 Part 2 or H.264 in an MPEG transport or program stream.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

namespace testsupport {

struct Form {
    const char* name;
    const char* encoder;
    const char* muxer;
    const char* muxerOptions; // "key=value:key=value", or empty
    // A live stream never ends, so the last picture may wait for data that
    // will not come: a PES packet without a length ends only when the next
    // one starts, and the frame parser holds a picture until the next begins.
    int heldAtTheEnd;
};

// The four forms a site's cameras send: MPEG-4 Part 2 or H.264, in a
// transport or a program stream.
inline constexpr Form Mpeg4InTs{"Mpeg4InTs", "mpeg4", "mpegts", "", 1};
inline constexpr Form H264InTs{"H264InTs", "libx264", "mpegts", "", 1};
inline constexpr Form Mpeg4InPs{"Mpeg4InPs", "mpeg4", "mpeg", "", 1};
inline constexpr Form H264InPs{"H264InPs", "libx264", "mpeg", "", 1};

inline void PrintTo(const Form& form, std::ostream* out) {
    *out << form.name;
}

// The picture and rate of a stream; the defaults make large key pictures.
struct Picture {
    int width = 352;
    int height = 288;
    int pictures = 75;
    int64_t bitRate = 3'000'000;
};

inline constexpr int FramesPerSecond = 25;
inline constexpr int KeyInterval = 25;

struct Generated {
    std::vector<uint8_t> bytes;
    int packets = 0;
    std::vector<int> keyIndices;
    // Where each key picture lies in `bytes`: from the muxer's position
    // before it was written to after.
    std::vector<std::pair<std::size_t, std::size_t>> keyRanges;
    std::size_t smallestKeyPacket = SIZE_MAX;
};

// Whether this libavcodec can encode the form (libx264 may be missing).
bool CanEncode(const Form& form);
// Encodes and muxes; reports failures through GoogleTest's assertions, so the
// caller checks HasFatalFailure() after it.
void Generate(const Form& form, const Picture& picture, Generated& out);

} // namespace testsupport
