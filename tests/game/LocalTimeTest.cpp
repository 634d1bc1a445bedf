#include "game/LocalTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

namespace {

// Restores one environment variable when the test ends.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

int SecondsOfDay(const std::string& text) {
    return std::stoi(text.substr(0, 2)) * 3600 + std::stoi(text.substr(3, 2)) * 60 +
           std::stoi(text.substr(6, 2));
}

// The locales every system has give the time of day alone: a zone name in the
// text (as a toolkit's "long" format adds) would reach the report address.
TEST(LocalTime, IsTheTimeOfDayWithoutZoneInTheUsersLocale) {
    ScopedEnv tz("TZ", "UTC");
    tzset();
    for (const char* locale : {"C", "C.UTF-8", "POSIX", "xx_NOWHERE.UTF-8"}) {
        ScopedEnv all("LC_ALL", locale);
        const std::time_t before = std::time(nullptr);
        const std::string text = localclock::LongTimeText();
        ASSERT_TRUE(std::regex_match(text, std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]")))
            << locale << ": " << text;
        std::tm utc{};
        gmtime_r(&before, &utc);
        const int expected = utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec;
        const int drift = (SecondsOfDay(text) - expected + 86400) % 86400;
        EXPECT_LE(drift, 2) << locale << ": " << text;
    }
}

TEST(LocalTime, FollowsTheLocalTimeZone) {
    // Fourteen hours east of UTC (no daylight saving): the text moves with the zone.
    ScopedEnv all("LC_ALL", "C");
    std::string utcText, eastText;
    {
        ScopedEnv tz("TZ", "UTC");
        tzset();
        utcText = localclock::LongTimeText();
    }
    {
        ScopedEnv tz("TZ", "<+14>-14");
        tzset();
        eastText = localclock::LongTimeText();
    }
    tzset();
    const int shift = (SecondsOfDay(eastText) - SecondsOfDay(utcText) + 86400) % 86400;
    EXPECT_GE(shift, 14 * 3600);
    EXPECT_LE(shift, 14 * 3600 + 2);
}

} // namespace
