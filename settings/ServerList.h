#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace settings {

// Splits a decoded server line into its items, in order. Items end at ";",
// CR or LF outside a quoted stretch ('...' or "...", quotes kept; an unclosed
// quote runs to the end). Blanks belong to the items; empty items are dropped.
std::vector<std::string> SplitServerList(std::string_view text);

} // namespace settings
