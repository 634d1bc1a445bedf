#pragma once
// The server's half of the WebSocket protocol (RFC 6455) that the socket
// bridge speaks with the page: the opening request, the answer, and frames.
// Pure functions over bytes: the bridge decides what to read and when, which
// is what lets it stop reading one side while the other is behind.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace websocket {

// The request head as far as the bridge cares: where it asks to go, from
// which page, and the key to answer.
struct OpeningRequest {
    QByteArray path;
    QString origin; // empty when the request names none
    QByteArray key;
};

// Whether head (everything up to and including the blank line) is a
// WebSocket opening request of version 13; nullopt when it is anything else.
std::optional<OpeningRequest> ParseOpeningRequest(const QByteArray& head);
// A page's request to have the bridge connect before its WebSocket opens
// ("POST <path> HTTP/1.1", no body): where it asks to go, and from which page.
struct ConnectRequest {
    QByteArray path;
    QString origin;
};
std::optional<ConnectRequest> ParseConnectRequest(const QByteArray& head);
// The answer to it, readable by that page alone (its origin in the answer).
QByteArray ConnectAnswer(int status, const char* reason, const QString& origin, const QByteArray& body);

// The "101 Switching Protocols" answer to a request with this key.
QByteArray AcceptAnswer(const QByteArray& key);
// A plain HTTP refusal that ends the connection.
QByteArray RefusalAnswer(int status, const char* reason);

enum class Opcode : std::uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

// One server frame (never masked, always final).
QByteArray EncodeFrame(Opcode opcode, const QByteArray& payload);
QByteArray CloseFrame(std::uint16_t code);

// Reads the client's frames as their bytes arrive, in any cut. Data frames'
// payloads come out as they arrive, unmasked, without waiting for the frame's
// end, so a large message is never held whole.
class FrameReader {
  public:
    enum class Fault { None, Unmasked, Reserved, BadOpcode, TooLarge, BadControl };
    struct Event {
        enum class Kind { Data, Close, Ping, Pong } kind;
        QByteArray payload;
    };

    explicit FrameReader(std::uint64_t maxFrameBytes) : maxFrameBytes_(maxFrameBytes) {}

    // Consumes input wholly; appends what it found to out. After a fault
    // nothing more is read.
    Fault Feed(QByteArray input, QList<Event>& out);
    Fault LastFault() const { return fault_; }

  private:
    std::uint64_t maxFrameBytes_;
    Fault fault_ = Fault::None;
    QByteArray head_; // the bytes of a frame head not yet complete
    bool inPayload_ = false;
    Opcode opcode_ = Opcode::Binary;
    std::uint64_t remaining_ = 0;
    std::uint64_t offset_ = 0; // into the payload, for the mask
    std::uint8_t mask_[4] = {};
    QByteArray control_; // a control frame's payload, gathered whole
};

} // namespace websocket
