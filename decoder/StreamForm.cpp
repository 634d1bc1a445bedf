#include "decoder/StreamForm.h"

namespace hikplay {
namespace {

constexpr std::size_t TsPacket = 188;
constexpr uint8_t TsSync = 0x47;
// One sync byte in 256 is chance; five a packet apart are a transport stream.
constexpr std::size_t TsPacketsInARow = 5;
constexpr std::size_t PackHeader = 5; // 00 00 01 BA and the byte after it

bool TransportAt(const uint8_t* data, std::size_t size, std::size_t at) {
    if (size - at < TsPacket * (TsPacketsInARow - 1) + 1)
        return false;
    for (std::size_t i = 0; i < TsPacketsInARow; ++i) {
        if (data[at + i * TsPacket] != TsSync)
            return false;
    }
    return true;
}

// A pack start code followed by the marker bits of an MPEG-2 ('01') or an
// MPEG-1 ('0010') pack header.
bool ProgramAt(const uint8_t* data, std::size_t size, std::size_t at) {
    if (size - at < PackHeader)
        return false;
    if (data[at] != 0 || data[at + 1] != 0 || data[at + 2] != 1 || data[at + 3] != 0xBA)
        return false;
    const uint8_t marker = data[at + 4];
    return (marker & 0xC0) == 0x40 || (marker & 0xF0) == 0x20;
}

// A program stream joined between two pack headers: an encoder may write one
// only every few seconds (FFmpeg's muxer: every two seconds of data), and
// waiting for it would keep the picture back as long. A PES packet whose
// stated length ends exactly where the next start code begins is a program
// stream: in a transport stream a PES packet is cut into 188-byte packets, so
// a 0x47 header, not a start code, follows the bytes it states; junk matches
// one start code by chance, never two at the stated distance.
constexpr std::size_t PesHeader = 6;       // 00 00 01, stream id, 16-bit length
constexpr uint8_t FirstPesStreamId = 0xBC; // program stream map
constexpr uint8_t LastPesStreamId = 0xEF;  // the last video stream
constexpr uint8_t FirstSystemCode = 0xB9;  // end, pack, system header, any PES

bool StartCodeAt(const uint8_t* data, std::size_t at) {
    return data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1;
}

bool ProgramPesAt(const uint8_t* data, std::size_t size, std::size_t at) {
    if (size - at < PesHeader || !StartCodeAt(data, at))
        return false;
    const uint8_t id = data[at + 3];
    if (id < FirstPesStreamId || id > LastPesStreamId)
        return false;
    const std::size_t length = static_cast<std::size_t>(data[at + 4]) << 8 | data[at + 5];
    if (length == 0)
        return false;
    const std::size_t next = at + PesHeader + length;
    if (size < 4 || next > size - 4)
        return false;
    return StartCodeAt(data, next) && data[next + 3] >= FirstSystemCode;
}

} // namespace

DetectedForm DetectStreamForm(const uint8_t* data, std::size_t size) {
    if (data == nullptr)
        return {};
    for (std::size_t at = 0; at < size; ++at) {
        if (TransportAt(data, size, at))
            return {StreamForm::Transport, at};
        if (ProgramAt(data, size, at) || ProgramPesAt(data, size, at))
            return {StreamForm::Program, at};
    }
    return {};
}

} // namespace hikplay
