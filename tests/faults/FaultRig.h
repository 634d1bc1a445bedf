#pragma once
// The real video server with the fault proxy in front of it, and the receiver
// thread (alone, or as the video pipeline with the real decoder library)
// connecting through the proxy.
#include "FaultCases.h"
#include "ProxyProcess.h"
#include "ServerProcess.h"
#include "Wait.h"

#include "video/LiveVideo.h"
#include "video/TClientHandleThread1.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace faulttest {

using testsupport::WaitUntil;

class FaultRig {
  public:
    // Only the first connection through the proxy gets the fault.
    explicit FaultRig(const FaultCase& fault);
    bool Ready() const { return proxy_ != nullptr; }
    const std::string& Problem() const { return problem_; }
    uint16_t ProxyPort() const { return static_cast<uint16_t>(proxy_->Port()); }
    uint16_t ServerPort() const { return server_.Port(); }
    // Starts the channel's encoder with a direct viewer that stays for the
    // rig's life, so the receiver's first read does not wait for the first
    // picture and every failed turn it counts is the fault's.
    bool WarmUp(int channel);
    // The proxy and the server are still running.
    void ExpectProxyHealthy();

  private:
    testsupport::ServerProcess server_;
    std::unique_ptr<proxytest::ProxyProcess> proxy_;
    std::unique_ptr<testsupport::Socket> viewer_;
    std::string problem_;
};

// The receiver thread on its own StreamBuf, with nothing draining it, so that
// everything it stored can be read back.
class ReceiverOnly {
  public:
    ReceiverOnly(uint16_t port, int readTimeoutMs);
    ~ReceiverOnly();
    void Play(uint8_t channel);
    const uMain::ReceiverCounters& Counters() const { return receiver_.Counters(); }
    // Ends the receiver and returns StreamBuf's bytes.
    std::vector<uint8_t> StopAndCopy();

  private:
    uMain::LiveVideo video_;
    uMain::TClientHandleThread1 receiver_;
};

// Test receiver settings: the real rules, shorter waits.
uMain::ReceiverConfig FastConfig(uint16_t port, int readTimeoutMs);

} // namespace faulttest
