/*
 * Checks the proxy's command-line parser directly, without starting a process. A helper splits a
 * line into words and hands them to ParseProxyOptions, and the tests look at three parts of the
 * result: the options of an accepted line, the error text of a refused one, and the help flag,
 * which comes with neither. Accepted and refused lines are kept in tables, so a new case is one
 * more row.
 */
#include "ProxyOptions.h"

#include <gtest/gtest.h>

#include <functional>

#include <sstream>
#include <string>
#include <vector>

using namespace faultproxy;

namespace {

faultproxy::ParsedOptions Parse(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    // Splits on white space and knows no quotes, so a value containing a space cannot be written
    // in a case.
    for (std::string w; in >> w;)
        words.push_back(w);
    // The views point into the strings of words, so they are made only once words has stopped
    // growing; a later reallocation would leave them dangling.
    std::vector<std::string_view> views(words.begin(), words.end());
    return ParseProxyOptions(views);
}

// Holds the two required options, so a row only adds what it tests. The trailing space lets the
// extra text be appended directly.
const std::string Base = "--listen 127.0.0.1:0 --target 127.0.0.1:5050 ";

// One accepted line: extra goes after Base, holds inspects the parsed options, and what names the
// row when it fails.
struct Accepted {
    std::string extra;
    std::function<bool(const ProxyOptions&)> holds;
    const char* what;
};

TEST(ProxyOptions, AcceptedCommandLines) {
    const std::vector<Accepted> cases = {
        {"",
         [](const ProxyOptions& o) {
             // The default direction is checked here, which leaves the other two directions to the
             // --direction rows below.
             return o.listen.host == "127.0.0.1" && o.listen.port == "0" && o.target.port == "5050" &&
                    o.direction == Direction::ServerToClient && !o.faultsOn &&
                    o.faults.latency.count() == 0 && o.faults.byteFault == ByteFault::None &&
                    !o.faults.split && o.logPath.empty();
         },
         "defaults are clean forwarding of every connection"},
        {"--latency 250", [](const ProxyOptions& o) { return o.faults.latency.count() == 250; }, "latency"},
        {"--latency=40", [](const ProxyOptions& o) { return o.faults.latency.count() == 40; },
         "name=value form"},
        {"--bandwidth 100000", [](const ProxyOptions& o) { return o.faults.bandwidthBytesPerS == 100000; },
         "bandwidth"},
        {"--stall-after 0",
         [](const ProxyOptions& o) {
             // Zero is a valid count, so the kind of fault is checked as well; the count alone
             // would not show that the option was taken.
             return o.faults.byteFault == ByteFault::Stall && o.faults.byteFaultAfter == 0;
         },
         "stall from the first byte"},
        {"--cut-after 5000",
         [](const ProxyOptions& o) {
             return o.faults.byteFault == ByteFault::Cut && o.faults.byteFaultAfter == 5000;
         },
         "cut"},
        {"--reset-after 322",
         [](const ProxyOptions& o) {
             return o.faults.byteFault == ByteFault::Reset && o.faults.byteFaultAfter == 322;
         },
         "reset"},
        {"--slow-close 900", [](const ProxyOptions& o) { return o.faults.slowClose.count() == 900; },
         "slow close"},
        {"--split --seed 7 --split-max 16 --split-pause-max 0",
         [](const ProxyOptions& o) {
             // A pause of 0 is accepted although --split-max 0 is refused in the next test: pieces
             // can follow each other without a pause, but a piece of no bytes would move nothing
             // forward.
             return o.faults.split && o.seed == 7u && o.faults.splitMaxBytes == 16 &&
                    o.faults.splitPauseMax.count() == 0;
         },
         "split with seed"},
        {"--direction both", [](const ProxyOptions& o) { return o.direction == Direction::Both; }, "both"},
        {"--direction c2s", [](const ProxyOptions& o) { return o.direction == Direction::ClientToServer; },
         "c2s"},
        {"--faults-on 1", [](const ProxyOptions& o) { return o.faultsOn == 1u; }, "faults on the first only"},
        {"--log /tmp/x.log", [](const ProxyOptions& o) { return o.logPath == "/tmp/x.log"; }, "log"},
        {"--target [::1]:80",
         [](const ProxyOptions& o) { return o.target.host == "::1" && o.target.port == "80"; },
         "bracketed IPv6 target, the later --target wins"},
    };
    for (const auto& c : cases) {
        auto parsed = Parse(Base + c.extra);
        // Has to be an ASSERT, since the next line dereferences the options and a refused line has
        // none.
        ASSERT_TRUE(parsed.options) << c.what << ": " << parsed.error;
        EXPECT_TRUE(c.holds(*parsed.options)) << c.what;
    }
}

TEST(ProxyOptions, RefusedCommandLines) {
    // Rows built on Base add one bad option to a valid line, while rows about a missing or
    // malformed address spell out the whole line. The seed row sits right at its limit: 4294967296
    // is 2^32, one more than 32 bits can hold.
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"--target 127.0.0.1:5050", "no --listen"},
        {"--listen 127.0.0.1:0", "no --target"},
        {Base + "--latency abc", "latency not a number"},
        {Base + "--latency -5", "negative latency"},
        {Base + "--latency 99999999999999999999999", "latency overflowing"},
        {Base + "--latency", "latency without a value"},
        {Base + "--bandwidth 0", "a rate of nothing"},
        {Base + "--split-max 0", "pieces of nothing"},
        {Base + "--stall-after 1 --cut-after 2", "two byte faults"},
        {Base + "--reset-after 10x", "trailing text"},
        {"--listen 127.0.0.1:0 --target 127.0.0.1:0", "target port 0"},
        {"--listen 127.0.0.1:0 --target 127.0.0.1:70000", "port beyond 65535"},
        {"--listen 127.0.0.1:0 --target :5050", "target without host"},
        {"--listen 127.0.0.1 --target 127.0.0.1:5050", "listen without port"},
        {"--listen ::1:80 --target 127.0.0.1:5050", "IPv6 without brackets"},
        {Base + "--direction sideways", "unknown direction"},
        {Base + "--frobnicate 1", "unknown option"},
        {Base + "--seed 4294967296", "seed beyond 32 bits"},
    };
    for (const auto& [line, what] : cases) {
        auto parsed = Parse(line);
        // A refusal takes both: no options, and a text that says why.
        EXPECT_FALSE(parsed.options) << what;
        EXPECT_FALSE(parsed.error.empty()) << what;
    }
}

TEST(ProxyOptions, HelpIsNotAnError) {
    auto parsed = Parse("--help");
    // Help is accepted although the required addresses are missing. With neither options nor an
    // error text set, a caller has to look at helpRequested before it takes missing options for a
    // failure.
    EXPECT_TRUE(parsed.helpRequested);
    EXPECT_FALSE(parsed.options);
    EXPECT_TRUE(parsed.error.empty());
}

} // namespace
