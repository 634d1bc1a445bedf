#pragma once
// A server that answers every request with an answer that never ends: as
// fast as the connection takes it, one byte a second (never idle long
// enough for an idle limit), or nothing after its head. Plain sockets, a
// thread a connection, loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>
#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace flashtest {

class StreamServer {
  public:
    enum class Pace { Fast, Trickle, Silent };

    StreamServer(Pace pace, std::string head) : pace_(pace), head_(std::move(head)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~StreamServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        acceptor_.join();
        std::lock_guard lock(lock_);
        // A client that never reads would hold a send for ever.
        for (const int fd : open_)
            ::shutdown(fd, SHUT_RDWR);
        for (std::thread& t : connections_)
            t.join();
        for (const int fd : open_)
            ::close(fd);
    }
    StreamServer(const StreamServer&) = delete;
    StreamServer& operator=(const StreamServer&) = delete;

    QString Base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port_); }
    int Accepted() const { return accepted_; }
    // Connections the client has closed (a send failed on them).
    int Closed() const { return closed_; }

  private:
    void Accept() {
        while (!stopping_) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                return;
            ++accepted_;
            std::lock_guard lock(lock_);
            open_.push_back(fd);
            connections_.emplace_back([this, fd] { Serve(fd); });
        }
    }
    void Serve(int fd) {
        // The request's head, whatever it says.
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, std::size_t(n));
        }
        const std::string chunk(pace_ == Pace::Fast ? 64 * 1024 : 1, 'x');
        bool ok = ::send(fd, head_.data(), head_.size(), MSG_NOSIGNAL) == ssize_t(head_.size());
        while (ok && !stopping_) {
            if (pace_ != Pace::Fast)
                for (int i = 0; i < 10 && !stopping_; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (pace_ == Pace::Silent)
                continue;
            ok = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0;
        }
        if (!ok)
            ++closed_;
        // Closed by the destructor, after the shutdown that ends a send.
    }

    const Pace pace_;
    const std::string head_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> closed_{0};
    std::thread acceptor_;
    std::mutex lock_; // guards connections_ and open_
    std::list<std::thread> connections_;
    std::vector<int> open_;
};

} // namespace flashtest
