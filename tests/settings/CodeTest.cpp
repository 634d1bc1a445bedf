/*
 * Checks a text code that writes each character of an address or server list as a short token
 * followed by a comma. Decoding is lenient: unknown or empty tokens and a last token without its
 * comma are dropped, and input beyond a length limit is ignored. Encoding is strict: one character
 * outside the table makes the whole value fail and its position is reported. The table itself is
 * checked for distinct, comma-free tokens, and encoded values are decoded again to show that both
 * directions agree.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "settings/Code.h"
#include "settings/Deployment.h"

namespace {

// Zero or fewer times gives an empty string.
std::string Repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
// The texts are std::string so that they can hold NUL bytes.
struct DecodeCase {
    const char* name;
    std::string encoded;
    std::string decoded;
};

class TranCodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(TranCodeTest, Decodes) {
    EXPECT_EQ(settings::TranCode(GetParam().encoded), GetParam().decoded);
}

// A token counts only when its comma follows: "q,w,e" gives "01" because the e is left open, and
// "qw," is one unknown token, not two known ones. With 501 times "w," the first token is followed
// by exactly 1000 characters, so nothing is cut. BinaryBytes passes its length, 8, because the
// text starts with a NUL byte that would otherwise end it.
INSTANTIATE_TEST_SUITE_P(
    Values, TranCodeTest,
    ::testing::Values(
        DecodeCase{"Empty", "", ""}, DecodeCase{"NoComma", "q", ""},
        DecodeCase{"OnlyTokensNoComma", "qwe", ""}, DecodeCase{"OneToken", "q,", "0"},
        DecodeCase{"LastTokenWithoutComma", "q,w,e", "01"}, DecodeCase{"TwoCommasInARow", "q,,w,", "01"},
        DecodeCase{"OnlyCommas", ",,,", ""}, DecodeCase{"UnknownTokenSkipped", "q,x,w,", "01"},
        DecodeCase{"TokenLetterCaseMatters", "Q,AS,as,", "."},
        DecodeCase{"TwoCharacterTokens", "as,df,gh,jk,zx,cv,bn,", ".:/;htp"},
        DecodeCase{"HalfOfATwoCharacterToken", "a,s,", ""},
        DecodeCase{"TwoOneCharacterTokensGlued", "qw,", ""}, DecodeCase{"BlankInsideToken", "q, w,", "0"},
        DecodeCase{"Address", "zx,cv,cv,bn,df,gh,gh,w,as,e,as,r,as,t,df,o,e,gh,", "http://1.2.3.4:82/"},
        // Of 600 one-character tokens only the first and the 500 within the
        // 1000 characters after the first comma count.
        DecodeCase{"SixHundredTokens", Repeated("q,", 600), std::string(501, '0')},
        DecodeCase{"ExactlyAtTheLimit", Repeated("w,", 501), std::string(501, '1')},
        // The cut after 1000 characters splits the last two-character token,
        // which then lacks its comma: "as," times 333 fills 999 characters.
        DecodeCase{"LimitCutsATokenInHalf", "q," + Repeated("as,", 340), "0" + std::string(333, '.')},
        // 999 characters of tokens, then a token whose comma would be the 1001st.
        DecodeCase{"CommaJustPastTheLimit", "q," + Repeated("as,", 333) + "w,", "0" + std::string(333, '.')},
        // The first token is taken whole, however long, before the limit applies.
        DecodeCase{"LongFirstToken", std::string(5000, 'x') + ",w," + Repeated("q,", 600),
                   "1" + std::string(499, '0')},
        DecodeCase{"BinaryBytes", std::string("\0,q,\xff,w,", 8), "01"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodeTable, HoldsTheCharactersOfAnAddressAndServerList) {
    std::set<char> chars(deployment::CodeChars.begin(), deployment::CodeChars.end());
    // The set sorts the characters by their code, so the expected text is in that order whatever
    // the order of the table.
    EXPECT_EQ(std::string(chars.begin(), chars.end()), std::string("./0123456789:;hpt"));
    std::set<std::string_view> tokens(deployment::CodeTokens.begin(), deployment::CodeTokens.end());
    // A token used twice would make the set smaller than the table, and decoding it would be
    // ambiguous.
    EXPECT_EQ(tokens.size(), deployment::CodeTableSize);
    for (std::string_view token : deployment::CodeTokens) {
        EXPECT_GE(token.size(), 1u) << token;
        EXPECT_LE(token.size(), 2u) << token;
        // The comma ends a token, so a token containing one could not be read back.
        EXPECT_EQ(token.find(','), std::string_view::npos) << token;
    }
}

// Character and token belong together by their index in the two tables.
TEST(EncodeValue, EachCharacterBecomesItsTokenAndAComma) {
    for (std::size_t i = 0; i < deployment::CodeTableSize; ++i) {
        std::optional<std::string> coded = settings::EncodeValue(std::string(1, deployment::CodeChars[i]));
        ASSERT_TRUE(coded);
        EXPECT_EQ(*coded, std::string(deployment::CodeTokens[i]) + ",");
    }
}

struct EncodeCase {
    const char* name;
    std::string plain;
    // Zero-based index of the first character that has no token.
    std::optional<std::size_t> badPos; // nullopt: encodable
};

class EncodeValueTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeValueTest, EncodesOrNamesTheFirstBadCharacter) {
    const EncodeCase& c = GetParam();
    // A start value beyond the length of the values tested, so the check after a success can tell
    // that badPos was left alone.
    std::size_t badPos = 12345;
    std::optional<std::string> coded = settings::EncodeValue(c.plain, &badPos);
    if (c.badPos) {
        EXPECT_FALSE(coded);
        EXPECT_EQ(badPos, *c.badPos);
    } else {
        ASSERT_TRUE(coded);
        EXPECT_EQ(badPos, 12345u);
        // Decoding the result must give back the plain text; the values here are short enough to
        // stay within the decoder's limit.
        EXPECT_EQ(settings::TranCode(*coded), c.plain);
    }
}

INSTANTIATE_TEST_SUITE_P(Values, EncodeValueTest,
                         ::testing::Values(EncodeCase{"Empty", "", std::nullopt},
                                           EncodeCase{"Address", "http://192.168.1.10:82/", std::nullopt},
                                           EncodeCase{"ServerLine", ";10.0.0.1;;10.0.0.2;", std::nullopt},
                                           EncodeCase{"AllCharacters", "0123456789.:/;htp", std::nullopt},
                                           EncodeCase{"HostName", "http://example", 7},
                                           EncodeCase{"Comma", "1,2", 1}, EncodeCase{"UpperCase", "HTTP", 0},
                                           EncodeCase{"Blank", "1 2", 1}, EncodeCase{"LineBreak", "1;2\n", 3},
                                           EncodeCase{"NonAscii", "1\xc3\xa9", 1},
                                           EncodeCase{"NulByte", std::string("12\0", 3), 2}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
