#pragma once
// A WebSocket client of the test's own on a plain TCP socket: it sends the
// opening request it is told to, masks what it sends, and reads only when
// asked, so a test can play a page that stops reading.
#include "sockets/WebSocketFrames.h"

#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUrl>

namespace sockettest {

class RawWebSocket {
  public:
    QTcpSocket socket;

    void Open(const QUrl& url, const QString& origin) {
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(url.port()));
        socket.write("GET " + url.path().toUtf8() +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: " +
                     origin.toUtf8() + "\r\n\r\n");
    }
    // The answer's head once it is in: the status line and headers.
    QByteArray TakeHead() {
        buffer_ += socket.readAll();
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (end < 0)
            return {};
        QByteArray head = buffer_.left(end + 4);
        buffer_.remove(0, end + 4);
        headDone_ = true;
        return head;
    }
    // Reads what has arrived and returns the payload bytes of the data frames
    // so far (server frames are never masked, so a plain walk suffices).
    QByteArray TakeData() {
        if (headDone_)
            buffer_ += socket.readAll();
        if (!headDone_ && TakeHead().isEmpty())
            return {};
        QByteArray data;
        for (;;) {
            if (buffer_.size() < 2)
                break;
            const auto b0 = quint8(buffer_[0]), b1 = quint8(buffer_[1]);
            int headSize = 2;
            quint64 length = b1 & 0x7f;
            if (length == 126) {
                headSize = 4;
                if (buffer_.size() < 4)
                    break;
                length = quint64(quint8(buffer_[2])) << 8 | quint8(buffer_[3]);
            } else if (length == 127) {
                headSize = 10;
                if (buffer_.size() < 10)
                    break;
                length = 0;
                for (int i = 0; i < 8; ++i)
                    length = length << 8 | quint8(buffer_[2 + i]);
            }
            if (quint64(buffer_.size()) < headSize + length)
                break;
            const QByteArray payload = buffer_.mid(headSize, qsizetype(length));
            buffer_.remove(0, headSize + qsizetype(length));
            if ((b0 & 0x0f) == 8)
                closeSeen = true;
            else
                data += payload;
        }
        return data;
    }
    void Send(const QByteArray& payload, quint8 opcode = 2) {
        QByteArray frame;
        frame += char(0x80 | opcode);
        if (payload.size() < 126) {
            frame += char(0x80 | payload.size());
        } else if (payload.size() <= 0xffff) {
            frame += char(0x80 | 126);
            frame += char(payload.size() >> 8);
            frame += char(payload.size() & 0xff);
        } else {
            frame += char(0x80 | 127);
            for (int shift = 56; shift >= 0; shift -= 8)
                frame += char((quint64(payload.size()) >> shift) & 0xff);
        }
        const quint32 mask = QRandomGenerator::global()->generate();
        const char key[4] = {char(mask >> 24), char(mask >> 16), char(mask >> 8), char(mask)};
        frame.append(key, 4);
        for (qsizetype i = 0; i < payload.size(); ++i)
            frame += char(payload[i] ^ key[i % 4]);
        socket.write(frame);
    }
    bool closeSeen = false;

  private:
    QByteArray buffer_;
    bool headDone_ = false;
};

} // namespace sockettest
