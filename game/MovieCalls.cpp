/*
 * Builds the XML requests for the movie and the addresses of the report pages. The two movie calls
 * are joined piece by piece behind a shared head, while the addresses come from a numbered
 * template table whose placeholders FormatTemplate fills. Values are escaped for the place they
 * land in: XmlEscape for the host call, QueryEncode for the query part of an address. The base
 * address and the zone text go in as they are, so callers answer for those.
 */
#include "game/MovieCalls.h"

#include "game/TemplateFormat.h"

#include <array>
#include <stdexcept>
#include <utility>

namespace {

// Templates 42 and 43 share this text, so the net log and history page 1 have the same address for
// the same values. The placeholders stand for base address, user name, sid, locale and time;
// MemberAddress lists its values in that order and must change along with it.
constexpr std::string_view MemberPage = "%scasino/member/casino.jsp?user_name=%s&sid=%s&locale=%s&rnd=%s";

// The first number of a pair identifies the template, not its position: the numbers have gaps, and
// 12 is the third entry. LogAddress and MemberAddress use 41 to 45, so a placeholder added or
// moved there needs the same change in their value lists.
constexpr std::array<std::pair<unsigned, std::string_view>, 18> Templates{{
    {0, R"(<invoke name="img" returntype="xml"><arguments><string>%4d</string></arguments></invoke>)"},
    {1, R"(<invoke name="backHall" returntype="xml"><arguments><string>%s</string><string>j_check</string>)"
        R"(<string>/index/path.jsp</string><string>/user/info.jsp</string><string>%s</string>)"
        R"(<string>/index/pathd.jsp</string><string>%s</string></arguments></invoke>)"},
    {12, R"(<invoke name="setVariables" returntype="xml"><arguments><string>%s</string>)"
         R"(<string>/user/x/info.jsp</string><string>/index/path.jsp</string>)"
         R"(<string>usercasinobaccarotaction.do</string><string>%d</string><string>%s</string>)"
         R"(<string>%s</string><string>%s</string></arguments></invoke>)"},
    {13, R"(<invoke name="setVariables" returntype="xml"><arguments><string>%s</string>)"
         R"(<string>/user/x/r.jsp</string><string>/index/pathr.jsp</string>)"
         R"(<string>usercasinorouletteaction.do</string><string>%d</string><string>%s</string>)"
         R"(<string>%s</string><string>%s</string></arguments></invoke>)"},
    {14, R"(<invoke name="setVariables" returntype="xml"><arguments><string>%s</string>)"
         R"(<string>/user/x/dice.jsp</string><string>/index/pathd.jsp</string>)"
         R"(<string>usercasinodiceaction.do</string><string>%d</string><string>%s</string>)"
         R"(<string>%s</string><string>%s</string></arguments></invoke>)"},
    {15,
     R"(<invoke name="setVariables" returntype="xml"><arguments><string>%s</string></arguments></invoke>)"},
    {16,
     R"(<invoke name="setVariables" returntype="xml"><arguments><string>%s</string><string>j_check</string>)"
     R"(<string>/index/path.jsp</string><string>/user/info.jsp</string><string>/index/pathr.jsp</string>)"
     R"(<string>/index/pathd.jsp</string><string></string><string></string></arguments></invoke>)"},
    {25, R"(<invoke name="rebuildTime" returntype="xml"><arguments></arguments></invoke>)"},
    {31,
     R"(<invoke name="%sOnData" returntype="xml"><arguments><string>faillock</string></arguments></invoke>)"},
    {32,
     R"(<invoke name="%sOnData" returntype="xml"><arguments><string>faillock2</string></arguments></invoke>)"},
    {33, R"(<invoke name="%sOnData" returntype="xml"><arguments><string>ok</string></arguments></invoke>)"},
    {34, R"(<invoke name="%sOnData" returntype="xml"><arguments><string>%s</string></arguments></invoke>)"},
    {35, R"(<invoke name="%sOnFail" returntype="xml"><arguments></arguments></invoke>)"},
    {41, "%scasino/pop_log.jsp?user_name=%s&id=0&fTable=%s&rnd=%s"},
    {42, MemberPage},
    {43, MemberPage},
    {44, "%scasino/member/sumCasino.jsp?user_name=%s&sid=%s&locale=%s&rnd=%s"},
    {45, "%scasino/member/ch_pws.jsp?user_name=%s&sid=%s&locale=%s&rnd=%s"},
}};

// The assembled calls quote their attributes differently from the table and
// keep two blanks before returntype; the movie player receives them as is.
constexpr std::string_view CallHead = "<invoke name='mCommand'  returntype='xml'><arguments><string>";

// Starts from an empty string, so an index that getXML does not find gives empty text here.
std::string Template(unsigned index) {
    std::string text;
    moviecalls::getXML(index, text);
    return text;
}

} // namespace

namespace moviecalls {

// A linear search in which the first match wins; a second entry with the same index would never be
// reached.
void getXML(unsigned index, std::string& text) {
    for (const auto& [at, tmpl] : Templates) {
        if (at == index) {
            text.assign(tmpl);
            return;
        }
    }
}

// The zone is not escaped, so it must hold no markup; the digits of the click zone table meet
// that. Zone "4" gives the three arguments "clearbet", "4" and "0".
std::string ClearBetCall(std::string_view zone) {
    std::string call(CallHead);
    call.append("clearbet</string><string>");
    call.append(zone);
    call.append("</string><string>0</string></arguments></invoke>");
    return call;
}

std::string HostCall(std::string_view hostUrl, std::string_view hostMsg) {
    std::string call(CallHead);
    call.append("setHost</string><string>");
    call.append(XmlEscape(hostUrl));
    call.append("</string><string>");
    call.append(XmlEscape(hostMsg));
    call.append("</string></arguments></invoke>");
    return call;
}

// One pass over the input, so the "&" of an entity just written is not escaped again. Text that is
// already escaped does change: "&lt;" becomes "&amp;lt;". Pass raw text, and only once.
std::string XmlEscape(std::string_view text) {
    std::string out;
    // This is only a lower bound, since each replaced character grows to four to six; the string
    // still grows when needed.
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out.append("&amp;");
            break;
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        case '"':
            out.append("&quot;");
            break;
        case '\'':
            out.append("&apos;");
            break;
        // Bytes of multi-byte UTF-8 characters also land here and pass unchanged, because the five
        // replaced characters are ASCII.
        default:
            out.push_back(c);
        }
    }
    return out;
}

// Two passes share one test: the first adds up the size, the second writes through a bare pointer.
// Both must agree on each byte, or the writing would run past the end or leave zero bytes behind.
// "a b" is sized 1 + 3 + 1 = 5 and becomes "a%20b".
std::string QueryEncode(std::string_view text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    const auto unreserved = [](unsigned char byte) {
        return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
               byte == '-' || byte == '.' || byte == '_' || byte == '~';
    };
    // A movie's argument can be megabytes long: the text is sized once and
    // written in place, never grown a character at a time.
    std::size_t size = 0;
    for (const char c : text)
        size += unreserved(static_cast<unsigned char>(c)) ? 1 : 3;
    std::string out(size, '\0');
    char* to = out.data();
    for (const char c : text) {
        // The digits are taken from the unsigned value, as a plain char may be negative and would
        // then index outside Hex. Byte 0xE9 gives 14 and 9, written as "%E9".
        const auto byte = static_cast<unsigned char>(c);
        if (unreserved(byte)) {
            *to++ = c;
        } else {
            *to++ = '%';
            *to++ = Hex[byte >> 4];
            *to++ = Hex[byte & 0x0F];
        }
    }
    return out;
}

std::string LogAddress(std::string_view baseUrl, std::string_view userName, std::string_view table,
                       std::string_view timeText) {
    const std::string user = QueryEncode(userName);
    const std::string tableArg = QueryEncode(table);
    // The time fills rnd, and its colons need encoding: "10:15:30" goes in as "10%3A15%3A30".
    const std::string time = QueryEncode(timeText);
    return FormatTemplate(Template(LogPageIndex), {baseUrl, user, tableArg, time});
}

std::string MemberAddress(unsigned index, std::string_view baseUrl, std::string_view userName,
                          std::string_view locale, std::string_view timeText) {
    // Checked before the lookup, because an unknown index would silently give an empty template,
    // and 41 has four placeholders where five values are passed below.
    if (index < NetLogPageIndex || index > NetLogPageIndex + 3)
        throw std::out_of_range("no member page template at index " + std::to_string(index));
    const std::string user = QueryEncode(userName);
    const std::string loc = QueryEncode(locale);
    const std::string time = QueryEncode(timeText);
    // The empty view holds the place of sid; without it the locale would land in sid and the time
    // in locale.
    return FormatTemplate(Template(index), {baseUrl, user, std::string_view(), loc, time});
}

} // namespace moviecalls
