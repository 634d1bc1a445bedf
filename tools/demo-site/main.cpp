// orvane-demo-site: a local stand-in for the game web server.
//   orvane-demo-site [--listen ADDR] [--port N] [--root DIR] [--log FILE] [--feed-port N]
// Prints "Listening on http://ADDR:PORT/" once it accepts connections; with
// --port 0 the system picks the port. --feed-port also serves the table's
// live feed (TableFeed) on that port of ADDR and prints "Table feed on
// ADDR:PORT" first; without it there is no feed.
#include "tools/demo-site/Site.h"
#include "tools/demo-site/TableFeed.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

struct Options {
    std::string listen = "127.0.0.1";
    int port = 8082;
    std::filesystem::path root;
    std::string log;
    std::optional<int> feedPort;
};

int Usage() {
    std::fprintf(
        stderr,
        "usage: orvane-demo-site [--listen ADDR] [--port N] [--root DIR] [--log FILE] [--feed-port N]\n");
    return 2;
}

std::optional<int> ParsePort(const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int port = std::stoi(text);
    if (port > 65535)
        return std::nullopt;
    return port;
}

// The site's files lie beside the program in the program folder, or in the
// source tree when the program runs from a build tree without them.
std::filesystem::path DefaultRoot() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const auto beside = exe.parent_path() / "demo-site";
        if (std::filesystem::exists(beside / "accounts.txt", error))
            return beside;
    }
    return ORVANE_DEMO_SITE_SOURCE_DIR;
}

std::optional<Options> ParseArguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return std::nullopt;
        const std::string value = argv[++i];
        if (arg == "--listen") {
            options.listen = value;
        } else if (arg == "--port") {
            const auto port = ParsePort(value);
            if (!port)
                return std::nullopt;
            options.port = *port;
        } else if (arg == "--root") {
            options.root = value;
        } else if (arg == "--log") {
            options.log = value;
        } else if (arg == "--feed-port") {
            options.feedPort = ParsePort(value);
            if (!options.feedPort)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (options.root.empty())
        options.root = DefaultRoot();
    return options;
}

} // namespace

int main(int argc, char** argv) {
    const auto options = ParseArguments(argc, argv);
    if (!options)
        return Usage();

    // Termination signals are taken by a thread of ours, so that the server
    // is stopped from ordinary code rather than from a signal handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    demosite::Site site(options->root, options->log);
    if (!site.Ready()) {
        std::fprintf(stderr, "orvane-demo-site: cannot read %s\n", (options->root / "accounts.txt").c_str());
        return 1;
    }
    const int port = site.Bind(options->listen, options->port);
    if (port < 0) {
        std::fprintf(stderr, "orvane-demo-site: cannot listen on %s port %d\n", options->listen.c_str(),
                     options->port);
        return 1;
    }

    // The table's name in the feed is the one the demo's game movie shows.
    demosite::TableFeed feed("B1", [&site](const std::string& line) { site.Note(line); });
    if (options->feedPort) {
        const int feedPort = feed.Bind(options->listen, *options->feedPort);
        if (feedPort < 0) {
            std::fprintf(stderr, "orvane-demo-site: cannot serve the table feed on %s port %d\n",
                         options->listen.c_str(), *options->feedPort);
            return 1;
        }
        std::printf("Table feed on %s:%d\n", options->listen.c_str(), feedPort);
        feed.Start();
    }

    // A stop that arrives before the server has entered its accept loop is
    // lost, so it waits for that loop (or for serving to have ended).
    std::atomic<bool> finished{false};
    std::thread stopper([&site, &finished, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        while (!finished && !site.Serving())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!finished)
            site.Stop();
    });

    const bool v6 = options->listen.find(':') != std::string::npos;
    std::printf("Listening on http://%s:%d/\n", (v6 ? "[" + options->listen + "]" : options->listen).c_str(),
                port);
    std::fflush(stdout);
    const bool served = site.Serve();

    finished = true;
    // Wakes the stopper if serving ended for another reason.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return served ? 0 : 1;
}
