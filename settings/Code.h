#pragma once
// The code in which s.ini stores its values: every character is written as its
// token from deployment::CodeTokens followed by a comma.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace settings {

// Decodes a stored value. Only the first token and the 1000 characters after
// the first comma are looked at; text after the last comma and tokens that
// are not in the table add nothing.
std::string TranCode(std::string_view encoded);

// The stored form of plain, or nullopt when plain holds a character that the
// table cannot carry; badPos then receives that character's position.
std::optional<std::string> EncodeValue(std::string_view plain, std::size_t* badPos = nullptr);

} // namespace settings
