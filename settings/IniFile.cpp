#include "settings/IniFile.h"

#include <filesystem>
#include <fstream>

namespace settings {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string Lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Splits off the next line; CR LF, LF and a lone CR all end a line, so files
// edited on any system read alike.
std::string_view NextLine(std::string_view& text) {
    std::size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) {
        std::string_view line = text;
        text = {};
        return line;
    }
    std::string_view line = text.substr(0, end);
    std::size_t skip = (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
    text.remove_prefix(end + skip);
    return line;
}

} // namespace

IniFile IniFile::Parse(std::string_view text) {
    IniFile ini;
    constexpr std::string_view Bom = "\xEF\xBB\xBF";
    if (text.substr(0, Bom.size()) == Bom)
        text.remove_prefix(Bom.size());

    // Keys before the first section header belong to no section and cannot
    // be read.
    Keys* current = nullptr;
    while (!text.empty()) {
        std::string_view line = Trimmed(NextLine(text));
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            // A header without "]" still starts a new section, so that the
            // keys below it are never taken for those of the section before.
            std::string_view name = line.substr(1);
            name = Trimmed(name.substr(0, name.find(']')));
            current = &ini.sections_[Lowered(name)];
            continue;
        }
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || current == nullptr)
            continue;
        std::string_view key = Trimmed(line.substr(0, eq));
        if (key.empty())
            continue;
        std::string_view value = Trimmed(line.substr(eq + 1)).substr(0, MaxValueLength);
        // A repeated section adds to the first; the first occurrence of a key
        // is its value, the later ones are kept for FindAll.
        (*current)[Lowered(key)].emplace_back(value);
    }
    return ini;
}

IniFile IniFile::Load(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return {};
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string text(MaxFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > MaxFileBytes) {
        // Drop the line that the limit cuts through rather than read half a value.
        text.resize(MaxFileBytes);
        std::size_t lastBreak = text.find_last_of("\r\n");
        text.resize(lastBreak == std::string::npos ? 0 : lastBreak);
    }
    return Parse(text);
}

std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const {
    auto s = sections_.find(Lowered(section));
    if (s == sections_.end())
        return std::nullopt;
    auto k = s->second.find(Lowered(key));
    if (k == s->second.end())
        return std::nullopt;
    return k->second.front();
}

std::vector<std::string> IniFile::FindAll(std::string_view section, std::string_view key) const {
    auto s = sections_.find(Lowered(section));
    if (s == sections_.end())
        return {};
    auto k = s->second.find(Lowered(key));
    return k == s->second.end() ? std::vector<std::string>{} : k->second;
}

std::string IniFile::Read(std::string_view section, std::string_view key, std::string_view def) const {
    std::optional<std::string> value = Find(section, key);
    return value ? *value : std::string(def);
}

} // namespace settings
