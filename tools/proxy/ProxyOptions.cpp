/*
 * Turns the command line into a ProxyOptions value or an error text. ParseProxyOptions fills a
 * local set of options through a table that maps option names to setters; a setter parses the
 * text, stores the result and reports whether the value is acceptable. Checks that involve the
 * whole line wait until the loop is done, so options may come in any order. The options are handed
 * out only when everything has passed, so a caller never gets a half-filled set.
 */
#include "ProxyOptions.h"

#include <charconv>
#include <functional>
#include <map>

namespace faultproxy {

const char* const ProxyUsage =
    "usage: orvane-fault-proxy --listen ADDR:PORT --target ADDR:PORT [faults]\n"
    "  --latency MS            delay every forwarded piece by MS, order kept\n"
    "  --bandwidth BYTES_PER_S limit the forwarding rate\n"
    "  --stall-after N         stop forwarding after N bytes, keep the connection\n"
    "  --cut-after N           after N bytes, close the connection normally\n"
    "  --reset-after N         after N bytes, reset the client side\n"
    "  --slow-close MS         wait MS before passing a close on\n"
    "  --split                 forward in random pieces with short random pauses\n"
    "  --split-max N           largest piece when splitting (default 512)\n"
    "  --split-pause-max MS    longest pause when splitting (default 2)\n"
    "  --seed S                seed for the random choices\n"
    "  --direction s2c|c2s|both  directions the faults apply to (default s2c)\n"
    "  --faults-on K           fault only the first K connections\n"
    "  --connect-timeout MS    time allowed to reach the target (default 5000)\n"
    "  --log FILE              append one line per connection and per fault\n"
    "Port 0 listens on a free port; the port taken is printed as \"listening PORT\".\n";

namespace {

// Bounds keep every later computation (time points, byte counts) free of overflow.
constexpr std::uint64_t MaxMs = 24ull * 3600 * 1000;
// Also the ceiling for --faults-on, which counts connections and not bytes.
constexpr std::uint64_t MaxBytes = 1ull << 50;

// For an unsigned value from_chars takes no sign and no leading space, and stops at the first
// character that is not a digit. Requiring it to reach the end of the text rejects "10ms", where
// it stops after 10. A number too large for 64 bits is reported through ec, so it cannot wrap
// round to something below max.
std::optional<std::uint64_t> ParseNumber(std::string_view text, std::uint64_t max) {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max)
        return std::nullopt;
    return value;
}

} // namespace

// Splits at the last colon, since an IPv6 host has colons of its own. "[::1]:80" gives host "::1"
// and port "80"; "::1:80" is refused because a colon remains before the last one; ":80" gives an
// empty host, which the caller may accept or refuse.
std::optional<Endpoint> ParseEndpoint(std::string_view text) {
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string_view host = text.substr(0, colon);
    std::string_view port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string_view::npos)
        return std::nullopt; // an IPv6 address needs its brackets
    if (!ParseNumber(port, 65535))
        return std::nullopt;
    return Endpoint{std::string(host), std::string(port)};
}

// Reading stops at the first mistake or at a help option. A repeated option replaces its earlier
// value, except for the three byte faults, which are counted.
ParsedOptions ParseProxyOptions(std::span<const std::string_view> args) {
    ParsedOptions result;
    ProxyOptions o;
    bool haveListen = false, haveTarget = false;
    int byteFaults = 0;

    auto fail = [&](std::string message) {
        result.error = std::move(message);
        return result;
    };

    using Setter = std::function<bool(std::string_view)>;
    // The setter is called long after this lambda has returned, so it refers to the field inside
    // o, which lives as long as the table.
    auto ms = [](std::chrono::milliseconds& field) {
        return Setter([&field](std::string_view v) {
            auto n = ParseNumber(v, MaxMs);
            if (n)
                field = std::chrono::milliseconds(*n);
            return n.has_value();
        });
    };
    // The three options share one kind and one threshold in the plan, so a second one replaces the
    // first; the counter lets the check after the loop refuse that, even for the same option given
    // twice.
    auto byteFault = [&](ByteFault kind) {
        return Setter([&o, &byteFaults, kind](std::string_view v) {
            auto n = ParseNumber(v, MaxBytes);
            if (n) {
                o.faults.byteFault = kind;
                o.faults.byteFaultAfter = *n;
                ++byteFaults;
            }
            return n.has_value();
        });
    };
    const std::map<std::string_view, Setter> valued = {
        {"--listen",
         [&](std::string_view v) {
             auto e = ParseEndpoint(v);
             if (e)
                 o.listen = *e;
             return haveListen = e.has_value();
         }},
        {"--target",
         [&](std::string_view v) {
             auto e = ParseEndpoint(v);
             if (e)
                 o.target = *e;
             // Port 0 and an empty host are usable for listening, but name nothing to connect to.
             return haveTarget = e.has_value() && !e->host.empty() && e->port != "0";
         }},
        {"--latency", ms(o.faults.latency)},
        {"--slow-close", ms(o.faults.slowClose)},
        {"--split-pause-max", ms(o.faults.splitPauseMax)},
        {"--connect-timeout", ms(o.connectTimeout)},
        {"--bandwidth",
         [&](std::string_view v) {
             auto n = ParseNumber(v, MaxBytes);
             if (n)
                 o.faults.bandwidthBytesPerS = *n;
             // Zero is refused because the plan uses it to mean unlimited.
             return n && *n > 0;
         }},
        {"--split-max",
         [&](std::string_view v) {
             auto n = ParseNumber(v, 1 << 20);
             if (n)
                 o.faults.splitMaxBytes = static_cast<std::size_t>(*n);
             return n && *n > 0;
         }},
        {"--stall-after", byteFault(ByteFault::Stall)},
        {"--cut-after", byteFault(ByteFault::Cut)},
        {"--reset-after", byteFault(ByteFault::Reset)},
        {"--faults-on",
         [&](std::string_view v) {
             auto n = ParseNumber(v, MaxBytes);
             if (n)
                 o.faultsOn = *n;
             return n.has_value();
         }},
        {"--seed",
         [&](std::string_view v) {
             auto n = ParseNumber(v, 0xffffffffu);
             if (n)
                 o.seed = static_cast<std::uint32_t>(*n);
             return n.has_value();
         }},
        {"--direction",
         [&](std::string_view v) {
             if (v == "s2c")
                 o.direction = Direction::ServerToClient;
             else if (v == "c2s")
                 o.direction = Direction::ClientToServer;
             else if (v == "both")
                 o.direction = Direction::Both;
             else
                 return false;
             return true;
         }},
        {"--log",
         [&](std::string_view v) {
             o.logPath = std::string(v);
             return !v.empty();
         }},
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            result.helpRequested = true;
            return result;
        }
        // Takes no value, so it is matched before the table; "--split=1" misses this test and ends
        // as an unknown option.
        if (arg == "--split") {
            o.faults.split = true;
            continue;
        }
        std::string_view name = arg, value;
        bool inlineValue = false;
        // The first equals sign separates, so "--log=a=b" gives the value "a=b".
        if (auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        auto it = valued.find(name);
        if (it == valued.end())
            return fail("unknown option " + std::string(arg));
        if (!inlineValue) {
            if (i + 1 >= args.size())
                return fail(std::string(name) + " needs a value");
            // The next argument is taken whatever it looks like: "--latency --split" fails as a
            // bad value and does not turn splitting on.
            value = args[++i];
        }
        if (!it->second(value))
            return fail("bad value for " + std::string(name) + ": " + std::string(value));
    }
    if (!haveListen)
        return fail("--listen ADDR:PORT is required");
    if (!haveTarget)
        return fail("--target ADDR:PORT is required");
    if (byteFaults > 1)
        return fail("give only one of --stall-after, --cut-after, --reset-after");
    result.options = std::move(o);
    return result;
}

} // namespace faultproxy
