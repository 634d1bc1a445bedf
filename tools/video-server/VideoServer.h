#pragma once
// Listens for video requests and serves each connection on a thread of its
// own; the channels' encoders are shared by their viewers.
#include "tools/video-server/ChannelEncoder.h"
#include "tools/video-server/ChannelLook.h"
#include "tools/video-server/ServerOptions.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace videoserver {

class VideoServer {
  public:
    explicit VideoServer(ServerOptions options);
    ~VideoServer();
    VideoServer(const VideoServer&) = delete;
    VideoServer& operator=(const VideoServer&) = delete;

    // Binds and listens; false with a message when that fails.
    bool Listen(std::string& error);
    uint16_t Port() const { return port_; }
    // Accepts connections until shouldStop() turns true, then ends every
    // connection and encoder.
    void Run(const std::function<bool()>& shouldStop);

  private:
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void Serve(int fd, const std::string& peer);
    void StreamChannel(int fd, int channel);
    void SendGarbage(int fd);
    void HoldOpen(int fd);
    void LogRequest(const std::string& peer, int channel);
    void Reap(bool all);

    const ServerOptions options_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::array<std::unique_ptr<ChannelEncoder>, ChannelCount> channels_;
    std::list<std::unique_ptr<Connection>> connections_; // accept thread only

    std::mutex logMutex_;
    std::FILE* log_ = nullptr; // guarded by logMutex_
};

} // namespace videoserver
