#pragma once
// Reads s.ini by the rules of the Windows profile-string reader, so that files
// written for a site keep meaning the same thing here. Values are
// taken verbatim: no ";" comments inside a value, no lists, no quote removal,
// since the coded values are runs of tokens and commas.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace settings {

class IniFile {
  public:
    // A value is read into 2048 bytes, the terminating NUL included.
    static constexpr std::size_t MaxValueLength = 2047;
    // A settings file is a few hundred bytes; anything past this is not ours.
    static constexpr std::size_t MaxFileBytes = 1024 * 1024;

    IniFile() = default;

    // A missing or unreadable file gives an empty IniFile, in which every
    // read falls back to its default.
    static IniFile Load(const std::string& path);
    static IniFile Parse(std::string_view text);

    // Section and key names match without regard to ASCII letter case. A key
    // present with an empty value gives "", not the default.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    std::string Read(std::string_view section, std::string_view key, std::string_view def) const;
    // Every value of a key that a section lists more than once, in file
    // order (Find gives the first); for keys an operator repeats, one value a line.
    std::vector<std::string> FindAll(std::string_view section, std::string_view key) const;

  private:
    using Keys = std::unordered_map<std::string, std::vector<std::string>>;
    std::unordered_map<std::string, Keys> sections_;
};

} // namespace settings
