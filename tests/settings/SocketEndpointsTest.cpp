// The "socket" lines of a site: which spellings are endpoints, and what a
// file full of bad lines leaves.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "settings/SiteSettings.h"
#include "settings/SocketEndpoints.h"

namespace {

using settings::SocketEndpoint;

// Checks which spellings of host and port count as endpoints, then what a whole settings file
// makes of its socket lines. A table pairs each text with its endpoint, or with nothing for a
// refusal, and one parameterised test runs the rows. The later tests go through the file reader or
// the ini parser, where order, repeats and the cap matter.
struct LineCase {
    const char* name;
    std::string text;
    std::optional<SocketEndpoint> endpoint;
};

class SocketLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(SocketLine, ParsesOnlyHostAndPort) {
    const LineCase& c = GetParam();
    EXPECT_EQ(settings::ParseSocketEndpoint(c.text), c.endpoint);
    // An accepted endpoint must survive formatting and a second parse, so the formatter has to put
    // the brackets back round ::1. Values are compared, not texts: h:00843 may come back as h:843.
    if (c.endpoint)
        EXPECT_EQ(settings::ParseSocketEndpoint(settings::FormatSocketEndpoint(*c.endpoint)), c.endpoint);
}

const std::string LongestHost(settings::MaxSocketHostLength, 'a');

// A port has one to five digits and lies between 1 and 65535: 00843 gives 843, but 000080 has six
// digits and is refused although its value is 80. NulInHost passes its length, 6, because the
// string would otherwise end at the zero byte and hold only h.
INSTANTIATE_TEST_SUITE_P(
    Values, SocketLine,
    ::testing::Values(
        LineCase{"Name", "localhost:8083", SocketEndpoint{"localhost", 8083}},
        LineCase{"Address", "127.0.0.1:8083", SocketEndpoint{"127.0.0.1", 8083}},
        LineCase{"LetterCaseKept", "Table-1.Example_Site:1", SocketEndpoint{"Table-1.Example_Site", 1}},
        LineCase{"HighestPort", "h:65535", SocketEndpoint{"h", 65535}},
        LineCase{"LeadingZeros", "h:00843", SocketEndpoint{"h", 843}},
        LineCase{"Ipv6", "[::1]:843", SocketEndpoint{"::1", 843}},
        LineCase{"Ipv6Mapped", "[::ffff:127.0.0.1]:9", SocketEndpoint{"::ffff:127.0.0.1", 9}},
        LineCase{"LongestHost", LongestHost + ":5", SocketEndpoint{LongestHost, 5}},
        LineCase{"HostTooLong", LongestHost + "a:5", std::nullopt}, LineCase{"Empty", "", std::nullopt},
        LineCase{"NoPort", "localhost", std::nullopt}, LineCase{"EmptyPort", "localhost:", std::nullopt},
        LineCase{"EmptyHost", ":80", std::nullopt}, LineCase{"PortZero", "h:0", std::nullopt},
        LineCase{"PortTooHigh", "h:65536", std::nullopt}, LineCase{"PortTooLong", "h:000080", std::nullopt},
        LineCase{"SignedPort", "h:+80", std::nullopt}, LineCase{"NegativePort", "h:-1", std::nullopt},
        LineCase{"PortWithBlank", "h: 80", std::nullopt}, LineCase{"BlankInHost", "my host:80", std::nullopt},
        LineCase{"Scheme", "ws://h:80", std::nullopt}, LineCase{"Path", "h:80/x", std::nullopt},
        LineCase{"UserInfo", "u@h:80", std::nullopt}, LineCase{"BareIpv6", "::1:843", std::nullopt},
        LineCase{"EmptyBrackets", "[]:843", std::nullopt},
        LineCase{"NameInBrackets", "[localhost]:843", std::nullopt},
        LineCase{"UnclosedBracket", "[::1:843", std::nullopt},
        LineCase{"NulInHost", std::string("h\0x:80", 6), std::nullopt},
        LineCase{"NonAsciiHost", "h\xc3\xa9:80", std::nullopt},
        LineCase{"ListInOneLine", "a:1,b:2", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SocketEndpoints, SiteLinesInOrderWithBadOnesAndRepeatsLeftOut) {
    TempDir dir;
    dir.Write("s.ini", "[tamberly]\r\ndefault=demo\r\n[a]\r\nsocket=other.site:1\r\n[demo]\r\n"
                       "socket=127.0.0.1:8083\r\nSOCKET = localhost:8083 \r\nsocket=junk\r\nsocket=\r\n"
                       "socket=127.0.0.1:8083\r\nsocket=[::1]:8083\r\nsocket=h:99999\r\n"
                       "[demo]\r\nsocket=late.example:7\r\n");
    const settings::SiteSettings site = settings::ReadSiteSettings(dir.ExePath());
    const std::vector<SocketEndpoint> want = {
        {"127.0.0.1", 8083}, {"localhost", 8083}, {"::1", 8083}, {"late.example", 7}};
    EXPECT_EQ(site.Sockets, want);
}

TEST(SocketEndpoints, NoLinesNoEndpoints) {
    TempDir dir;
    // A file without socket lines and, further down, a folder without a file both give an empty
    // list.
    dir.Write("s.ini", "[a]\nurl=q,\n");
    EXPECT_TRUE(settings::ReadSiteSettings(dir.ExePath()).Sockets.empty());
    TempDir empty;
    EXPECT_TRUE(settings::ReadSiteSettings(empty.ExePath()).Sockets.empty());
}

TEST(SocketEndpoints, AtMostTheCapOfEndpoints) {
    std::string file = "[a]\n";
    // The ports all differ, so no line is lost as a repeat, and port i marks line i: a last port
    // equal to the cap shows that the earliest lines are kept.
    for (int i = 1; i <= 500; ++i)
        file += "socket=h:" + std::to_string(i) + "\n";
    const auto endpoints = settings::SocketEndpointsFrom(settings::IniFile::Parse(file), "a");
    ASSERT_EQ(endpoints.size(), settings::MaxSocketEndpoints);
    EXPECT_EQ(endpoints.front(), (SocketEndpoint{"h", 1}));
    EXPECT_EQ(endpoints.back(), (SocketEndpoint{"h", std::uint16_t(settings::MaxSocketEndpoints)}));
}

TEST(IniFile, RepeatedKeyKeepsItsFirstValueAndListsAll) {
    // [S] continues [s], so FindAll gathers 1, 2 and 3 across both while Find stops at 1.
    const auto ini = settings::IniFile::Parse("[s]\nk=1\nK=2\n[S]\nk=3\n");
    EXPECT_EQ(ini.Find("s", "k"), "1");
    EXPECT_EQ(ini.FindAll("s", "k"), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(ini.FindAll("s", "missing").empty());
    EXPECT_TRUE(ini.FindAll("missing", "k").empty());
}

} // namespace
