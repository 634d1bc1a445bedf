#pragma once
// Numbers in the game movie's command arguments: a signed 32-bit integer in
// decimal or hexadecimal, or the command's default when the text is anything else.
#include <cstdint>
#include <optional>
#include <string_view>

namespace commandnumbers {

// Leading blanks, an optional sign, then decimal digits or hexadecimal digits
// after "$", "x", "X", "0x" or "0X", and nothing after them. Empty text, other
// characters (trailing blanks too) and values outside the signed 32-bit range
// give nothing.
std::optional<std::int32_t> Read(std::string_view text);

inline std::int32_t ReadOr(std::string_view text, std::int32_t fallback) {
    return Read(text).value_or(fallback);
}

// The number's low 8 bits as 0 to 255: 257 counts as 1, -1 as 255.
inline std::uint8_t Low8(std::int32_t value) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFFu);
}

} // namespace commandnumbers
