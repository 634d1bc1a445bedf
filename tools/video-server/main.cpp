// orvane-video-server: the demo site's video server. Prints
// "listening on ADDR:PORT" once it accepts connections, then the stream form
// it sends on a line of its own.
#include "tools/video-server/ServerOptions.h"
#include "tools/video-server/VideoServer.h"

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The signal may land on any of the server's threads, not only the one that
// reads the flag: a lock-free atomic is both safe in a handler and visible
// across threads (a volatile sig_atomic_t is only the former).
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void RequestStop(int) {
    stopRequested.store(true);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const auto options = videoserver::ParseOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "%s\n%s", error.c_str(), videoserver::Usage);
        return 2;
    }
    // The encoders would describe themselves and their statistics on every
    // start and stop; only what goes wrong is worth a line.
    av_log_set_level(AV_LOG_WARNING);
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    videoserver::VideoServer server(*options);
    if (!server.Listen(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("listening on %s:%u\n", options->listenAddress.c_str(), static_cast<unsigned>(server.Port()));
    std::printf("sending %s\n", videoserver::Describe(options->form).c_str());
    std::fflush(stdout);
    server.Run([] { return stopRequested.load(); });
    return 0;
}
