#pragma once
// The HTML of the site's pages. Every value taken from a request is escaped
// here; callers pass the values as they were decoded.
#include <string>

namespace demosite {

struct PageValues {
    std::string user;
    std::string locale;
    std::string rnd;
    std::string table; // the table log only
};

std::string TableLogPage(const PageValues& values);
std::string AccountPage(const PageValues& values);
std::string DailySummaryPage(const PageValues& values);
std::string ChangePasswordPage(const PageValues& values);
// The answer to a submitted change-password form: the demo keeps no changes.
std::string ChangePasswordRefusedPage(const PageValues& values);
std::string ErrorPage(int status, const std::string& reason);

} // namespace demosite
