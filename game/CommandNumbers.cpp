/*
 * Reads an argument by moving one index over blanks, sign, base prefix and digits, in that order.
 * The first character that DigitValue refuses ends the read without a result.
 */
#include "game/CommandNumbers.h"

#include <cstddef>

namespace {

int DigitValue(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    // A letter has a value of 10 or more, so base 10 refuses it here.
    return v < base ? v : -1;
}

} // namespace

namespace commandnumbers {

std::optional<std::int32_t> Read(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digits after it ends here: "-", "$" and "0x" give nothing.
    if (i >= text.size())
        return std::nullopt;

    // One past the largest magnitude a signed 32-bit value can take; checked
    // at every digit so the accumulator cannot overflow on long inputs.
    constexpr std::int64_t Limit = std::int64_t{1} << 31;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i], base);
        if (digit < 0)
            return std::nullopt;
        magnitude = magnitude * base + digit;
        if (magnitude > Limit)
            return std::nullopt;
    }
    // The lower bound reaches one further than the upper: "-2147483648" is read, "2147483648" is
    // not.
    if (!negative && magnitude == Limit)
        return std::nullopt;
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

} // namespace commandnumbers
