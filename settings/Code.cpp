#include "settings/Code.h"

#include "settings/Deployment.h"

namespace settings {
namespace {
// Sites' files were written for a decoder that kept at most this much of the
// value after its first comma; more must not decode differently here.
constexpr std::size_t RemainderLimit = 1000;
} // namespace

std::string TranCode(std::string_view encoded) {
    std::string result;
    std::string_view text = encoded;
    for (std::size_t comma = text.find(','); comma != std::string_view::npos; comma = text.find(',')) {
        std::string_view token = text.substr(0, comma);
        text = text.substr(comma + 1, RemainderLimit);
        for (std::size_t i = 0; i < deployment::CodeTableSize; ++i) {
            if (token == deployment::CodeTokens[i]) {
                result += deployment::CodeChars[i];
                break;
            }
        }
    }
    return result;
}

std::optional<std::string> EncodeValue(std::string_view plain, std::size_t* badPos) {
    std::string out;
    for (std::size_t pos = 0; pos < plain.size(); ++pos) {
        std::size_t i = 0;
        while (i < deployment::CodeTableSize && deployment::CodeChars[i] != plain[pos])
            ++i;
        if (i == deployment::CodeTableSize) {
            if (badPos)
                *badPos = pos;
            return std::nullopt;
        }
        out += deployment::CodeTokens[i];
        out += ',';
    }
    return out;
}

} // namespace settings
