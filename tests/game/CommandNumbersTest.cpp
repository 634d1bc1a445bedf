/*
 * Pins how command text becomes a number, using tables of inputs and expected results. Read gives
 * an empty optional for text that is not a number, ReadOr turns that empty result into the
 * caller's default, and Low8 cuts an integer down to one byte. The tests share no state.
 */
#include "game/CommandNumbers.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using commandnumbers::Low8;
using commandnumbers::Read;

// Spaces may lead but not trail; then come at most one sign, an optional $, x or 0x, and digits up
// to the end of the text. Leading zeros do not mean octal. The range is judged with the sign
// applied: "-0x80000000" is INT_MIN, but "$80000000" is one past INT_MAX and is refused, not
// wrapped.
TEST(CommandNumbers, ReadsDecimalAndHexadecimal) {
    const struct {
        std::string_view text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"0", 0},
        {"1", 1},
        {"007", 7},
        {"-0", 0},
        {"+2", 2},
        {"-1", -1},
        {"  42", 42},
        {" -1", -1},
        {"256", 256},
        {"$A", 10},
        {"$ff", 255},
        {"x1F", 31},
        {"X1f", 31},
        {"0x0a", 10},
        {"0X0A", 10},
        {"-$10", -16},
        {" +0x7fffffff", INT_MAX},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-0x80000000", INT_MIN},
        {"00000000000000000000000000001", 1},
        // Not numbers: the caller's default applies.
        {"", std::nullopt},
        {" ", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"$", std::nullopt},
        {"x", std::nullopt},
        {"0x", std::nullopt},
        {"-0x", std::nullopt},
        {"2 ", std::nullopt},
        {"1 2", std::nullopt},
        {"\t1", std::nullopt},
        {"- 1", std::nullopt},
        {"+-1", std::nullopt},
        {"abc", std::nullopt},
        {"1e3", std::nullopt},
        {"12a", std::nullopt},
        {"$G", std::nullopt},
        {"0b1", std::nullopt},
        {"$-1", std::nullopt},
        {"00x1", std::nullopt},
        {"\xD9\xA1", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"$80000000", std::nullopt},
        {"$FFFFFFFF", std::nullopt},
        {"99999999999999999999999999999", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Read(c.text), c.value) << '"' << c.text << '"';
}

TEST(CommandNumbers, DefaultReplacesWhatIsNotANumber) {
    EXPECT_EQ(commandnumbers::ReadOr("abc", 1), 1);
    EXPECT_EQ(commandnumbers::ReadOr("", -3), -3);
    EXPECT_EQ(commandnumbers::ReadOr("5", 1), 5);
}

// Negative values follow two's complement, so -1 gives 255, and 258 gives 258 - 256 = 2.
TEST(CommandNumbers, LowEightBits) {
    const struct {
        std::int32_t value;
        std::uint8_t low;
    } cases[] = {{0, 0},    {1, 1},    {255, 255},     {256, 0},     {257, 1},        {258, 2},
                 {-1, 255}, {-256, 0}, {INT_MAX, 255}, {INT_MIN, 0}, {INT_MIN + 1, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(Low8(c.value), c.low) << c.value;
}

} // namespace
