#pragma once
// Accepts clients and gives each connection a thread of its own until the
// stop event fires; then waits for every connection to wind down.
#include "Event.h"
#include "ProxyLog.h"
#include "ProxyOptions.h"
#include "common/UniqueFd.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <thread>

namespace faultproxy {

using common::UniqueFd;

class FaultProxy {
  public:
    // Opens the listening socket and the log; throws std::runtime_error on failure.
    FaultProxy(ProxyOptions options, const Event& stop);
    ~FaultProxy();

    int Port() const;
    void Run();

  private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> finished{false};
    };
    void Start(UniqueFd client);
    void ReapFinished();

    ProxyOptions options_;
    const Event& stop_;
    ProxyLog log_;
    UniqueFd listener_;
    std::uint32_t seed_;
    std::uint64_t accepted_ = 0;
    std::list<std::unique_ptr<Worker>> workers_; // accept thread only
};

} // namespace faultproxy
