#include "contracts/SwfFile.h"

#include <zlib.h>

#include <cstdint>

namespace {
constexpr int HeaderBytes = 8;
constexpr int LzmaHeaderBytes = 17; // signature, version, length, packed length, LZMA properties
constexpr int MaxVersion = 51;      // the last version any player wrote
// A movie that claims more than this is taken for broken rather than inflated.
constexpr quint32 MaxMovieBytes = 256u * 1024 * 1024;
constexpr int TwipsPerPixel = 20;
constexpr int MaxStageSide = 16384;

quint32 Le32(const QByteArray& b, qsizetype at) {
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16 |
           quint32(quint8(b[at + 3])) << 24;
}

// The body after the 8-byte header, inflated; nullopt unless the stream is
// whole and gives exactly the declared size. The output grows as the stream
// gives it: a tiny file that claims a huge body costs nothing.
std::optional<QByteArray> Inflate(const QByteArray& file, quint32 bodySize) {
    constexpr qsizetype Chunk = 256 * 1024;
    QByteArray body;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return std::nullopt;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.constData() + HeaderBytes));
    zs.avail_in = uInt(file.size() - HeaderBytes);
    int rc = Z_OK;
    while (rc == Z_OK && quint64(body.size()) <= bodySize) {
        const qsizetype done = body.size();
        body.resize(done + Chunk);
        zs.next_out = reinterpret_cast<Bytef*>(body.data() + done);
        zs.avail_out = uInt(Chunk);
        rc = inflate(&zs, Z_NO_FLUSH);
        body.resize(done + Chunk - qsizetype(zs.avail_out));
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            break; // cut short
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END || quint64(body.size()) != bodySize)
        return std::nullopt;
    return body;
}

class BitReader {
  public:
    BitReader(const QByteArray& b, qsizetype at) : bytes_(b), bit_(at * 8) {}
    std::optional<qint64> Signed(int n) {
        const auto u = Unsigned(n);
        if (!u)
            return std::nullopt;
        if (n > 0 && (*u >> (n - 1)) & 1)
            return qint64(*u) - (qint64(1) << n);
        return qint64(*u);
    }
    std::optional<quint64> Unsigned(int n) {
        if (bit_ + n > bytes_.size() * 8)
            return std::nullopt;
        quint64 v = 0;
        for (int i = 0; i < n; ++i, ++bit_)
            v = v << 1 | ((quint8(bytes_[bit_ / 8]) >> (7 - bit_ % 8)) & 1);
        return v;
    }
    qsizetype NextByte() const { return (bit_ + 7) / 8; }

  private:
    const QByteArray& bytes_;
    qsizetype bit_;
};

// body: the bytes after the 8-byte header. Reads the stage rectangle, then
// walks the tags: each must lie inside the movie, and the list must end with
// the End tag.
std::optional<QSize> WalkBody(const QByteArray& body) {
    BitReader bits(body, 0);
    const auto nbits = bits.Unsigned(5);
    if (!nbits)
        return std::nullopt;
    const auto xmin = bits.Signed(int(*nbits)), xmax = bits.Signed(int(*nbits));
    const auto ymin = bits.Signed(int(*nbits)), ymax = bits.Signed(int(*nbits));
    if (!xmin || !xmax || !ymin || !ymax)
        return std::nullopt;
    qsizetype at = bits.NextByte() + 4; // frame rate and frame count
    while (true) {
        if (at + 2 > body.size())
            return std::nullopt;
        const quint16 head = quint16(quint8(body[at]) | quint8(body[at + 1]) << 8);
        at += 2;
        qint64 length = head & 0x3f;
        if (length == 0x3f) {
            if (at + 4 > body.size())
                return std::nullopt;
            length = Le32(body, at);
            at += 4;
        }
        if (length > body.size() - at)
            return std::nullopt;
        at += length;
        if ((head >> 6) == 0)
            break;
    }
    const qint64 w = (*xmax - *xmin) / TwipsPerPixel, h = (*ymax - *ymin) / TwipsPerPixel;
    if (w <= 0 || h <= 0 || w > MaxStageSide || h > MaxStageSide)
        return QSize();
    return QSize(int(w), int(h));
}
} // namespace

bool IsSwfSignature(const QByteArray& head) {
    return head.startsWith("FWS") || head.startsWith("CWS") || head.startsWith("ZWS");
}

std::optional<SwfInfo> InspectSwf(const QByteArray& file) {
    if (file.size() < HeaderBytes || !IsSwfSignature(file))
        return std::nullopt;
    const int version = quint8(file[3]);
    const quint32 length = Le32(file, 4);
    if (version < 1 || version > MaxVersion || length < HeaderBytes || length > MaxMovieBytes)
        return std::nullopt;
    SwfInfo info;
    info.version = version;
    std::optional<QSize> stage;
    switch (file[0]) {
    case 'F':
        // Bytes past the declared end are ignored, as players do.
        if (quint64(file.size()) < length)
            return std::nullopt;
        stage = WalkBody(file.mid(HeaderBytes, length - HeaderBytes));
        break;
    case 'C':
        if (const auto body = Inflate(file, length - HeaderBytes))
            stage = WalkBody(*body);
        break;
    default:
        // The packed size counts the LZMA stream after the 17-byte header.
        if (file.size() < LzmaHeaderBytes || Le32(file, HeaderBytes) > quint64(file.size() - LzmaHeaderBytes))
            return std::nullopt;
        stage = QSize();
        break;
    }
    if (!stage)
        return std::nullopt;
    info.stage = *stage;
    return info;
}
