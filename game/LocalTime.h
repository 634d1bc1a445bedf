#pragma once
#include <string>

namespace localclock {
// The current local time of day in the user's long time format (the
// platform's time format of the user's LC_TIME), as text of that locale.
std::string LongTimeText();
} // namespace localclock
