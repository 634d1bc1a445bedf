#pragma once
// A web server as servers of that era answered: no CORS headers at all, a
// /crossdomain.xml or none, and whatever the test's routes say, on loopback
// on a port of its own, served from threads of its own (so a server that
// streams without end does not share the client's thread).
#include <httplib.h>

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace flashtest {

class EraServer {
  public:
    struct Seen {
        std::string method, path, body, contentType, header;
    };

    EraServer() {
        server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard lock(lock_);
            seen_.push_back(Seen{req.method, req.path, req.body, req.get_header_value("Content-Type"),
                                 req.get_header_value("X-Table")});
            return httplib::Server::HandlerResponse::Unhandled;
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
    }
    ~EraServer() {
        stopping_ = true;
        server_.stop();
        if (thread_.joinable())
            thread_.join();
    }
    EraServer(const EraServer&) = delete;
    EraServer& operator=(const EraServer&) = delete;

    httplib::Server& Routes() { return server_; }
    void Start() {
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The policy file, served as contentType.
    void Policy(const std::string& xml, const std::string& contentType = "text/x-cross-domain-policy") {
        server_.Get("/crossdomain.xml", [xml, contentType](const httplib::Request&, httplib::Response& res) {
            res.set_content(xml, contentType.c_str());
        });
    }
    QString Base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port_); }
    int Port() const { return port_; }
    bool Stopping() const { return stopping_; }

    std::vector<Seen> SeenRequests() const {
        std::lock_guard lock(lock_);
        return seen_;
    }
    int Count(const std::string& path) const {
        int n = 0;
        for (const Seen& s : SeenRequests())
            n += s.path == path;
        return n;
    }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = -1;
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_; // guards seen_
    std::vector<Seen> seen_;
};

inline std::string AllowPolicy(const std::string& domain, const std::string& extra = {}) {
    return "<?xml version=\"1.0\"?>\n<cross-domain-policy>\n  <allow-access-from domain=\"" + domain +
           "\"/>\n" + extra + "</cross-domain-policy>\n";
}

} // namespace flashtest
