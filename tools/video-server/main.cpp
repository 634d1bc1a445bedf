// orvane-video-server: the demo site's video server. Prints
// "listening on ADDR:PORT" once it accepts connections.
#include "tools/video-server/ServerOptions.h"
#include "tools/video-server/VideoServer.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) {
    stopRequested = 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const auto options = videoserver::parseOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "%s\n%s", error.c_str(), videoserver::kUsage);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    videoserver::VideoServer server(*options);
    if (!server.listen(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("listening on %s:%u\n", options->listenAddress.c_str(), static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    server.run([] { return stopRequested != 0; });
    return 0;
}
