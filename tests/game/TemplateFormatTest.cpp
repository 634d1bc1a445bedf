/*
 * Checks FormatTemplate with two tables: templates that fill correctly, and templates that must
 * raise TemplateFormatError because a value is missing, has the wrong kind or meets a malformed
 * directive.
 */
#include "game/TemplateFormat.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct FillCase {
    std::string_view tmpl;
    std::vector<TemplateValue> values;
    std::string_view expected;
};

// A width pads on the left and counts the minus sign, so -7 in four places gets two spaces.
// Surplus values are ignored, whereas missing ones are an error.
TEST(TemplateFormat, FillsDirectivesInOrder) {
    const FillCase cases[] = {
        {"", {}, ""},
        {"plain", {}, "plain"},
        {"a%sb", {std::string_view("XY")}, "aXYb"},
        {"%s%s", {std::string_view(""), std::string_view("z")}, "z"},
        {"[%d]", {-42}, "[-42]"},
        {"[%4d]", {7}, "[   7]"},
        {"[%4d]", {-7}, "[  -7]"},
        {"[%4d]", {1234}, "[1234]"},
        {"[%4d]", {12345}, "[12345]"},
        {"%s=%d;", {std::string_view("n"), 0}, "n=0;"},
        // Values beyond the template's directives are not used.
        {"%s", {std::string_view("a"), std::string_view("b"), 3}, "a"},
        // A value holding a directive is not read again.
        {"%s|%s", {std::string_view("%d"), std::string_view("%s")}, "%d|%s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatTemplate(c.tmpl, c.values), c.expected) << c.tmpl;
    }
}

struct FailCase {
    std::string_view tmpl;
    std::vector<TemplateValue> values;
};

// Neither kind is converted into the other: %d refuses the text "7" and %s refuses the number 7. A
// template that ends inside a directive fails, as does a width too large for an integer.
TEST(TemplateFormat, RejectsMisfilledTemplates) {
    const FailCase cases[] = {
        {"%s", {}},
        {"%s and %s", {std::string_view("one")}},
        {"%d", {std::string_view("7")}},
        {"%4d", {std::string_view("7")}},
        {"%s", {7}},
        {"%x", {7}},
        {"100%", {}},
        {"%4", {7}},
        {"%99999999999999999999d", {7}},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(FormatTemplate(c.tmpl, c.values), TemplateFormatError) << c.tmpl;
    }
}

} // namespace
