#include "tools/demo-site/Site.h"

#include "tools/demo-site/Pages.h"
#include "tools/demo-site/Text.h"

#include <httplib.h>

namespace demosite {
namespace {

constexpr std::size_t MaxBodyBytes = 64 * 1024;
constexpr const char* HtmlType = "text/html; charset=utf-8";
constexpr const char* LoginPath = "/casino/login.jsp";
constexpr const char* PolicyFile = "<?xml version=\"1.0\"?>\n"
                                   "<cross-domain-policy>\n"
                                   "  <site-control permitted-cross-domain-policies=\"master-only\"/>\n"
                                   "  <allow-access-from domain=\"*\"/>\n"
                                   "</cross-domain-policy>\n";

// The values are positional and must follow the field order of PageValues. A parameter the request
// lacks comes back as an empty string, so a page is built even from a bare address.
PageValues ValuesOf(const httplib::Request& req) {
    return PageValues{req.get_param_value("user_name"), req.get_param_value("locale"),
                      req.get_param_value("rnd"), req.get_param_value("fTable")};
}

using PageBuilder = std::string (*)(const PageValues&);

httplib::Server::Handler Page(PageBuilder build) {
    return [build](const httplib::Request& req, httplib::Response& res) {
        // With no-store the browser asks again on each visit, so a repeated view still reaches the
        // server and its request log.
        res.set_header("Cache-Control", "no-store");
        res.set_content(build(ValuesOf(req)), HtmlType);
    };
}

// The client's HTML movies fetch from pages of its own scheme and need CORS;
// its SWF movies reach the site as Flash did, with no Origin and no CORS
// (their crossdomain.xml is below), so the site allows only the former.
constexpr std::string_view ClientOrigin = "orvane://";

void AllowClientOrigin(const httplib::Request& req, httplib::Response& res) {
    res.set_header("Vary", "Origin");
    if (req.get_header_value("Origin").rfind(ClientOrigin, 0) != 0)
        return;
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_header("Access-Control-Allow-Methods", "POST, OPTIONS");
    res.set_header("Access-Control-Allow-Headers", "Content-Type");
    res.set_header("Access-Control-Max-Age", "600");
}

// A Host header is echoed back to the client as its server address, so only
// host names, IPv4/IPv6 literals and a port are let through.
bool PlausibleHost(const std::string& host) {
    // "demo.test:8080" and "[::1]:8080" pass, while a slash, quote or space is refused. After a
    // refusal BaseAddress uses the bound address instead.
    if (host.empty() || host.size() > 255)
        return false;
    for (const char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
        if (!ok)
            return false;
    }
    return true;
}

std::string Reason(int status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 500:
        return "Internal Server Error";
    default:
        // Codes without a text of their own fall back by class: 503 gives "Server Error", 418
        // gives "Error".
        return status >= 500 ? "Server Error" : "Error";
    }
}

// One request per log line, whatever bytes the request carried.
std::string Printable(std::string_view text) {
    std::string out = ValidUtf8(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return out;
}

// Keeps query strings of the login out of logs, whatever a client puts there.
std::string LoggedTarget(const httplib::Request& req) {
    if (req.path == LoginPath)
        return req.path;
    // target is the address as it was sent, query included, so page requests are logged with their
    // parameters.
    return req.target.empty() ? req.path : req.target;
}

} // namespace

// accounts_ is loaded through root_, and members are initialised in the order the class declares
// them, so root_ has to be declared first. A file that cannot be read leaves accounts_ empty and
// the site still starts.
Site::Site(std::filesystem::path root, const std::string& requestLog)
    : root_(std::move(root)), accounts_(Accounts::Load(root_ / "accounts.txt")),
      server_(std::make_unique<httplib::Server>()) {
    // Append mode keeps the lines of earlier runs. If the file cannot be opened, logFile_ stays
    // null and LogRequest does nothing.
    if (!requestLog.empty())
        logFile_ = std::fopen(requestLog.c_str(), "a");
    Routes();
}

Site::~Site() {
    if (logFile_)
        std::fclose(logFile_);
}

void Site::Routes() {
    httplib::Server& s = *server_;
    s.set_payload_max_length(MaxBodyBytes);
    s.set_read_timeout(5, 0);
    s.set_write_timeout(10, 0);
    s.set_keep_alive_max_count(20);

    s.Get("/casino/pop_log.jsp", Page(TableLogPage));
    s.Get("/casino/member/casino.jsp", Page(AccountPage));
    s.Get("/casino/member/sumCasino.jsp", Page(DailySummaryPage));
    s.Get("/casino/member/ch_pws.jsp", Page(ChangePasswordPage));
    s.Post("/casino/member/ch_pws.jsp", [](const httplib::Request& req, httplib::Response& res) {
        PageValues values = ValuesOf(req);
        const auto form = ParseForm(req.body);
        if (const auto it = form.find("user_name"); it != form.end())
            values.user = it->second;
        res.set_content(ChangePasswordRefusedPage(values), HtmlType);
    });
    s.Post(LoginPath, [this](const httplib::Request& req, httplib::Response& res) { Login(req, res); });
    s.Options(LoginPath, [](const httplib::Request& req, httplib::Response& res) {
        AllowClientOrigin(req, res);
        res.status = 204;
    });
    // What Flash asked a server before its movies of another site might read
    // it: this site lets every site's movies read it, as demo sites of that
    // era did. The client's own movies need it only when the site is not
    // their own (a login site other than the settings' address).
    s.Get("/crossdomain.xml", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(PolicyFile, "text/x-cross-domain-policy");
    });
    s.set_mount_point("/static", (root_ / "static").string());

    s.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            res.set_content(ErrorPage(res.status, Reason(res.status)), HtmlType);
            return httplib::Server::HandlerResponse::Handled;
        }));
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content(ErrorPage(500, Reason(500)), HtmlType);
    });
    // The request log is written on arrival, before the answer goes out, so a
    // client that has its answer finds its request in the file.
    s.set_pre_routing_handler(
        httplib::Server::HandlerWithResponse([this](const httplib::Request& req, httplib::Response&) {
            LogRequest(req);
            return httplib::Server::HandlerResponse::Unhandled;
        }));
    s.set_logger([this](const httplib::Request& req, const httplib::Response& res) { LogAnswer(req, res); });
}

void Site::Login(const httplib::Request& req, httplib::Response& res) {
    AllowClientOrigin(req, res);
    res.set_header("Cache-Control", "no-store");
    // Credentials are read from the body only, never from the address.
    const auto form = ParseForm(req.body);
    const auto user = form.find("user_name");
    const auto password = form.find("password");
    if (user == form.end() || password == form.end() || user->second.empty()) {
        res.status = 400;
        res.set_content("{\"ok\":false,\"error\":\"Missing user name or password\"}", "application/json");
        return;
    }
    if (!accounts_ || !accounts_->Check(user->second, password->second)) {
        res.set_content("{\"ok\":false,\"error\":\"Wrong user name or password\"}", "application/json");
        return;
    }
    res.set_content("{\"ok\":true,\"host\":\"" + JsonEscape(BaseAddress(req)) + "\",\"msg\":\"" +
                        JsonEscape("Welcome, " + user->second + "!") + "\"}",
                    "application/json");
}

std::string Site::BaseAddress(const httplib::Request& req) const {
    const std::string host = req.get_header_value("Host");
    // The Host header is preferred because it names the address the client reached, which may
    // differ from the bound one, for example when bound to 0.0.0.0.
    if (PlausibleHost(host))
        return "http://" + host + "/";
    const bool v6 = address_.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + address_ + "]" : address_) + ":" + std::to_string(port_) + "/";
}

void Site::LogRequest(const httplib::Request& req) {
    if (!logFile_)
        return;
    const std::string line = Printable(req.method) + " " + Printable(LoggedTarget(req)) + "\n";
    std::lock_guard lock(logLock_);
    std::fputs(line.c_str(), logFile_);
    // The flush puts the line in the file before the route runs; left in the buffer, it could
    // appear after the client has its answer.
    std::fflush(logFile_);
}

void Site::Note(const std::string& line) {
    std::lock_guard lock(logLock_);
    std::fputs((line + "\n").c_str(), stderr);
    if (!logFile_)
        return;
    std::fputs((Printable(line) + "\n").c_str(), logFile_);
    std::fflush(logFile_);
}

void Site::LogAnswer(const httplib::Request& req, const httplib::Response& res) {
    // Logs path and not target, so no query string reaches stderr.
    const std::string line =
        Printable(req.method) + " " + Printable(req.path) + " " + std::to_string(res.status) + "\n";
    std::lock_guard lock(logLock_);
    std::fputs(line.c_str(), stderr);
}

int Site::Bind(const std::string& address, int port) {
    address_ = address;
    // Port 0 lets the system choose, and the chosen port is returned. Both branches give -1 on
    // failure.
    if (port == 0)
        port_ = server_->bind_to_any_port(address);
    else
        port_ = server_->bind_to_port(address, port) ? port : -1;
    return port_;
}

// Blocks until Stop is called from another thread, and needs a successful Bind first.
bool Site::Serve() {
    return server_->listen_after_bind();
}

bool Site::Serving() const {
    return server_->is_running();
}

void Site::Stop() {
    server_->stop();
}

} // namespace demosite
