#pragma once
// Text helpers for answers built from request values. Whatever bytes a client
// sends, what goes back is well-formed UTF-8 with nothing left unescaped.
#include <map>
#include <string>
#include <string_view>

namespace demosite {

// Replaces every byte that is not part of a valid UTF-8 sequence with U+FFFD.
std::string ValidUtf8(std::string_view in);

// For element content and quoted attribute values.
std::string HtmlEscape(std::string_view in);

// For the inside of a JSON string literal.
std::string JsonEscape(std::string_view in);

// application/x-www-form-urlencoded: "+" is a blank, %XX a byte; a malformed
// escape is kept as it stands. The first occurrence of a key wins.
std::map<std::string, std::string> ParseForm(std::string_view body);

} // namespace demosite
