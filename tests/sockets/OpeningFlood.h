#pragma once
// A local process that knows nothing of the bridge, as a test plays it.
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace sockettest {

// Connections that open and trickle their request a byte at a time, and
// open again as soon as they are let go: a local process that knows nothing,
// on a thread of its own (a standard one, which the race checker sees).
class OpeningFlood {
  public:
    OpeningFlood(quint16 port, int count) {
        thread_ = std::thread([this, port, count] {
            QEventLoop loop;
            std::vector<std::unique_ptr<QTcpSocket>> sockets;
            const auto open = [port](QTcpSocket* socket) {
                socket->abort();
                socket->connectToHost(QStringLiteral("127.0.0.1"), port);
                socket->write("GET /");
            };
            for (int i = 0; i < count; ++i) {
                sockets.push_back(std::make_unique<QTcpSocket>());
                QTcpSocket* socket = sockets.back().get();
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket, open] {
                    reopened.fetch_add(1);
                    QTimer::singleShot(0, socket, [socket, open] { open(socket); });
                });
                open(socket);
            }
            // Also what wakes the loop to look at the stop flag.
            QTimer trickle;
            QObject::connect(&trickle, &QTimer::timeout, [&sockets] {
                for (const auto& socket : sockets)
                    if (socket->state() == QAbstractSocket::ConnectedState)
                        socket->write("a");
            });
            trickle.start(100);
            while (!stop_.load())
                loop.processEvents(QEventLoop::WaitForMoreEvents);
        });
    }
    ~OpeningFlood() {
        stop_.store(true);
        thread_.join();
    }
    std::atomic<int> reopened{0};

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace sockettest
