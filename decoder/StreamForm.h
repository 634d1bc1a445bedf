#pragma once
// Which of the two container forms a live encoder sends lies at the start of
// the server's bytes. The library decides this itself and then runs only
// that demuxer: letting FFmpeg probe would run whatever demuxer the bytes
// looked like most (a playlist, a concat list that opens other files, an
// audio or a Matroska file) on what a server, or anyone on the way, sent.
#include <cstddef>
#include <cstdint>

namespace hikplay {

enum class StreamForm { Unknown, Transport, Program };

struct DetectedForm {
    StreamForm form = StreamForm::Unknown;
    std::size_t offset = 0; // where the form's first packet starts
};

// Unknown while neither form shows in the bytes given (junk, another format,
// or too few bytes yet): an MPEG transport stream shows as several 188-byte
// packets in a row, a program stream as a pack header or as a PES packet that
// ends where the next start code begins.
DetectedForm DetectStreamForm(const uint8_t* data, std::size_t size);

} // namespace hikplay
