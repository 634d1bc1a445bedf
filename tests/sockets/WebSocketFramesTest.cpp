// The bridge's own reading of the opening request and of a page's frames.
#include "sockets/WebSocketFrames.h"

#include <gtest/gtest.h>

#include <QList>

namespace {

using websocket::FrameReader;

// Builds one frame: first byte as given (FIN 0x80, reserved bits 0x70, opcode 0x0f), length,
// optional key, payload. Only the 7-bit and 16-bit length forms are written, so a payload must
// stay under 65536 bytes.
QByteArray Masked(quint8 first, const QByteArray& payload, bool mask = true) {
    QByteArray frame;
    frame += char(first);
    const char m = mask ? char(0x80) : char(0);
    if (payload.size() < 126) {
        frame += char(m | payload.size());
    } else {
        // 126 marks a 16-bit length, high byte first: 303 bytes give 0xFE when masked, then 0x01
        // 0x2F.
        frame += char(m | 126);
        frame += char(payload.size() >> 8);
        frame += char(payload.size() & 0xff);
    }
    const char key[4] = {0x11, 0x22, 0x33, 0x44};
    if (mask)
        frame.append(key, 4);
    for (qsizetype i = 0; i < payload.size(); ++i)
        frame += mask ? char(payload[i] ^ key[i % 4]) : payload[i];
    return frame;
}

TEST(WebSocketFrames, DataComesOutUnmaskedWhateverTheCut) {
    // The explicit size keeps the NUL inside "a\0b"; the 303 bytes in all force the 16-bit length
    // form.
    const QByteArray one = QByteArray("a\0b", 3) + QByteArray(300, '\0');
    // A whole binary message, then one split into "xy" without FIN and a final continuation "z",
    // then a ping.
    const QByteArray stream = Masked(0x82, one) + Masked(0x02, "xy") + Masked(0x80, "z") + Masked(0x89, "p");
    // The stream is 333 bytes. A cut of 1 feeds every byte alone, and later cuts split headers,
    // keys and payloads at shifting places, so the reader must carry unfinished frames from one
    // Feed to the next.
    for (qsizetype cut = 1; cut <= stream.size(); cut += 7) {
        FrameReader reader(1 << 20);
        QList<FrameReader::Event> events;
        for (qsizetype at = 0; at < stream.size(); at += cut)
            ASSERT_EQ(reader.Feed(stream.mid(at, cut), events), FrameReader::Fault::None);
        QByteArray data;
        int pings = 0;
        // Data payloads are joined before comparing, so the test does not depend on how many
        // events a message arrives in.
        for (const auto& e : events) {
            if (e.kind == FrameReader::Event::Kind::Data)
                data += e.payload;
            pings += e.kind == FrameReader::Event::Kind::Ping;
        }
        EXPECT_EQ(data, one + "xyz");
        EXPECT_EQ(pings, 1);
    }
}

struct FaultCase {
    const char* name;
    QByteArray bytes;
    FrameReader::Fault fault;
};

class WebSocketFrameFaults : public ::testing::TestWithParam<FaultCase> {};

// The reader's limit is 1000 bytes, and a faulty first frame must leave no event behind.
TEST_P(WebSocketFrameFaults, EndReading) {
    FrameReader reader(1000);
    QList<FrameReader::Event> events;
    EXPECT_EQ(reader.Feed(GetParam().bytes, events), GetParam().fault);
    EXPECT_TRUE(events.isEmpty());
}

// 0xC2 sets a reserved bit beside FIN and opcode 2; 1001 bytes is one over the limit. HugeClaim is
// a header alone, so its fault must come from the claimed length. Control frames may carry at most
// 125 bytes and need FIN, hence the 126-byte ping and the close sent as 0x08.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebSocketFrameFaults,
    ::testing::Values(
        FaultCase{"Unmasked", Masked(0x82, "abc", false), FrameReader::Fault::Unmasked},
        FaultCase{"ReservedBit", Masked(0xC2, "abc"), FrameReader::Fault::Reserved},
        FaultCase{"UnknownOpcode", Masked(0x83, "abc"), FrameReader::Fault::BadOpcode},
        FaultCase{"TooLarge", Masked(0x82, QByteArray(1001, 'x')), FrameReader::Fault::TooLarge},
        FaultCase{"HugeClaim", QByteArray("\x82\xff\x7f\xff\xff\xff\xff\xff\xff\xff\0\0\0\0", 14),
                  FrameReader::Fault::TooLarge},
        FaultCase{"LongPing", Masked(0x89, QByteArray(126, 'p')), FrameReader::Fault::BadControl},
        FaultCase{"CutClose", Masked(0x08, "ab"), FrameReader::Fault::BadControl}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebSocketFrames, OpeningRequestOfABrowserIsReadAndOthersAreNot) {
    const QByteArray good = "GET /s/0 HTTP/1.1\r\nHost: 127.0.0.1:5\r\nUpgrade: websocket\r\n"
                            "Connection: keep-alive, Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: orvane://m1\r\n\r\n";
    const auto request = websocket::ParseOpeningRequest(good);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->path, "/s/0");
    EXPECT_EQ(request->origin, "orvane://m1");
    EXPECT_TRUE(websocket::AcceptAnswer(request->key).contains("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
    // Each altered request is a fresh copy of the good one, because replace() edits in place.
    const QList<QByteArray> bad = {
        QByteArray(good).replace("GET", "POST"),
        QByteArray(good).replace("Upgrade: websocket", "Upgrade: h2c"),
        QByteArray(good).replace("Version: 13", "Version: 8"),
        QByteArray(good).replace("dGhlIHNhbXBsZSBub25jZQ==", "short"),
        QByteArray(good).replace("Origin: orvane://m1\r\n", "Origin: orvane://m1\r\nOrigin: orvane://m2\r\n"),
        QByteArray(good).replace("Host: 127.0.0.1:5", "NoColonHere"),
        QByteArray("GET /s/0 HTTP/1.0\r\n\r\n"),
        QByteArray()};
    for (const QByteArray& b : bad)
        EXPECT_FALSE(websocket::ParseOpeningRequest(b)) << b.constData();
}

} // namespace
