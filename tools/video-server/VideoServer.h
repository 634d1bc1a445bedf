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
    bool listen(std::string& error);
    uint16_t port() const { return port_; }
    // Accepts connections until shouldStop() turns true, then ends every
    // connection and encoder.
    void run(const std::function<bool()>& shouldStop);

  private:
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void serve(int fd, const std::string& peer);
    void streamChannel(int fd, int channel);
    void sendGarbage(int fd);
    void holdOpen(int fd);
    void logRequest(const std::string& peer, int channel);
    void reap(bool all);

    const ServerOptions options_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::array<std::unique_ptr<ChannelEncoder>, kChannelCount> channels_;
    std::list<std::unique_ptr<Connection>> connections_; // accept thread only

    std::mutex logMutex_;
    std::FILE* log_ = nullptr; // guarded by logMutex_
};

} // namespace videoserver
