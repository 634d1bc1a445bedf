// orvane-fault-proxy: a TCP forwarder that injects timing and connection
// faults, so that the client's reliability can be tested against real sockets.
#include "Event.h"
#include "FaultProxy.h"
#include "ProxyOptions.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// A signal handler is passed no context, so it finds the stop event through this global.
int g_stopFd = -1;

// Does nothing but write(), which is async-signal-safe.
extern "C" void OnStopSignal(int) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = write(g_stopFd, &one, sizeof one);
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string_view> args(argv + 1, argv + argc);
    auto parsed = faultproxy::ParseProxyOptions(args);
    // Tested first, because options is empty after a help request too. A bad command line exits
    // with 2, a failure at run time with 1.
    if (parsed.helpRequested) {
        std::fputs(faultproxy::ProxyUsage, stdout);
        return 0;
    }
    if (!parsed.options) {
        std::fprintf(stderr, "orvane-fault-proxy: %s\n%s", parsed.error.c_str(), faultproxy::ProxyUsage);
        return 2;
    }

    try {
        faultproxy::Event stop;
        // Must be set before the handlers are installed, or an early signal would write to
        // descriptor -1.
        g_stopFd = stop.Fd();
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);

        faultproxy::FaultProxy proxy(std::move(*parsed.options), stop);
        std::printf("listening %d\n", proxy.Port());
        // Into a pipe stdout is fully buffered, and a reader waiting for the port would get
        // nothing while the proxy runs.
        std::fflush(stdout);
        proxy.Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane-fault-proxy: %s\n", e.what());
        return 1;
    }
    return 0;
}
