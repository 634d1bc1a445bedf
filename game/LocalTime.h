#pragma once
#include <string>

namespace LocalTime {
// The current local time of day in the user's long time format, as UTF-8.
std::string LongTimeText();
} // namespace LocalTime
