/*
 * Accepts clients and runs each connection on its own thread. Run hands every accepted descriptor
 * to Start, whose thread raises a finished flag as its last step; ReapFinished then joins and
 * removes that worker. The threads use the proxy's options, log and stop event by reference, so
 * they must be joined before the proxy goes away.
 */
#include "FaultProxy.h"

#include "ProxyConnection.h"

#include <cerrno>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <system_error>

namespace faultproxy {

FaultProxy::FaultProxy(ProxyOptions options, const Event& stop)
    : options_(std::move(options)), stop_(stop),
      log_(options_.logPath.empty() ? ProxyLog() : ProxyLog(options_.logPath)),
      listener_(ListenOn(options_.listen)), seed_(options_.seed ? *options_.seed : std::random_device{}()) {}

// Finds an empty list after a normal Run. Otherwise the joins are required, since destroying a
// joinable std::thread terminates the process.
FaultProxy::~FaultProxy() {
    for (auto& w : workers_)
        w->thread.join();
}

int FaultProxy::Port() const {
    return LocalPort(listener_.Get());
}

void FaultProxy::Run() {
    while (!stop_.IsSet()) {
        pollfd fds[2] = {{listener_.Get(), POLLIN, 0}, {stop_.Fd(), POLLIN, 0}};
        // The time-out only bounds how long finished connections wait to be joined.
        int n = poll(fds, 2, 500);
        ReapFinished();
        if (n <= 0 || fds[1].revents)
            continue;
        int fd = accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            Start(UniqueFd(fd));
        } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // Out of descriptors: the pending client stays queued; try again
            // once connections have ended instead of spinning on poll.
            pollfd s{stop_.Fd(), POLLIN, 0};
            poll(&s, 1, 100);
        }
    }
    for (auto& w : workers_)
        w->thread.join();
    workers_.clear();
}

void FaultProxy::Start(UniqueFd client) {
    // Ids start at 1, so a faultsOn of 3 faults connections 1 to 3, and leaving it unset faults
    // all of them.
    const std::uint64_t id = ++accepted_;
    const bool faulted = !options_.faultsOn || id <= *options_.faultsOn;
    const std::uint32_t seed = seed_ + static_cast<std::uint32_t>(id) * 0x9E3779B9u;
    auto worker = std::make_unique<Worker>();
    // The worker lives on the heap, so this pointer stays valid for the thread when the unique_ptr
    // moves into the list.
    Worker* w = worker.get();
    try {
        auto connection =
            std::make_shared<ProxyConnection>(id, std::move(client), options_, faulted, seed, stop_, log_);
        w->thread = std::thread([connection, w] {
            connection->Run();
            w->finished.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        // No thread to spare: this client is dropped, the proxy carries on.
        log_.Line("conn " + std::to_string(id) + " dropped: no thread");
        return;
    }
    workers_.push_back(std::move(worker));
}

void FaultProxy::ReapFinished() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if ((*it)->finished.load(std::memory_order_acquire)) {
            (*it)->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace faultproxy
