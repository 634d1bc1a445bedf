#pragma once
// Fills the movie-call and page-address templates. A template knows three
// directives: %s (a text, inserted as it is), %d and %Nd (a signed integer in
// decimal, right-aligned with blanks to at least N characters).
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

// A template filled with the wrong values is a programming error; it must not
// silently produce a half-filled call or address.
class TemplateFormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

using TemplateValue = std::variant<std::string_view, int>;

// Values beyond those the template asks for are ignored. Throws
// TemplateFormatError on too few values, a value of the wrong kind or a
// directive other than the three above.
std::string FormatTemplate(std::string_view tmpl, std::span<const TemplateValue> values);

inline std::string FormatTemplate(std::string_view tmpl, std::initializer_list<TemplateValue> values) {
    return FormatTemplate(tmpl, std::span<const TemplateValue>(values.begin(), values.size()));
}
