// The socket bridge on loopback, as a SWF movie's socket uses it: the
// toolkit's WebSocket client plays the page, a TCP server the endpoint.
//   orvane_bench_sockets [--seconds N] [--rate BYTES_PER_SECOND]
// 1. Round trip: a 64-byte message from the page to an echoing endpoint and
//    back, one at a time (target: under 2 ms).
// 2. A steady stream from the endpoint to the page at the rate (1 MB/s by
//    default) for the seconds given (60 by default), every byte checked, with
//    how late a 10 ms timer of the page's thread came meanwhile.
#include "Percentiles.h"
#include "sockets/SocketBridge.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <cstdio>
#include <cstring>

namespace {

constexpr char Origin[] = "orvane://m1";
constexpr int RoundTrips = 5000;
constexpr int MessageBytes = 64;
constexpr int TickMs = 10;

char PatternByte(qint64 at) {
    return char((at * 131 + 7) % 251);
}

bool Wait(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int seconds = 60;
    qint64 rate = 1000 * 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--rate"))
            rate = std::atoll(argv[i + 1]);
    }

    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QTcpSocket* peer = nullptr;
    bool echo = true;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        peer = server.nextPendingConnection();
        peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QObject::connect(peer, &QTcpSocket::readyRead, [&] {
            const QByteArray bytes = peer->readAll();
            if (echo)
                peer->write(bytes);
        });
    });
    socketbridge::SocketBridge bridge({{"127.0.0.1", server.serverPort()}});
    bridge.Grant(QString::fromLatin1(Origin));

    QWebSocket page(QString::fromLatin1(Origin));
    qint64 received = 0;
    bool intact = true;
    int echoes = 0;
    QObject::connect(&page, &QWebSocket::binaryMessageReceived, [&](const QByteArray& message) {
        if (echo) {
            echoes += message.size() == MessageBytes ? 1 : 0;
            return;
        }
        for (qsizetype i = 0; i < message.size(); ++i)
            intact = intact && message[i] == PatternByte(received + i);
        received += message.size();
    });
    page.open(bridge.ProxyUrl(0));
    if (!Wait([&] { return page.state() == QAbstractSocket::ConnectedState && peer; }, 10000)) {
        std::fprintf(stderr, "the bridge did not connect\n");
        return 1;
    }

    // 1. Round trips.
    std::vector<double> trips;
    const QByteArray message(MessageBytes, 'r');
    for (int i = 0; i < RoundTrips; ++i) {
        QElapsedTimer clock;
        clock.start();
        const int before = echoes;
        page.sendBinaryMessage(message);
        if (!Wait([&] { return echoes > before; }, 5000)) {
            std::fprintf(stderr, "a round trip never came back\n");
            return 1;
        }
        trips.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    const bench::Summary trip = bench::Summarize(trips);
    std::printf("round trip (%d x %d bytes): median %.3f ms, p95 %.3f ms, worst %.3f ms (target < 2 ms)\n",
                RoundTrips, MessageBytes, trip.median, trip.p95, trip.worst);

    // 2. A steady stream, sent in 20 slices a second.
    echo = false;
    const qint64 total = rate * seconds;
    qint64 sent = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer sender;
    QObject::connect(&sender, &QTimer::timeout, [&] {
        const qint64 due = std::min(total, rate * clock.elapsed() / 1000);
        QByteArray slice(due - sent, '\0');
        for (qsizetype i = 0; i < slice.size(); ++i)
            slice[i] = PatternByte(sent + i);
        peer->write(slice);
        sent = due;
    });
    sender.start(50);
    std::vector<double> lateness;
    QElapsedTimer tickClock;
    tickClock.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        lateness.push_back(std::max(0.0, double(tickClock.nsecsElapsed()) / 1e6 - TickMs));
        tickClock.restart();
    });
    tick.start(TickMs);
    const bool done = Wait([&] { return received >= total; }, (seconds + 30) * 1000);
    const double took = double(clock.elapsed()) / 1000;
    const bench::Summary late = bench::Summarize(lateness);
    std::printf("stream %.2f MB at %.2f MB/s for %d s: %lld bytes received in %.1f s, %s, %s; "
                "the page's 10 ms timer late by median %.2f ms, worst %.2f ms\n",
                double(total) / 1e6, double(rate) / 1e6, seconds, static_cast<long long>(received), took,
                done && received == total ? "nothing lost" : "BYTES LOST",
                intact ? "every byte intact" : "BYTES CHANGED", late.median, late.worst);
    return done && intact && received == total ? 0 : 1;
}
