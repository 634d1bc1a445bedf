/*
 * Turns bytes into WebSocket handshakes and frames and back, without touching a socket. The two
 * request parsers share one header splitter and differ in the fields they insist on; the answer
 * builders return complete HTTP heads ready to be written. After the upgrade, EncodeFrame builds
 * what goes to the page, while FrameReader::Feed takes apart what comes from it. The reader is the
 * one piece with state: it remembers a half-read head, the mask position and any fault between
 * calls, so one reader must serve one connection and be fed its bytes in order.
 */
#include "sockets/WebSocketFrames.h"

#include <QCryptographicHash>
#include <QList>
#include <utility>

namespace websocket {
namespace {

// Fixed by RFC 6455: the client does the same computation with this text, so any change makes it
// reject the answer.
constexpr char AcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// Control frames carry at most this much (the protocol's own limit).
constexpr std::uint64_t MaxControlBytes = 125;

// Looks for a whole item in a comma-separated field value, ignoring case and surrounding blanks:
// "keep-alive, Upgrade" holds "upgrade", but "upgraded" does not.
bool HasToken(const QByteArray& value, const QByteArray& token) {
    for (const QByteArray& part : value.split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A request's head: its start line for method, and its header fields with
// their names in lower case, in order.
struct Head {
    QByteArray path;
    // A list rather than a map keeps repeated fields, which lets the parsers count origins and
    // keys.
    QList<std::pair<QByteArray, QByteArray>> fields;
};

// Splits at line feeds and trims each line, which also drops the carriage return. The start line
// must be exactly three parts separated by single spaces; a later line without a name before its
// colon rejects the whole head.
std::optional<Head> ParseHead(const QByteArray& head, const QByteArray& method) {
    QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return std::nullopt;
    const QList<QByteArray> start = lines.takeFirst().trimmed().split(' ');
    if (start.size() != 3 || start[0] != method || start[2] != "HTTP/1.1" || !start[1].startsWith('/'))
        return std::nullopt;
    Head parsed{start[1], {}};
    for (const QByteArray& raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        parsed.fields.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    return parsed;
}

} // namespace

std::optional<OpeningRequest> ParseOpeningRequest(const QByteArray& head) {
    const auto parsed = ParseHead(head, "GET");
    if (!parsed)
        return std::nullopt;
    OpeningRequest request;
    request.path = parsed->path;
    QByteArray upgrade, connection, version;
    // A missing origin is let through and leaves request.origin empty, so the caller decides what
    // that means; the key must appear exactly once.
    int origins = 0, keys = 0;
    for (const auto& [name, value] : parsed->fields) {
        if (name == "upgrade")
            upgrade = value;
        else if (name == "connection")
            connection = value;
        else if (name == "sec-websocket-version")
            version = value;
        else if (name == "sec-websocket-key") {
            request.key = value;
            ++keys;
        } else if (name == "origin") {
            request.origin = QString::fromUtf8(value);
            ++origins;
        }
    }
    // A request naming two origins or two keys is not one a browser sends.
    if (origins > 1 || keys != 1 || !HasToken(upgrade, "websocket") || !HasToken(connection, "upgrade") ||
        version != "13" || QByteArray::fromBase64(request.key).size() != 16)
        return std::nullopt;
    return request;
}

// Unlike the opening request, this one must name exactly one origin, since ConnectAnswer puts it
// into its reply.
std::optional<ConnectRequest> ParseConnectRequest(const QByteArray& head) {
    const auto parsed = ParseHead(head, "POST");
    if (!parsed)
        return std::nullopt;
    ConnectRequest request{parsed->path, {}};
    int origins = 0;
    for (const auto& [name, value] : parsed->fields) {
        if (name == "origin") {
            request.origin = QString::fromUtf8(value);
            ++origins;
        } else if ((name == "content-length" && value != "0") || name == "transfer-encoding") {
            return std::nullopt; // the request has no body
        }
    }
    if (origins != 1)
        return std::nullopt;
    return request;
}

QByteArray ConnectAnswer(int status, const char* reason, const QString& origin, const QByteArray& body) {
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nAccess-Control-Allow-Origin: " + origin.toUtf8() +
           "\r\nCache-Control: no-store\r\nContent-Type: text/plain\r\nConnection: "
           "close\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray AcceptAnswer(const QByteArray& key) {
    // The key is hashed as the base64 text received, not decoded first.
    const QByteArray accept = QCryptographicHash::hash(key + AcceptGuid, QCryptographicHash::Sha1).toBase64();
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           accept + "\r\n\r\n";
}

QByteArray RefusalAnswer(int status, const char* reason) {
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

QByteArray EncodeFrame(Opcode opcode, const QByteArray& payload) {
    QByteArray frame;
    // Ten bytes is the largest head: two fixed bytes and a 64-bit length.
    frame.reserve(payload.size() + 10);
    frame += char(0x80 | std::uint8_t(opcode));
    const auto size = std::uint64_t(payload.size());
    // The shortest length form is chosen, high byte first: 125 fits in the second byte, 300
    // becomes 126, 0x01, 0x2C, and 65536 takes 127 and eight bytes.
    if (size < 126) {
        frame += char(size);
    } else if (size <= 0xffff) {
        frame += char(126);
        frame += char(size >> 8);
        frame += char(size & 0xff);
    } else {
        frame += char(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += char((size >> shift) & 0xff);
    }
    return frame + payload;
}

QByteArray CloseFrame(std::uint16_t code) {
    QByteArray payload;
    // The code goes high byte first: 1000 is sent as 0x03, 0xE8.
    payload += char(code >> 8);
    payload += char(code & 0xff);
    return EncodeFrame(Opcode::Close, payload);
}

// A fault is kept in fault_, so later calls consume nothing and return it again. Events found
// before the fault stay in out, and the caller can still act on them.
FrameReader::Fault FrameReader::Feed(QByteArray input, QList<Event>& out) {
    qsizetype at = 0;
    while (fault_ == Fault::None && at < input.size()) {
        if (!inPayload_) {
            // The head: two bytes, an extended length, the mask.
            head_ += input[at++];
            if (head_.size() < 2)
                continue;
            const auto b0 = std::uint8_t(head_[0]), b1 = std::uint8_t(head_[1]);
            const std::uint8_t code = b0 & 0x0f;
            // Checked once, as soon as the second byte arrives, so a bad frame is reported without
            // waiting for its length and mask.
            if (head_.size() == 2) {
                if (b0 & 0x70) {
                    fault_ = Fault::Reserved;
                    break;
                }
                if (!(b1 & 0x80)) {
                    fault_ = Fault::Unmasked; // a client must mask every frame
                    break;
                }
                if (code != 0 && code != 1 && code != 2 && code != 8 && code != 9 && code != 10) {
                    fault_ = Fault::BadOpcode;
                    break;
                }
            }
            const int lengthBytes = (b1 & 0x7f) == 126 ? 2 : (b1 & 0x7f) == 127 ? 8 : 0;
            // A complete head is 6, 8 or 14 bytes, depending on the length form.
            if (head_.size() < 2 + lengthBytes + 4)
                continue;
            std::uint64_t length = b1 & 0x7f;
            if (lengthBytes) {
                length = 0;
                for (int i = 0; i < lengthBytes; ++i)
                    length = length << 8 | std::uint8_t(head_[2 + i]);
            }
            opcode_ = Opcode(code);
            const bool control = code >= 8;
            // Control frames must be short and unfragmented, which also bounds what control_ can
            // gather.
            if (control && (length > MaxControlBytes || !(b0 & 0x80))) {
                fault_ = Fault::BadControl;
                break;
            }
            // Judged on the announced length, before any payload is taken.
            if (length > maxFrameBytes_) {
                fault_ = Fault::TooLarge;
                break;
            }
            for (int i = 0; i < 4; ++i)
                mask_[i] = std::uint8_t(head_[2 + lengthBytes + i]);
            head_.clear();
            remaining_ = length;
            offset_ = 0;
            inPayload_ = true;
            control_.clear();
        }
        // Taking the minimum in 64 bits keeps the cast in range however long the frame is. For an
        // empty payload, or when the input ends with the head, take is 0.
        const qsizetype take =
            qsizetype(std::min<std::uint64_t>(remaining_, std::uint64_t(input.size() - at)));
        QByteArray piece = input.mid(at, take);
        at += take;
        // The mask repeats every four payload bytes, counted from the frame's start and not the
        // piece's: if 5 bytes came earlier, the next uses mask_[1].
        for (qsizetype i = 0; i < piece.size(); ++i)
            piece[i] = char(std::uint8_t(piece[i]) ^ mask_[(offset_ + std::uint64_t(i)) % 4]);
        offset_ += std::uint64_t(take);
        remaining_ -= std::uint64_t(take);
        const bool control = std::uint8_t(opcode_) >= 8;
        // Control payloads are held until complete, so a ping can be answered with its whole
        // payload. Text, binary and continuation pieces all come out as Data, with no mark where a
        // message ends.
        if (control)
            control_ += piece;
        else if (!piece.isEmpty())
            out.append(Event{Event::Kind::Data, piece});
        // Also reached in the same turn as the head when the length is 0, so an empty ping or
        // close is reported without waiting for more input.
        if (remaining_ == 0) {
            inPayload_ = false;
            if (opcode_ == Opcode::Close)
                out.append(Event{Event::Kind::Close, control_});
            else if (opcode_ == Opcode::Ping)
                out.append(Event{Event::Kind::Ping, control_});
            else if (opcode_ == Opcode::Pong)
                out.append(Event{Event::Kind::Pong, control_});
        }
    }
    return fault_;
}

} // namespace websocket
