/*
 * Turns raw request bytes into text fit for HTML or JSON, and splits form bodies into decoded
 * fields. HtmlEscape and JsonEscape both run ValidUtf8 first and then look at single bytes; that
 * works because every byte of a multi-byte UTF-8 sequence is 0x80 or higher and cannot match an
 * ASCII special character. ParseForm does not validate, so its keys and values may hold arbitrary
 * bytes until they pass through one of the escapers.
 */
#include "tools/demo-site/Text.h"

#include <cstdint>
#include <cstdio>

namespace demosite {
namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at in[i], or 0.
std::size_t SequenceLength(std::string_view in, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(in[k]); };
    const uint8_t lead = byte(i);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    // Smallest code point that needs this length. The bytes C0 80 decode to 0, below the two-byte
    // minimum of 0x80, and are refused.
    uint32_t min = 0;
    uint32_t cp = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, min = 0x80, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, min = 0x800, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, cp = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the input is invalid; this also keeps byte() from reading
    // beyond the view.
    if (i + length > in.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms and surrogates would let a filter be bypassed downstream.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string DecodeComponent(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '+') {
            out += ' ';
        } else if (in[i] == '%' && i + 2 < in.size() && HexValue(in[i + 1]) >= 0 &&
                   HexValue(in[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(in[i + 1]) * 16 + HexValue(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

} // namespace

std::string ValidUtf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        const std::size_t length = SequenceLength(in, i);
        if (length == 0) {
            out += Replacement;
            // Skips one byte only, so a good character after a broken lead survives: E2 41 becomes
            // U+FFFD and "A".
            ++i;
        } else {
            out.append(in.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string HtmlEscape(std::string_view in) {
    std::string out;
    for (const char c : ValidUtf8(in)) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case '\0':
            out += Replacement;
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string JsonEscape(std::string_view in) {
    std::string out;
    for (const char c : ValidUtf8(in)) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and
        // pass for control characters.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '<') {
            // Keeps the text harmless should it ever be pasted into a page.
            out += "\\u003c";
        } else if (u < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
            out += buffer;
        } else {
            out += c;
        }
    }
    return out;
}

std::map<std::string, std::string> ParseForm(std::string_view body) {
    std::map<std::string, std::string> fields;
    while (!body.empty()) {
        const std::size_t amp = body.find('&');
        // Pairs are cut before decoding, so %26 and %3D remain data. Without a further "&", substr
        // takes the whole rest.
        const std::string_view pair = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
        if (pair.empty())
            continue;
        // Only the first "=" separates: "a=b=c" gives "b=c", and a bare "a" gives an empty value.
        const std::size_t eq = pair.find('=');
        std::string key = DecodeComponent(pair.substr(0, eq));
        std::string value =
            eq == std::string_view::npos ? std::string{} : DecodeComponent(pair.substr(eq + 1));
        fields.emplace(std::move(key), std::move(value));
    }
    return fields;
}

} // namespace demosite
