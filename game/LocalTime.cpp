#include "game/LocalTime.h"

#include <clocale>
#include <ctime>
#include <locale.h>

namespace localclock {

std::string LongTimeText() {
    // The platform's own time-of-day format of the user's LC_TIME (strftime's
    // %X), read from the environment at each call: it is the user's long time
    // format and, unlike Qt's long format, carries no time-zone name. A locale
    // the system does not have falls back to the C locale's "%H:%M:%S".
    locale_t userLocale = newlocale(LC_TIME_MASK, "", locale_t{});
    if (userLocale == locale_t{})
        userLocale = newlocale(LC_TIME_MASK, "C", locale_t{});
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[128];
    std::size_t length = 0;
    if (userLocale != locale_t{}) {
        length = strftime_l(text, sizeof text, "%X", &local, userLocale);
        freelocale(userLocale);
    } else {
        length = std::strftime(text, sizeof text, "%H:%M:%S", &local);
    }
    return std::string(text, length);
}

} // namespace localclock
