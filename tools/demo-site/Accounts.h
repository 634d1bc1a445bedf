#pragma once
// The demo accounts: a text file of "name:password" lines. Blank lines and
// lines starting with "#" are skipped; a line without ":" is ignored.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace demosite {

class Accounts {
  public:
    // Empty when the file cannot be read: the site then refuses every login.
    static std::optional<Accounts> Load(const std::filesystem::path& file);

    bool Check(const std::string& name, const std::string& password) const;
    std::size_t Size() const { return passwords_.size(); }

  private:
    std::map<std::string, std::string> passwords_;
};

} // namespace demosite
