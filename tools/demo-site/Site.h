#pragma once
// The demo game web server: report pages, the login answer for the bundled
// login movie, static files, and a plain error page for everything else.
#include "tools/demo-site/Accounts.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace demosite {

class Site {
  public:
    // root holds accounts.txt and static/; requestLog may be empty.
    Site(std::filesystem::path root, const std::string& requestLog);
    ~Site();
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    bool Ready() const { return accounts_.has_value(); }
    // Binds; port 0 picks a free one. Returns the port, or -1.
    int Bind(const std::string& address, int port);
    // Serves until Stop(); call from one thread only.
    bool Serve();
    // Both safe from another thread.
    bool Serving() const;
    void Stop();
    // A line of the request log for what is not an HTTP request (the table
    // feed's clients); safe from any thread.
    void Note(const std::string& line);

  private:
    void Routes();
    void Login(const httplib::Request& req, httplib::Response& res);
    std::string BaseAddress(const httplib::Request& req) const;
    void LogRequest(const httplib::Request& req);
    void LogAnswer(const httplib::Request& req, const httplib::Response& res);

    std::filesystem::path root_;
    std::optional<Accounts> accounts_;
    std::unique_ptr<httplib::Server> server_;
    std::string address_;
    int port_ = -1;

    std::mutex logLock_; // guards logFile_ and the writes to stderr
    std::FILE* logFile_ = nullptr;
};

} // namespace demosite
