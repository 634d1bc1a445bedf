#pragma once
// The fixed texts the game window sends into the game movie and to the game
// web server: the template table behind getXML, the two assembled movie calls
// and the report page addresses.
#include <string>
#include <string_view>

namespace moviecalls {

// Index of the log page template and of the first member page template
// (42 is the net log; 43, 44 and 45 are history pages 1 to 3).
inline constexpr unsigned LogPageIndex = 41;
inline constexpr unsigned NetLogPageIndex = 42;

// Assigns the template at index to text; an index without a template leaves
// text exactly as it was.
void getXML(unsigned index, std::string& text);

// <invoke name='mCommand' …> with "clearbet", the zone text and "0".
std::string ClearBetCall(std::string_view zone);

// <invoke name='mCommand' …> with "setHost", the host address and the message.
// Both are escaped for XML, so that the movie receives the texts as the login
// movie sent them even when they hold "<" or "&".
std::string HostCall(std::string_view hostUrl, std::string_view hostMsg);

// & < > " ' replaced by their XML entities.
std::string XmlEscape(std::string_view text);

// A value encoded as a URL query component: unreserved characters (letters,
// digits, - . _ ~) kept, every other byte written as %XX.
std::string QueryEncode(std::string_view text);

// The log page of a table (template 41). baseUrl goes in unchanged; the other
// values are query-encoded.
std::string LogAddress(std::string_view baseUrl, std::string_view userName, std::string_view table,
                       std::string_view timeText);

// A member page (templates 42 to 45) with the empty sid. Throws
// std::out_of_range for any other index.
std::string MemberAddress(unsigned index, std::string_view baseUrl, std::string_view userName,
                          std::string_view locale, std::string_view timeText);

} // namespace moviecalls
