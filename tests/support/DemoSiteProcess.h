#pragma once
// Runs the real demo site program from the program folder on a free loopback
// port, for tests that need a game web server to talk to.
#include "ChildProcess.h"

#include <memory>
#include <string>
#include <vector>

class DemoSiteProcess {
  public:
    // Starts orvane-demo-site --listen 127.0.0.1 --port 0 plus extraArgs and
    // waits until it says where it listens. Started() tells whether it did.
    explicit DemoSiteProcess(const std::vector<std::string>& extraArgs = {});
    ~DemoSiteProcess();
    DemoSiteProcess(const DemoSiteProcess&) = delete;
    DemoSiteProcess& operator=(const DemoSiteProcess&) = delete;

    bool Started() const { return port_ > 0; }
    int Port() const { return port_; }
    // "http://127.0.0.1:PORT/"
    std::string BaseUrl() const;
    bool Running();
    // What the program wrote to stderr so far.
    std::string Errors() const;
    // Sends SIGTERM and returns the exit status (-1 when it did not exit normally).
    int Stop();

    // The path of the program in the program folder.
    static std::string Program();
    // Runs the program with the given arguments to its end; returns its exit status.
    static int RunToEnd(const std::vector<std::string>& args);

  private:
    std::unique_ptr<testsupport::ChildProcess> child_;
    int port_ = -1;
};

// Sends bytes on a fresh TCP connection to 127.0.0.1:port and returns
// everything the server answers until it closes (or the time-out). The
// connection stays open for writing: the server takes a half-close for a
// client that has gone.
std::string RawExchange(int port, const std::string& bytes, int timeoutMs = 5000);
