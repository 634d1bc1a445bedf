#pragma once
// What the player checks of a SWF movie before handing it to the runtime: its
// signature decides the kind of movie, and a movie that is cut short, whose
// body does not decompress or whose tags run past its end, or of a version no
// player ever wrote, is not shown at all.
#include <QByteArray>
#include <QSize>
#include <optional>

// "FWS" (plain), "CWS" (zlib) or "ZWS" (LZMA) at the start of a file.
bool IsSwfSignature(const QByteArray& head);

struct SwfInfo {
    int version = 0;
    QSize stage; // in pixels; invalid when the movie declares an empty stage
};

// The whole file: nullopt when the movie is broken. LZMA bodies are checked
// by their sizes only; the runtime decompresses them.
std::optional<SwfInfo> InspectSwf(const QByteArray& file);
