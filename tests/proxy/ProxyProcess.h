#pragma once
// Runs the real proxy program as a child process and learns its port from the
// "listening PORT" line it prints.
#include "ChildProcess.h"

#include <string>
#include <vector>

namespace proxytest {

class ProxyProcess {
  public:
    // Throws std::runtime_error when the program does not start listening.
    explicit ProxyProcess(const std::vector<std::string>& args);
    ~ProxyProcess(); // stops it with SIGTERM and expects a clean exit
    ProxyProcess(const ProxyProcess&) = delete;
    ProxyProcess& operator=(const ProxyProcess&) = delete;

    int Port() const { return port_; }
    bool Running();
    // Sends `signal` and waits for the exit; the exit status, or -1 when it
    // did not end within the time-out (it is then killed).
    int Stop(int signal, int timeoutMs);

  private:
    testsupport::ChildProcess child_;
    bool stopped_ = false;
    int port_ = -1;
};

// Runs the program to its end with the given arguments; its exit status.
int RunProxyToEnd(const std::vector<std::string>& args);

} // namespace proxytest
