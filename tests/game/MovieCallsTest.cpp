/*
 * Pins the exact text of the calls made to the movie and of the page addresses. getXML writes a
 * numbered template into a string and FormatTemplate fills in the values, while ClearBetCall and
 * HostCall return finished calls. The address functions put percent-encoded values behind a base
 * address. Results are compared as whole strings, so even a changed quote mark or space fails.
 */
#include "game/MovieCalls.h"
#include "game/TemplateFormat.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <stdexcept>

namespace {

using namespace moviecalls;

// Starts from an empty string, so an index without a template yields an empty result and no error.
std::string At(unsigned index) {
    std::string text;
    getXML(index, text);
    return text;
}

// The small indices are the ends of the gaps between the used numbers, for example 2 and 11
// between 1 and 12, and 46 is the first one past the last template.
TEST(GetXml, IndicesWithoutTemplateLeaveTheTextAlone) {
    for (unsigned index : {2u, 11u, 17u, 24u, 26u, 30u, 36u, 40u, 46u, 1000u, UINT_MAX}) {
        std::string text = "kept <as> it was";
        getXML(index, text);
        EXPECT_EQ(text, "kept <as> it was") << index;
    }
}

TEST(GetXml, HoldsEighteenTemplatesOfWhichSeventeenDiffer) {
    const std::set<unsigned> expected{0, 1, 12, 13, 14, 15, 16, 25, 31, 32, 33, 34, 35, 41, 42, 43, 44, 45};
    std::set<unsigned> present;
    std::set<std::string> texts;
    for (unsigned index = 0; index < 200; ++index) {
        // A marker that no template is expected to equal. If it is still there after the call, the
        // index has no template; an empty template would still count as present.
        std::string text = "\x01";
        getXML(index, text);
        if (text != "\x01") {
            present.insert(index);
            texts.insert(text);
        }
    }
    EXPECT_EQ(present, expected);
    // Eighteen indices give 17 distinct texts because 42 and 43 hold the same one.
    EXPECT_EQ(texts.size(), 17u);
    EXPECT_EQ(At(43), At(42));
}

TEST(GetXml, ReplacesWhateverTheTextHeld) {
    std::string text = "previous";
    getXML(25, text);
    EXPECT_EQ(text, R"(<invoke name="rebuildTime" returntype="xml"><arguments></arguments></invoke>)");
}

// The width is a minimum: 7 gets three spaces in front, while 12345 keeps all five digits.
TEST(GetXml, ImageCallPadsToFourCharacters) {
    const struct {
        int value;
        std::string_view expected;
    } cases[] = {
        {7, R"(<invoke name="img" returntype="xml"><arguments><string>   7</string></arguments></invoke>)"},
        {12345,
         R"(<invoke name="img" returntype="xml"><arguments><string>12345</string></arguments></invoke>)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatTemplate(At(0), {c.value}), c.expected);
}

// Values are not converted: template 0 wants an integer and refuses the text "7".
TEST(GetXml, TemplatesRejectValuesOfTheWrongKind) {
    EXPECT_THROW(FormatTemplate(At(0), {std::string_view("7")}), TemplateFormatError);
    EXPECT_THROW(FormatTemplate(At(12), {std::string_view("a"), std::string_view("b")}), TemplateFormatError);
    EXPECT_THROW(
        FormatTemplate(At(41), {std::string_view("a"), std::string_view("b"), std::string_view("c")}),
        TemplateFormatError);
    // Here the value forms part of the function name, so "lobby" calls lobbyOnFail.
    EXPECT_EQ(FormatTemplate(At(35), {std::string_view("lobby")}),
              R"(<invoke name="lobbyOnFail" returntype="xml"><arguments></arguments></invoke>)");
}

// Unlike the numbered templates above, this text has single quotes and two spaces before
// returntype.
TEST(AssembledCalls, ClearBetCallIsExact) {
    EXPECT_EQ(ClearBetCall("4"),
              "<invoke name='mCommand'  returntype='xml'><arguments><string>clearbet</string>"
              "<string>4</string><string>0</string></arguments></invoke>");
}

// The five XML special characters are replaced in both values. An ampersand that already starts an
// entity is escaped again, so callers must pass plain text. Bytes beyond ASCII go through
// unchanged.
TEST(AssembledCalls, HostCallEscapesItsValues) {
    const struct {
        std::string_view url, msg, expected;
    } cases[] = {
        {"", "",
         "<invoke name='mCommand'  returntype='xml'><arguments><string>setHost</string><string></string>"
         "<string></string></arguments></invoke>"},
        {"http://10.0.0.5:82/", "",
         "<invoke name='mCommand'  returntype='xml'><arguments><string>setHost</string>"
         "<string>http://10.0.0.5:82/</string><string></string></arguments></invoke>"},
        {"", "Welcome",
         "<invoke name='mCommand'  returntype='xml'><arguments><string>setHost</string><string></string>"
         "<string>Welcome</string></arguments></invoke>"},
        {"<&\"'", "a>b&amp;",
         "<invoke name='mCommand'  returntype='xml'><arguments><string>setHost</string>"
         "<string>&lt;&amp;&quot;&apos;</string><string>a&gt;b&amp;amp;</string></arguments></invoke>"},
        {"</string></arguments>", "\xC3\xA9t\xC3\xA9",
         "<invoke name='mCommand'  returntype='xml'><arguments><string>setHost</string>"
         "<string>&lt;/string&gt;&lt;/arguments&gt;</string><string>\xC3\xA9t\xC3\xA9</string>"
         "</arguments></invoke>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HostCall(c.url, c.msg), c.expected) << c.url << " / " << c.msg;
}

// Encoding works byte by byte, so a two-byte UTF-8 letter becomes two escapes, and a space becomes
// %20, not a plus sign. The percent sign is encoded too, so a value must be encoded only once. The
// last row states its length because it begins with a zero byte.
TEST(Addresses, QueryEncodingKeepsOnlyUnreservedCharacters) {
    const struct {
        std::string_view in, out;
    } cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"al&ice", "al%26ice"},
        {"a=b", "a%3Db"},
        {"#top", "%23top"},
        {"two words", "two%20words"},
        {"+%/?:", "%2B%25%2F%3F%3A"},
        {"\xC3\xA9", "%C3%A9"},
        {std::string_view("\0\x7F\xFF", 3), "%00%7F%FF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QueryEncode(c.in), c.out) << c.in;
}

// The base is copied as it is, even with an ampersand in it, and the path is joined without adding
// a slash, so the base has to end in one. An ampersand in a value becomes %26 and cannot start a
// new parameter.
TEST(Addresses, LogPageIsBaseThenPathThenEncodedValues) {
    const struct {
        std::string_view base, user, table, time, expected;
    } cases[] = {
        {"http://10.0.0.5:82/", "ann", "B1", "101112",
         "http://10.0.0.5:82/casino/pop_log.jsp?user_name=ann&id=0&fTable=B1&rnd=101112"},
        {"http://10.0.0.5:82/", "al&ice", "B1&id=9", "10:11:12 PM",
         "http://10.0.0.5:82/casino/"
         "pop_log.jsp?user_name=al%26ice&id=0&fTable=B1%26id%3D9&rnd=10%3A11%3A12%20PM"},
        {"http://h/a&b/", "j\xC3\xBCrgen", "#1", "",
         "http://h/a&b/casino/pop_log.jsp?user_name=j%C3%BCrgen&id=0&fTable=%231&rnd="},
        {"", "", "", "", "casino/pop_log.jsp?user_name=&id=0&fTable=&rnd="},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogAddress(c.base, c.user, c.table, c.time), c.expected);
}

// Indices 42 and 43 lead to the same page. The arguments after the base are user name, locale and
// time; sid stays empty.
TEST(Addresses, MemberPagesCarryAnEmptySid) {
    const struct {
        unsigned index;
        std::string_view page;
    } cases[] = {
        {42, "casino.jsp"},
        {43, "casino.jsp"},
        {44, "sumCasino.jsp"},
        {45, "ch_pws.jsp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MemberAddress(c.index, "http://h:82/", "bo b", "zh=CN", "09:00:01"),
                  std::string("http://h:82/casino/member/") + std::string(c.page) +
                      "?user_name=bo%20b&sid=&locale=zh%3DCN&rnd=09%3A00%3A01")
            << c.index;
    }
    // Only 42 to 45 are member pages. Indices 0 and 41 do have templates, yet they are refused
    // here as well.
    for (unsigned index : {0u, 41u, 46u})
        EXPECT_THROW(MemberAddress(index, "", "", "", ""), std::out_of_range) << index;
}

} // namespace
