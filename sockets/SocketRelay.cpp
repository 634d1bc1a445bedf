#include "sockets/SocketRelay.h"

#include <QTcpSocket>

namespace socketbridge {
namespace {
// Close codes the page sees.
constexpr std::uint16_t CloseNormal = 1000;
constexpr std::uint16_t CloseProtocolError = 1002;
constexpr std::uint16_t CloseTooBig = 1009;
// After a close has begun, how long either side may take to go.
constexpr int ClosingGraceMs = 5000;
// The most a frame head of ours takes (unmasked, 64-bit length).
constexpr std::int64_t MaxFrameHeadBytes = 10;
// Room the endpoint's data leaves in the page's queue, so that the close
// frame after it always fits: a control frame at its largest.
constexpr std::int64_t ControlRoomBytes = 2 + 125;
} // namespace

SocketRelay::SocketRelay(QTcpSocket* page, const QByteArray& key, QTcpSocket* endpoint, const Limits& limits,
                         QObject* parent)
    : QObject(parent), page_(page), endpoint_(endpoint), key_(key), limits_(limits),
      reader_(limits.maxFrameBytes) {
    endpoint_->setParent(this);
    Wire();
    if (endpoint_->state() == QAbstractSocket::ConnectedState)
        EndpointConnected();
    else
        connectTimer_.start(limits_.connectTimeoutMs);
}

void SocketRelay::Wire() {
    page_->setParent(this);
    // Bounded read buffers: a side that is not read stops being read from
    // the system too, so its sender waits instead of the bridge filling up.
    page_->setReadBufferSize(limits_.readChunkBytes);
    endpoint_->setReadBufferSize(limits_.readChunkBytes);

    connect(endpoint_, &QTcpSocket::connected, this, &SocketRelay::EndpointConnected);
    connect(endpoint_, &QTcpSocket::errorOccurred, this, [this] {
        if (!upgraded_)
            EndpointFailed();
    });
    connect(endpoint_, &QTcpSocket::disconnected, this, [this] {
        endpointClosing_ = true;
        PumpFromEndpoint();
        CheckDone();
    });
    connect(page_, &QTcpSocket::disconnected, this, [this] {
        pageClosing_ = true;
        if (endpoint_->state() != QAbstractSocket::UnconnectedState)
            endpoint_->disconnectFromHost();
        CheckDone();
    });
    connect(page_, &QTcpSocket::errorOccurred, this, [this] {
        if (page_->state() == QAbstractSocket::UnconnectedState)
            CheckDone();
    });

    connectTimer_.setSingleShot(true);
    connect(&connectTimer_, &QTimer::timeout, this, [this] {
        if (upgraded_)
            Finish(); // the closing grace is over
        else
            EndpointFailed();
    });
}

SocketRelay::~SocketRelay() {
    // Sockets that outlive a close are cut off, not left to linger.
    page_->abort();
    endpoint_->abort();
}

void SocketRelay::EndpointConnected() {
    connectTimer_.stop();
    upgraded_ = true;
    if (!ToPage(websocket::AcceptAnswer(key_)))
        return;
    connect(page_, &QTcpSocket::readyRead, this, &SocketRelay::PumpFromPage);
    connect(endpoint_, &QTcpSocket::readyRead, this, &SocketRelay::PumpFromEndpoint);
    // Room on one side is what lets the other be read again.
    connect(page_, &QTcpSocket::bytesWritten, this, &SocketRelay::PumpFromEndpoint);
    connect(endpoint_, &QTcpSocket::bytesWritten, this, &SocketRelay::PumpFromPage);
    PumpFromPage();
    PumpFromEndpoint();
}

void SocketRelay::EndpointFailed() {
    if (upgraded_ || finished_)
        return;
    connectTimer_.stop();
    endpoint_->abort();
    // The page's WebSocket fails to open: the movie is told at once.
    if (!ToPage(websocket::RefusalAnswer(502, "Bad Gateway")))
        return;
    pageClosing_ = true;
    page_->disconnectFromHost();
    connectTimer_.start(ClosingGraceMs);
    CheckDone();
}

void SocketRelay::PumpFromPage() {
    if (!upgraded_ || pageClosing_ || finished_)
        return;
    while (page_->bytesAvailable() > 0 && endpoint_->bytesToWrite() < limits_.maxQueuedBytes) {
        QList<websocket::FrameReader::Event> events;
        const auto fault = reader_.Feed(page_->read(limits_.readChunkBytes), events);
        for (const auto& event : events) {
            switch (event.kind) {
            case websocket::FrameReader::Event::Kind::Data:
                if (!endpointClosing_)
                    endpoint_->write(event.payload);
                break;
            case websocket::FrameReader::Event::Kind::Ping:
                // A pong waits in the page's queue like data: a page that
                // pings and never reads fills it and is cut off.
                if (!ToPage(websocket::EncodeFrame(websocket::Opcode::Pong, event.payload)))
                    return;
                break;
            case websocket::FrameReader::Event::Kind::Pong:
                break;
            case websocket::FrameReader::Event::Kind::Close:
                // The movie closed its socket: what it sent before still
                // reaches the endpoint, then the endpoint is closed.
                ClosePage(CloseNormal);
                return;
            }
        }
        if (fault != websocket::FrameReader::Fault::None) {
            ClosePage(fault == websocket::FrameReader::Fault::TooLarge ? CloseTooBig : CloseProtocolError);
            return;
        }
    }
}

void SocketRelay::PumpFromEndpoint() {
    if (!upgraded_ || pageClosing_ || finished_)
        return;
    // A chunk is read only when its frame fits the page's queue whole, so
    // the endpoint's bytes wait in its own socket, never past the cap.
    while (endpoint_->bytesAvailable() > 0 &&
           page_->bytesToWrite() + limits_.readChunkBytes + MaxFrameHeadBytes + ControlRoomBytes <=
               limits_.maxQueuedBytes) {
        if (!ToPage(
                websocket::EncodeFrame(websocket::Opcode::Binary, endpoint_->read(limits_.readChunkBytes))))
            return;
    }
    // The endpoint closed and all it sent is on its way: the page's turn.
    if (endpointClosing_ && endpoint_->bytesAvailable() == 0)
        ClosePage(CloseNormal);
}

void SocketRelay::ClosePage(std::uint16_t code) {
    if (pageClosing_)
        return;
    if (!ToPage(websocket::CloseFrame(code)))
        return;
    pageClosing_ = true;
    page_->disconnectFromHost();
    if (endpoint_->state() != QAbstractSocket::UnconnectedState) {
        endpointClosing_ = true;
        endpoint_->disconnectFromHost();
    }
    connectTimer_.start(ClosingGraceMs);
    CheckDone();
}

bool SocketRelay::ToPage(const QByteArray& bytes) {
    if (finished_)
        return false;
    if (page_->bytesToWrite() + bytes.size() > limits_.maxQueuedBytes) {
        CutOff();
        return false;
    }
    page_->write(bytes);
    return true;
}

void SocketRelay::CutOff() {
    pageClosing_ = true;
    endpointClosing_ = true;
    // Both go at once, what they hold with them: nothing waits for a page
    // that does not read.
    Finish();
    page_->abort();
    endpoint_->abort();
}

void SocketRelay::CheckDone() {
    if (page_->state() == QAbstractSocket::UnconnectedState &&
        endpoint_->state() == QAbstractSocket::UnconnectedState)
        Finish();
}

void SocketRelay::Finish() {
    if (finished_)
        return;
    finished_ = true;
    connectTimer_.stop();
    emit finished();
}

} // namespace socketbridge
