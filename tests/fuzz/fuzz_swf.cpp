// Any bytes as a SWF movie, behind each of the three signatures: the check
// never crashes, and what it accepts has a sane version and stage.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "contracts/SwfFile.h"

namespace {
void Require(bool ok) {
    if (!ok)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const char* signature : {"", "FWS", "CWS", "ZWS"}) {
        const QByteArray movie = QByteArray(signature) + bytes;
        const auto info = InspectSwf(movie);
        if (!info)
            continue;
        Require(IsSwfSignature(movie));
        Require(info->version >= 1 && info->version <= 51);
        Require(!info->stage.isValid() || (info->stage.width() <= 16384 && info->stage.height() <= 16384));
    }
    return 0;
}
