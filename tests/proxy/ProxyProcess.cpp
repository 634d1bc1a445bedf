/*
 * Runs the proxy as a child process: the constructor waits for its first line to learn the port,
 * and Stop ends it and turns the outcome into a status. The stopped_ flag lets the child be
 * stopped only once, by the test or else by the destructor. RunProxyToEnd is for command lines on
 * which the proxy exits by itself.
 */
#include "ProxyProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

namespace proxytest {

ProxyProcess::ProxyProcess(const std::vector<std::string>& args)
    : child_(ORVANE_FAULT_PROXY, args, testsupport::Sink::Pipe, testsupport::Sink::Inherit) {
    if (!child_.Started())
        throw std::runtime_error("cannot start " + std::string(ORVANE_FAULT_PROXY));
    const std::string line = child_.ReadLine(std::chrono::seconds(20)).value_or("");
    auto fail = [&](const std::string& why) {
        // The destructor does not run for an object whose constructor throws, so the child is
        // stopped here first.
        Stop(SIGKILL, 5000);
        throw std::runtime_error(why + line);
    };
    if (line.empty())
        fail("the proxy did not report its port; it printed: ");
    if (line.rfind("listening ", 0) != 0)
        fail("unexpected first line: ");
    // "listening " is ten characters long, so "listening 40123" gives 40123.
    port_ = std::stoi(line.substr(10));
}

ProxyProcess::~ProxyProcess() {
    // A clean stop must end with status 0; a sanitizer finding in the proxy
    // (which ends it with another status) then fails the test that ran it.
    if (!stopped_) {
        const int status = Stop(SIGTERM, 10000);
        if (status != 0)
            ADD_FAILURE() << "the proxy ended with status " << status << " on SIGTERM";
    }
}

bool ProxyProcess::Running() {
    return !stopped_ && child_.Running();
}

int ProxyProcess::Stop(int signal, int timeoutMs) {
    if (stopped_)
        return -1;
    // Set before the wait, so that a stop that times out is not tried again by the destructor.
    stopped_ = true;
    const testsupport::ExitStatus exit = child_.Stop(signal, std::chrono::milliseconds(timeoutMs));
    return exit.timedOut ? -1 : exit.Code();
}

int RunProxyToEnd(const std::vector<std::string>& args) {
    const testsupport::RunResult run =
        testsupport::RunToEnd(ORVANE_FAULT_PROXY, args, std::chrono::seconds(20));
    return run.exit.timedOut ? -1 : run.exit.Code();
}

} // namespace proxytest
