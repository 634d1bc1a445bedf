/*
 * Reads the name and password pairs into a map once and answers login checks from it by exact,
 * case-sensitive comparison.
 */
#include "tools/demo-site/Accounts.h"

#include <fstream>

namespace demosite {

std::optional<Accounts> Accounts::Load(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    Accounts accounts;
    std::string line;
    while (std::getline(in, line)) {
        // getline leaves the "\r" of a CRLF file in place, and it would become part of the
        // password.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            continue;
        // Only the first colon splits, so "ann:a:b" gives the password "a:b". emplace keeps the
        // first entry when a name is repeated.
        accounts.passwords_.emplace(line.substr(0, colon), line.substr(colon + 1));
    }
    return accounts;
}

bool Accounts::Check(const std::string& name, const std::string& password) const {
    const auto it = passwords_.find(name);
    return it != passwords_.end() && it->second == password;
}

} // namespace demosite
