// The library's choice of demuxer from the first bytes of a stream.
#include "decoder/StreamForm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using hikplay::DetectStreamForm;
using hikplay::StreamForm;

namespace {

// The junk byte is neither the 0x47 sync nor a zero, so it can't look like the start of a packet
// or of a start code. Each packet is 188 bytes: Transport(333, 6) puts its syncs at 333, 521, 709
// and so on.
std::vector<uint8_t> Transport(std::size_t junk, std::size_t packets) {
    std::vector<uint8_t> bytes(junk, 0x11);
    for (std::size_t i = 0; i < packets; ++i) {
        bytes.push_back(0x47);
        bytes.insert(bytes.end(), 187, 0x00);
    }
    return bytes;
}

// A transport stream whose every packet carries one whole PES packet, joined
// one byte into its first packet: the PES start comes before the next sync.
std::vector<uint8_t> TransportOfWholePes(std::size_t packets) {
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i < packets; ++i) {
        // Four bytes of transport header and six of PES header leave 178 for the payload, which is
        // the length the PES header declares. The PES packet therefore ends where the transport
        // packet does, and the next byte is a sync, not a start code.
        const std::vector<uint8_t> header{0x47, 0x41, 0x00, 0x10, 0, 0, 1, 0xE0, 0, 184 - 6};
        bytes.insert(bytes.end(), header.begin(), header.end());
        bytes.resize(bytes.size() + 188 - header.size(), 0x80);
    }
    // Without its first byte the stream has a PES start code at index 3 and its first sync at 187.
    // Of six packets, five syncs remain, as many as the shortest transport row that is recognised.
    bytes.erase(bytes.begin());
    return bytes;
}

// Junk, then two PES packets of a program stream back to back, no pack header.
std::vector<uint8_t> ProgramWithoutPack(std::size_t junk, uint8_t firstId, std::size_t length) {
    std::vector<uint8_t> bytes(junk, 0x11);
    // The second packet supplies the start code that must follow the first one's end. With junk 7
    // and length 2042 it begins at 7 + 6 + 2042 = 2055.
    for (uint8_t id : {firstId, uint8_t{0xE0}}) {
        bytes.insert(bytes.end(),
                     {0, 0, 1, id, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
        bytes.resize(bytes.size() + length, 0x80);
    }
    return bytes;
}

std::vector<uint8_t> Text(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(StreamForm, EachFormAndWhereItStarts) {
    const struct {
        const char* label;
        std::vector<uint8_t> bytes;
        StreamForm form;
        std::size_t offset;
    } table[] = {
        {"transport", Transport(0, 5), StreamForm::Transport, 0},
        {"transport after junk", Transport(333, 6), StreamForm::Transport, 333},
        {"too few packets yet", Transport(0, 4), StreamForm::Unknown, 0},
        {"MPEG-2 pack", {0x99, 0, 0, 1, 0xBA, 0x44, 0, 4}, StreamForm::Program, 1},
        {"MPEG-1 pack", {0, 0, 1, 0xBA, 0x21}, StreamForm::Program, 0},
        {"pack code cut short", {0, 0, 1, 0xBA}, StreamForm::Unknown, 0},
        {"pack code with a bad marker", {0, 0, 1, 0xBA, 0x00, 0, 0, 0}, StreamForm::Unknown, 0},
        {"video PES up to the next start code", ProgramWithoutPack(7, 0xE0, 2042), StreamForm::Program, 7},
        {"audio PES up to the next start code", ProgramWithoutPack(0, 0xC0, 300), StreamForm::Program, 0},
        {"PES whose end is not in yet", {0, 0, 1, 0xE0, 0, 4, 1, 2, 3, 4, 0, 0}, StreamForm::Unknown, 0},
        {"PES whose end is no start code",
         {0, 0, 1, 0xE0, 0, 2, 1, 2, 0x47, 0, 1, 0xE0},
         StreamForm::Unknown,
         0},
        {"PES of no length", {0, 0, 1, 0xE0, 0, 0, 0, 0, 1, 0xE0}, StreamForm::Unknown, 0},
        {"PES of a stream id no program stream uses", ProgramWithoutPack(0, 0xF2, 16), StreamForm::Unknown,
         0},
        {"PES inside transport packets", TransportOfWholePes(6), StreamForm::Transport, 187},
        {"concat list", Text("ffconcat version 1.0\nfile 'a.ts'\n"), StreamForm::Unknown, 0},
        {"playlist", Text("#EXTM3U\n#EXT-X-TARGETDURATION:1\nhttp://x/a.ts\n"), StreamForm::Unknown, 0},
        {"WAV", Text("RIFF\x24\0\0\0WAVEfmt "), StreamForm::Unknown, 0},
        {"Matroska", {0x1A, 0x45, 0xDF, 0xA3, 0x9F, 0x42, 0x86, 0x81}, StreamForm::Unknown, 0},
        {"Ogg", Text(std::string("OggS\0\x02", 6)), StreamForm::Unknown, 0},
        {"empty", {}, StreamForm::Unknown, 0},
    };
    for (const auto& c : table) {
        const auto found = DetectStreamForm(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(found.form, c.form) << c.label;
        // An unknown form has no start, so the zero offsets in those rows are fillers and go
        // unchecked.
        if (c.form != StreamForm::Unknown) {
            EXPECT_EQ(found.offset, c.offset) << c.label;
        }
    }
    // A null pointer with a non-zero size must give Unknown without being read.
    EXPECT_EQ(DetectStreamForm(nullptr, 100).form, StreamForm::Unknown);
}

} // namespace
