#pragma once
// One client connection: reaches the target, runs both directions, and ends
// the connection the way the faults ask (normal close, cut, or reset).
#include "Event.h"
#include "FaultPump.h"
#include "ProxyLog.h"
#include "ProxyOptions.h"
#include "common/UniqueFd.h"

#include <cstdint>
#include <string>

namespace faultproxy {

using common::UniqueFd;

class ProxyConnection {
  public:
    ProxyConnection(std::uint64_t id, UniqueFd client, const ProxyOptions& options, bool faulted,
                    std::uint32_t seed, const Event& stop, ProxyLog& log);

    // Blocks until the connection is over or the proxy stops.
    void Run();

  private:
    void Note(const std::string& text);
    void NoteEnd(PumpEnd end, std::uint64_t bytes);
    std::optional<FaultPlan> PlanFor(Direction direction) const;
    void Cut(UniqueFd& server);
    void Reset(UniqueFd& server);

    std::uint64_t id_;
    UniqueFd client_;
    const ProxyOptions& options_;
    bool faulted_;
    std::uint32_t seed_;
    const Event& stop_;
    ProxyLog& log_;
};

} // namespace faultproxy
