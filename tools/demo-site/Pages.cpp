/*
 * Builds the site's pages as strings: a shared head, a box with the request's values, the page's
 * own body and a shared footer. The play figures come from the generator in Rounds, seeded by
 * member and table names, so a reload shows the same numbers, while the dates of the daily summary
 * follow the clock. Request values are escaped at the point where they enter the markup; a caller
 * that escaped them beforehand would get them escaped twice. The error page stands outside this
 * frame and uses no stylesheet.
 */
#include "tools/demo-site/Pages.h"

#include "tools/demo-site/Rounds.h"
#include "tools/demo-site/Text.h"

#include <ctime>

namespace demosite {
namespace {

// Leaves body and html open for Tail to close, so a page needs both.
std::string Head(const std::string& title) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>" + HtmlEscape(title) +
           "</title>\n<link rel=\"stylesheet\" href=\"/static/report.css\">\n</head>\n<body>\n"
           "<header><span class=\"house\">Demo Casino</span><h1>" +
           HtmlEscape(title) + "</h1></header>\n";
}

// The table log is the one caller that passes false for withLocale. The rnd value is shown as the
// client sent it, with no check that it is a time.
std::string RequestBox(const PageValues& v, bool withLocale) {
    std::string html =
        "<dl class=\"request\">\n<dt>Member</dt><dd id=\"user_name\">" + HtmlEscape(v.user) + "</dd>\n";
    if (withLocale)
        html += "<dt>Locale</dt><dd id=\"locale\">" + HtmlEscape(v.locale) + "</dd>\n";
    html += "<dt>Requested at</dt><dd id=\"rnd\">" + HtmlEscape(v.rnd) + "</dd>\n</dl>\n";
    return html;
}

std::string Tail() {
    return "<footer>Demo data for testing only. No real money is involved.</footer>\n</body></html>\n";
}

std::string Join(const std::vector<std::string>& cards) {
    std::string out;
    for (const std::string& c : cards)
        out += (out.empty() ? "" : " ") + c;
    return out;
}

std::string DateDaysAgo(int days) {
    const std::time_t when = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
    std::tm local{};
    // localtime_r fills the caller's own struct. Plain localtime shares one between threads, and
    // the HTTP server may build pages on several at once.
    localtime_r(&when, &local);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
    return buffer;
}

// Zero falls in the "win" class, so a day without rounds shows 0.00 there; -1250 gives class
// "loss" and the text -12.50.
std::string Signed(long long cents) {
    return "<td class=\"num " + std::string(cents < 0 ? "loss" : "win") + "\">" + Money(cents) + "</td>";
}

} // namespace

std::string TableLogPage(const PageValues& v) {
    std::string html = Head("Table log") + RequestBox(v, false);
    html += "<p class=\"lead\">Recent rounds of table <strong id=\"table\">" + HtmlEscape(v.table) +
            "</strong></p>\n";
    html += "<table class=\"grid\">\n<thead><tr><th>Round</th><th>Time</th><th>Banker</th><th>Player</th>"
            "<th>Result</th><th>Winner</th></tr></thead>\n<tbody>\n";
    for (const Round& r : RecentRounds(v.table, v.user, 20)) {
        // The time, cards and winner are made by Rounds from digits and fixed names, so they go in
        // without escaping. The CSS class depends on the exact winner text: anything but "Banker"
        // or "Player" is styled as a tie.
        html += "<tr><td class=\"num\">" + std::to_string(r.number) + "</td><td>" + r.time + "</td><td>" +
                Join(r.banker) + "</td><td>" + Join(r.player) + "</td><td class=\"num\">" +
                std::to_string(r.bankerPoints) + " : " + std::to_string(r.playerPoints) +
                "</td><td class=\"" +
                (r.winner == "Banker"   ? "banker"
                 : r.winner == "Player" ? "player"
                                        : "tie") +
                "\">" + r.winner + "</td></tr>\n";
    }
    return html + "</tbody></table>\n" + Tail();
}

std::string AccountPage(const PageValues& v) {
    // The "account" tag keeps this number sequence apart from the one DailySummary seeds with
    // "summary" for the same member.
    const uint64_t seed = Fingerprint("account", v.user);
    Dealer dealer(seed);
    // The three draws share one sequence, so their order is part of the result: a draw added in
    // front would change the figures of each member. Amounts are in cents; the balance lies
    // between 500.00 and 50,499.99.
    const long long balance = 50000 + static_cast<long long>(dealer.Below(5000000));
    // The factor runs from 1 to 20, which gives whole limits from 1,000.00 to 20,000.00.
    const long long limit = 100000 * (1 + dealer.Below(20));
    const int level = 1 + static_cast<int>(dealer.Below(5));
    std::string html = Head("Account summary") + RequestBox(v, true);
    html += "<table class=\"summary\">\n";
    html += "<tr><th>Member</th><td>" + HtmlEscape(v.user) + "</td></tr>\n";
    html += "<tr><th>Member level</th><td>Level " + std::to_string(level) + "</td></tr>\n";
    html += "<tr><th>Balance</th><td class=\"num\" id=\"balance\">" + Money(balance) + "</td></tr>\n";
    html += "<tr><th>Credit limit</th><td class=\"num\">" + Money(limit) + "</td></tr>\n";
    html += "<tr><th>Currency</th><td>Demo credits</td></tr>\n";
    html += "<tr><th>Account status</th><td>Active</td></tr>\n</table>\n";
    return html + Tail();
}

std::string DailySummaryPage(const PageValues& v) {
    std::string html = Head("Daily summary") + RequestBox(v, true);
    html +=
        "<table class=\"grid\">\n<thead><tr><th>Date</th><th>Rounds</th><th>Total bet</th><th>Win / loss</th>"
        "</tr></thead>\n<tbody>\n";
    int rounds = 0;
    long long bet = 0, result = 0;
    for (const DaySummary& d : DailySummary(v.user, 7)) {
        // daysAgo 0 is today, so the seven rows run backwards from the current local date.
        html += "<tr><td>" + DateDaysAgo(d.daysAgo) + "</td><td class=\"num\">" + std::to_string(d.rounds) +
                "</td><td class=\"num\">" + Money(d.betCents) + "</td>" + Signed(d.resultCents) + "</tr>\n";
        // The footer adds up the same rows that are printed, in whole cents, so it matches the
        // table with no rounding difference.
        rounds += d.rounds;
        bet += d.betCents;
        result += d.resultCents;
    }
    html += "</tbody>\n<tfoot><tr><th>Total</th><td class=\"num\" id=\"total_rounds\">" +
            std::to_string(rounds) + "</td><td class=\"num\" id=\"total_bet\">" + Money(bet) + "</td>" +
            Signed(result) + "</tr></tfoot>\n</table>\n";
    return html + Tail();
}

// The form's action is relative, so from /casino/member/ch_pws.jsp it posts back to the same path,
// where the answer is ChangePasswordRefusedPage. That address carries no query, so the hidden
// user_name field has to bring the member along.
std::string ChangePasswordPage(const PageValues& v) {
    std::string html = Head("Change password") + RequestBox(v, true);
    html +=
        "<form class=\"password\" method=\"post\" action=\"ch_pws.jsp\">\n"
        "<input type=\"hidden\" name=\"user_name\" value=\"" +
        HtmlEscape(v.user) +
        "\">\n"
        "<label>Current password <input type=\"password\" name=\"old_password\" "
        "autocomplete=\"off\"></label>\n"
        "<label>New password <input type=\"password\" name=\"new_password\" autocomplete=\"off\"></label>\n"
        "<label>Repeat new password <input type=\"password\" name=\"new_password2\" "
        "autocomplete=\"off\"></label>\n"
        "<button type=\"submit\">Change password</button>\n</form>\n";
    return html + Tail();
}

// PageValues has no field for the submitted passwords, so they are not echoed here.
std::string ChangePasswordRefusedPage(const PageValues& v) {
    std::string html = Head("Change password") + RequestBox(v, true);
    html += "<p class=\"lead\">Passwords of the demo accounts cannot be changed.</p>\n";
    return html + Tail();
}

std::string ErrorPage(int status, const std::string& reason) {
    const std::string title = std::to_string(status) + " " + reason;
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + HtmlEscape(title) +
           "</title></head>\n<body><h1>" + HtmlEscape(title) +
           "</h1>\n<p>The page you asked for is not here.</p>\n"
           "</body></html>\n";
}

} // namespace demosite
