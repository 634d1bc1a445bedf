// The demo site program, run from the program folder and spoken to over
// loopback: its pages, its login answer and what it does with bad requests.
#include "DemoSiteProcess.h"
#include "HttpExchange.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

// Each test gets its own fixture object and so its own site process. When the site does not start,
// the assertion in SetUp keeps the test body from running and prints what the site reported.
class DemoSiteTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(site.Started()) << site.Errors(); }
    DemoSiteProcess site;
};

// A report page, the text of its h1 heading, and whether it shows the locale it is sent. The table
// log is sent one like the others but must leave it out.
struct PageCase {
    const char* path;
    const char* heading;
    bool showsLocale;
};

const PageCase Pages[] = {
    {"/casino/pop_log.jsp", "Table log", false},
    {"/casino/member/casino.jsp", "Account summary", true},
    {"/casino/member/sumCasino.jsp", "Daily summary", true},
    {"/casino/member/ch_pws.jsp", "Change password", true},
};

// The same query goes to each page, with an empty sid and with colons left unescaped in rnd, so a
// page must cope with parameters it does not show and with values that are empty.
TEST_F(DemoSiteTest, EachReportPageShowsTheValuesItReceived) {
    for (const PageCase& page : Pages) {
        SCOPED_TRACE(page.path);
        const HttpAnswer answer =
            Fetch(site.Port(), "GET",
                  std::string(page.path) + "?user_name=alice&sid=&id=0&fTable=B3&locale=en_GB&rnd=14:05:09");
        ASSERT_EQ(answer.status, 200);
        EXPECT_EQ(answer.Header("content-type"), "text/html; charset=utf-8");
        EXPECT_NE(answer.body.find(std::string("<h1>") + page.heading + "</h1>"), std::string::npos);
        EXPECT_NE(answer.body.find("id=\"user_name\">alice</dd>"), std::string::npos);
        EXPECT_NE(answer.body.find("id=\"rnd\">14:05:09</dd>"), std::string::npos);
        // Compares presence with the flag, so it fails both when a page that should show the
        // locale leaves it out and when the table log shows it.
        EXPECT_EQ(answer.body.find("id=\"locale\">en_GB</dd>") != std::string::npos, page.showsLocale);
    }
}

struct EscapeCase {
    const char* query;    // value of user_name as it stands in the request line
    const char* expected; // what the page must show
};

// Fixes the order of the steps: percent signs and plus signs are decoded first, then the text is
// escaped for HTML. For example a%22b becomes a"b and is shown as a&quot;b. Markup sent raw and
// markup sent percent-encoded must give the same page.
TEST_F(DemoSiteTest, ReceivedValuesAreDecodedAndEscaped) {
    // A byte that is not valid UTF-8 and a NUL both come out as U+FFFD, the bytes EF BF BD, while
    // valid UTF-8 passes unchanged. The "bad" literal is split in two because the b of "byte" is a
    // hex digit and would be read as part of the \xBD escape.
    const EscapeCase cases[] = {
        {"%3Cscript%3Ealert(1)%3C/script%3E", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a%22b%27c%26d", "a&quot;b&#39;c&amp;d"},
        {"Zo%C3%AB", "Zo\xC3\xAB"},
        {"bad%FFbyte", "bad\xEF\xBF\xBD"
                       "byte"},
        {"nul%00here", "nul\xEF\xBF\xBDhere"},
        {"two+words", "two words"},
    };
    for (const PageCase& page : Pages) {
        for (const EscapeCase& c : cases) {
            SCOPED_TRACE(std::string(page.path) + " " + c.query);
            const HttpAnswer answer = Fetch(site.Port(), "GET",
                                            std::string(page.path) + "?user_name=" + c.query +
                                                "&fTable=%3Cb%3E&locale=%3Ci%3E&rnd=1%3C2");
            ASSERT_EQ(answer.status, 200);
            EXPECT_NE(answer.body.find(std::string("id=\"user_name\">") + c.expected + "</dd>"),
                      std::string::npos);
            // These hold for each page, whether or not it shows fTable and locale: a value that is
            // shown must be escaped, and one that is not shown cannot appear.
            EXPECT_EQ(answer.body.find("<script"), std::string::npos);
            EXPECT_EQ(answer.body.find("<b>"), std::string::npos);
            EXPECT_EQ(answer.body.find("<i>"), std::string::npos);
            EXPECT_NE(answer.body.find("id=\"rnd\">1&lt;2</dd>"), std::string::npos);
        }
    }
}

// One row of the table log, with the scores as numbers so that the winner can be worked out again.
struct LoggedRound {
    int number, banker, player;
    std::string winner;
};

// Reads the rounds out of the page in page order. A row that does not fit the pattern is passed
// over without an error, so the caller has to check the number of rounds as well.
std::vector<LoggedRound> RoundsOf(const std::string& page) {
    // Groups 1 to 4 are the round number, the banker's score, the player's score and the winner.
    // The time must look like a time, and the two cells after it need only be non-empty. Static,
    // so the pattern is compiled once.
    static const std::regex Row(
        R"(<tr><td class="num">(\d+)</td><td>\d\d:\d\d:\d\d</td><td>[^<]+</td><td>[^<]+</td>)"
        R"(<td class="num">(\d) : (\d)</td><td class="\w+">(\w+)</td></tr>)");
    std::vector<LoggedRound> rounds;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), Row); it != std::sregex_iterator(); ++it)
        rounds.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3]), (*it)[4]});
    // The winner was copied into a string of its own, so the result does not depend on the page
    // text staying alive.
    return rounds;
}

// A table's log must depend on the table and not on rnd, and each row must agree with itself and
// with the row above it.
TEST_F(DemoSiteTest, TableLogIsStablePerTableAndConsistent) {
    const auto get = [&](const std::string& table, const std::string& rnd) {
        return Fetch(site.Port(), "GET",
                     "/casino/pop_log.jsp?user_name=bob&id=0&fTable=" + table + "&rnd=" + rnd)
            .body;
    };
    const std::string first = get("B1", "10:00:00");
    const std::vector<LoggedRound> rounds = RoundsOf(first);
    ASSERT_EQ(rounds.size(), 20u);
    EXPECT_EQ(RoundsOf(get("B1", "23:59:59")).size(), 20u);
    // Compares from the table body on, because rnd is printed on the page and would make any two
    // pages differ. If there is no <tbody>, find gives npos and substr throws, which fails the
    // test.
    const auto tbody = [](const std::string& page) { return page.substr(page.find("<tbody>")); };
    EXPECT_EQ(tbody(get("B1", "23:59:59")), tbody(first));
    EXPECT_NE(tbody(get("B2", "10:00:00")), tbody(first));
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        const LoggedRound& r = rounds[i];
        // The winner is worked out from the scores: 7 to 5 must read Banker, 5 to 7 Player, and
        // equal scores Tie.
        const std::string winner = r.banker > r.player ? "Banker" : r.player > r.banker ? "Player" : "Tie";
        EXPECT_EQ(r.winner, winner) << "round " << r.number;
        if (i > 0) {
            // Newest first: round numbers fall by exactly one from row to row, with no gap and no
            // repeat.
            EXPECT_EQ(r.number, rounds[i - 1].number - 1);
        }
    }
}

// Adds up the daily rows itself and compares the sums with the totals the page prints, for rounds
// and for money.
TEST_F(DemoSiteTest, DailySummaryTotalsAddUp) {
    const std::string page =
        Fetch(site.Port(), "GET", "/casino/member/sumCasino.jsp?user_name=demo&sid=&locale=en&rnd=x").body;
    // Amounts carry a comma between each three digits of the whole units.
    static const std::string Amount = R"(((?:[1-9]\d{0,2}(?:,\d{3})*|0)\.\d\d))";
    // Group 1 is the day's rounds and group 2 its amount; whatever follows in the row is not
    // looked at. The amount pattern takes 1,234.50 and 0.75 but not 1234.50 or 01.00, so a row
    // with a badly grouped amount is not counted and the check for seven rows fails.
    static const std::regex Row(R"(<tr><td>\d{4}-\d\d-\d\d</td><td class="num">(\d+)</td><td class="num">)" +
                                Amount + "</td>");
    // Drops commas and the point, so 1,234.50 becomes 123450. Whole cents add up exactly, where
    // floating point could be off by a rounding. It relies on the two decimals that the pattern
    // demands.
    const auto cents = [](std::string amount) {
        std::erase(amount, ',');
        std::erase(amount, '.');
        return std::stoll(amount);
    };
    int rows = 0, sum = 0;
    long long betSum = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), Row); it != std::sregex_iterator();
         ++it, ++rows) {
        sum += std::stoi((*it)[1]);
        betSum += cents((*it)[2]);
    }
    EXPECT_EQ(rows, 7);
    // The match keeps iterators into page, so page has to be a named string that lives as long as
    // the match is read.
    std::smatch total;
    ASSERT_TRUE(std::regex_search(page, total, std::regex(R"(id="total_rounds">(\d+)<)")));
    EXPECT_EQ(std::stoi(total[1]), sum);
    ASSERT_TRUE(std::regex_search(page, total, std::regex(R"(id="total_bet">)" + Amount + "<")));
    EXPECT_EQ(cents(total[1]), betSum);
    // A week of the demo's bets runs into the thousands: the separators are shown.
    EXPECT_GE(betSum, 100000);
}

// The refusal is an ordinary page with status 200, not an error. The new password is the one
// searched for, because the old one is the same word as the user name and may rightly appear.
TEST_F(DemoSiteTest, SubmittedPasswordChangeIsRefusedWithoutEcho) {
    const HttpAnswer answer =
        Fetch(site.Port(), "POST", "/casino/member/ch_pws.jsp",
              "user_name=demo&old_password=demo&new_password=s3cret&new_password2=s3cret");
    ASSERT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("cannot be changed"), std::string::npos);
    EXPECT_EQ(answer.body.find("s3cret"), std::string::npos);
}

// One login body with the status and the exact JSON it must get.
struct LoginCase {
    const char* body;
    int status;
    const char* json; // "%BASE%" stands for the site's address
};

// A wrong name or password is still status 200, with ok false; 400 is kept for a body that lacks a
// field. Both mistakes get the same message, so the answer does not tell whether the name exists.
TEST_F(DemoSiteTest, LoginAnswersFromTheAccountsFile) {
    // The fields may come in either order, and passwords are compared exactly: Builder and
    // "builder " with a space both fail for bob. An empty password counts as given, so #comment
    // gets the wrong-password answer and not a 400; a comment line of the accounts file must not
    // work as an account.
    const LoginCase cases[] = {
        {"user_name=demo&password=demo", 200, R"({"ok":true,"host":"%BASE%","msg":"Welcome, demo!"})"},
        {"user_name=alice&password=wonderland", 200,
         R"({"ok":true,"host":"%BASE%","msg":"Welcome, alice!"})"},
        {"password=builder&user_name=bob", 200, R"({"ok":true,"host":"%BASE%","msg":"Welcome, bob!"})"},
        {"user_name=bob&password=Builder", 200, R"({"ok":false,"error":"Wrong user name or password"})"},
        {"user_name=bob&password=builder%20", 200, R"({"ok":false,"error":"Wrong user name or password"})"},
        {"user_name=nobody&password=demo", 200, R"({"ok":false,"error":"Wrong user name or password"})"},
        {"user_name=%23comment&password=", 200, R"({"ok":false,"error":"Wrong user name or password"})"},
        {"user_name=demo", 400, R"({"ok":false,"error":"Missing user name or password"})"},
        {"", 400, R"({"ok":false,"error":"Missing user name or password"})"},
    };
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.body);
        const HttpAnswer answer =
            Fetch(site.Port(), "POST", "/casino/login.jsp", c.body, {{"Origin", "orvane://m1"}});
        EXPECT_EQ(answer.status, c.status);
        std::string json = c.json;
        // The port is known only once the site runs, so the address is put in here; 6 is the
        // length of %BASE%.
        if (const std::size_t at = json.find("%BASE%"); at != std::string::npos)
            json.replace(at, 6, site.BaseUrl());
        EXPECT_EQ(answer.body, json);
        EXPECT_EQ(answer.Header("access-control-allow-origin"), "*");
        EXPECT_EQ(answer.Header("content-type"), "application/json");
    }
}

// A SWF movie asks as Flash did, without an Origin: it gets no CORS headers
// (the client reads the answer under Flash's rules), nor does a page of
// another origin; the policy file lets every site's movies read the site.
TEST_F(DemoSiteTest, OnlyTheClientsPagesGetCorsAndFlashGetsItsPolicy) {
    // A null pointer sends no Origin header, while the text "null" is sent as it stands; browsers
    // use it for an origin they will not name.
    const struct {
        const char* origin;
        const char* allowed;
    } cases[] = {{nullptr, ""}, {"orvane://m2", "*"}, {"http://evil.test", ""}, {"null", ""}};
    // The login itself succeeds in each case: the origin decides the CORS header and not the
    // answer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin ? c.origin : "no origin");
        std::map<std::string, std::string> headers;
        if (c.origin)
            headers["Origin"] = c.origin;
        const HttpAnswer answer =
            Fetch(site.Port(), "POST", "/casino/login.jsp", "user_name=demo&password=demo", headers);
        EXPECT_EQ(answer.status, 200);
        // rfind with position 0 can match only at the start, so this asks whether the body begins
        // with the text.
        EXPECT_EQ(answer.body.rfind(R"({"ok":true,)", 0), 0u) << answer.body;
        EXPECT_EQ(answer.Header("access-control-allow-origin"), c.allowed);
    }
    const HttpAnswer policy = Fetch(site.Port(), "GET", "/crossdomain.xml");
    EXPECT_EQ(policy.status, 200);
    EXPECT_EQ(policy.Header("content-type"), "text/x-cross-domain-policy");
    EXPECT_NE(policy.body.find("<allow-access-from domain=\"*\"/>"), std::string::npos) << policy.body;
}

// A browser sends text/plain to another origin without a preflight. The body must still be read as
// form fields, whatever its declared type.
TEST_F(DemoSiteTest, LoginAcceptsAPlainTextBodyAsWell) {
    const HttpAnswer answer = Fetch(site.Port(), "POST", "/casino/login.jsp", "user_name=demo&password=demo",
                                    {{"Content-Type", "text/plain;charset=UTF-8"}});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body.rfind(R"({"ok":true,)", 0), 0u) << answer.body;
}

// The address in the answer follows the request's Host header, port and IPv6 brackets included. A
// Host with a quote or a slash is not used, as it could break the JSON or the URL; the site then
// gives its own address.
TEST_F(DemoSiteTest, LoginReportsTheAddressItWasReachedBy) {
    const struct {
        const char* host;
        std::string base;
    } cases[] = {
        {"casino.test:82", "http://casino.test:82/"},
        {"[::1]:8082", "http://[::1]:8082/"},
        {"evil\"host", site.BaseUrl()},
        {"a/b", site.BaseUrl()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const HttpAnswer answer = Fetch(site.Port(), "POST", "/casino/login.jsp",
                                        "user_name=demo&password=demo", {{"Host", c.host}});
        // The closing quote is part of the search, so an address with something added at its end
        // does not pass.
        EXPECT_NE(answer.body.find("\"host\":\"" + c.base + "\""), std::string::npos) << answer.body;
    }
}

// A browser asks this before a cross-origin POST and goes on only if the answer allows the origin,
// the method and the header. The request names content-type in small letters, but the search is
// case-sensitive and wants Content-Type.
TEST_F(DemoSiteTest, LoginAnswersTheCrossOriginPreflight) {
    const HttpAnswer answer = Fetch(site.Port(), "OPTIONS", "/casino/login.jsp", {},
                                    {{"Origin", "orvane://m1"},
                                     {"Access-Control-Request-Method", "POST"},
                                     {"Access-Control-Request-Headers", "content-type"}});
    EXPECT_EQ(answer.status, 204);
    EXPECT_EQ(answer.Header("access-control-allow-origin"), "*");
    EXPECT_NE(answer.Header("access-control-allow-methods").find("POST"), std::string::npos);
    EXPECT_NE(answer.Header("access-control-allow-headers").find("Content-Type"), std::string::npos);
}

// Unknown paths, known paths with the wrong method, and attempts to reach the accounts file,
// directly or by climbing out of /static/ with plain or percent-encoded dots.
TEST_F(DemoSiteTest, AnythingElseGetsThePlainErrorPage) {
    const struct {
        const char* method;
        const char* target;
    } cases[] = {
        {"GET", "/"},
        {"GET", "/casino/"},
        {"GET", "/casino/pop_log.jspx"},
        {"GET", "/casino/login.jsp"},
        {"GET", "/accounts.txt"},
        {"GET", "/static/../accounts.txt"},
        {"GET", "/static/%2e%2e/accounts.txt"},
        {"DELETE", "/casino/pop_log.jsp"},
        {"POST", "/casino/pop_log.jsp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        const HttpAnswer answer = Fetch(site.Port(), c.method, c.target);
        // Any 4xx will do, since a wrong method and a missing page may get different codes; the
        // text of the error page is checked for 404 alone.
        EXPECT_GE(answer.status, 400);
        EXPECT_LT(answer.status, 500);
        // The accounts file holds name:password lines, so this text would show that it had been
        // sent.
        EXPECT_EQ(answer.body.find("demo:demo"), std::string::npos);
        if (answer.status == 404) {
            EXPECT_NE(answer.body.find("<h1>404 Not Found</h1>"), std::string::npos);
        }
    }
}

TEST_F(DemoSiteTest, ServesItsStyleSheet) {
    const HttpAnswer answer = Fetch(site.Port(), "GET", "/static/report.css");
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("@media print"), std::string::npos);
}

// Sends raw bytes, since these requests are not ones a proper HTTP client would produce. After
// each the program must still be running, and at the end it must still answer.
TEST_F(DemoSiteTest, MalformedRequestsGetAClientErrorOrAHangUp) {
    // Broken request lines, lengths that are too big or negative, a bad chunk size, and an
    // overlong target and header. The last one keeps its word: Content-Length and body both come
    // to 100000 bytes, so its framing gives no reason to refuse it.
    const std::string cases[] = {
        std::string("\x01\x02\x03\xff\xfe garbage\r\n\r\n"),
        "GET\r\n\r\n",
        "GET /casino/pop_log.jsp\r\n\r\n",
        "GET /casino/pop_log.jsp HTTP/9.9\r\n\r\n",
        "POST /casino/login.jsp HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999\r\n\r\nuser_name=demo",
        "POST /casino/login.jsp HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n",
        "POST /casino/login.jsp HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
        "GET /" + std::string(70000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(200000, 'b') + "\r\n\r\n",
        std::string("GET /casino/pop_log.jsp?user_name=a\0b HTTP/1.1\r\nHost: x\r\n\r\n", 56),
        "POST /casino/login.jsp HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" +
            std::string(100000, 'c'),
    };
    for (const std::string& request : cases) {
        // Cut short because some of these requests run to tens of thousands of bytes.
        SCOPED_TRACE(request.substr(0, 60));
        // A request announcing a body it never sends is held until the
        // server's read time-out: no answer within a short wait counts as a hang-up.
        const std::string raw = RawExchange(site.Port(), request, 1500);
        const HttpAnswer answer = ParseAnswer(raw);
        if (!raw.empty()) {
            EXPECT_GE(answer.status, 400) << raw.substr(0, 200);
            EXPECT_LT(answer.status, 500) << raw.substr(0, 200);
        }
        // Fatal, because once the program has died the remaining cases would say nothing about
        // their own requests.
        ASSERT_TRUE(site.Running());
    }
    // A running process could still be stuck, so one normal page is fetched as well.
    EXPECT_EQ(Fetch(site.Port(), "GET", "/casino/pop_log.jsp?user_name=x").status, 200);
}

// The log on the error stream gives method, path and status. The login carries a password in the
// query as well as in the body, and neither may turn up.
TEST_F(DemoSiteTest, LogsEachRequestButNoPassword) {
    Fetch(site.Port(), "GET", "/casino/member/casino.jsp?user_name=demo&locale=en");
    Fetch(site.Port(), "POST", "/casino/login.jsp?password=inquery", "user_name=demo&password=topsecret");
    Fetch(site.Port(), "GET", "/missing");
    // The line is written once the answer has gone out, so it may trail it.
    std::string errors;
    // Waits for the line of the last request, at most 100 times 50 ms, or 5 seconds. If it does
    // not come, the checks below fail and print what was logged.
    for (int i = 0; i < 100 && errors.find("GET /missing 404\n") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        errors = site.Errors();
    }
    EXPECT_NE(errors.find("GET /casino/member/casino.jsp 200\n"), std::string::npos) << errors;
    // The status follows the path directly, so a logged query string would break the match.
    EXPECT_NE(errors.find("POST /casino/login.jsp 200\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("GET /missing 404\n"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("topsecret"), std::string::npos);
    EXPECT_EQ(errors.find("inquery"), std::string::npos);
}

// A file that cannot be opened reads as empty text, so a missing log shows up as a failed
// comparison and not as an error here.
std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The --log file differs from the error stream: it keeps the query of a page request but has no
// status. The login's query is left out, as it may hold a password.
TEST(DemoSiteOptions, RequestLogHoldsFullTargetsButNoPassword) {
    // The process id keeps test runs going on at the same time from sharing a file.
    const auto log = std::filesystem::temp_directory_path() / ("demo-site-log-" + std::to_string(getpid()));
    std::filesystem::remove(log);
    {
        DemoSiteProcess site({"--log", log.string()});
        ASSERT_TRUE(site.Started()) << site.Errors();
        Fetch(site.Port(), "GET", "/casino/pop_log.jsp?user_name=demo&id=0&fTable=B1&rnd=1:2:3");
        Fetch(site.Port(), "POST", "/casino/login.jsp?password=inquery", "user_name=demo&password=topsecret");
        // Stopping first means the file is read after the program has ended, with nothing left to
        // be written.
        EXPECT_EQ(site.Stop(), 0);
    }
    // Compares the whole file, so an extra line or a different order fails too.
    EXPECT_EQ(ReadFile(log),
              "GET /casino/pop_log.jsp?user_name=demo&id=0&fTable=B1&rnd=1:2:3\nPOST /casino/login.jsp\n");
    std::filesystem::remove(log);
}

// With --root the site takes its accounts and its static files from the given folder, and nothing
// from the usual one.
TEST(DemoSiteOptions, RootChoosesTheAccountsFile) {
    const auto root = std::filesystem::temp_directory_path() / ("demo-site-root-" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    // The name ends at the first colon, so carol's password is pa:ss. The CR of each line end must
    // not become part of it, and the comment and the line without a colon must not stop the site
    // from starting. The temporary stream closes at the end of this statement, so the file is
    // complete before the program reads it.
    std::ofstream(root / "accounts.txt") << "# only one\r\ncarol:pa:ss\r\nbroken line\r\n";
    DemoSiteProcess site({"--root", root.string()});
    ASSERT_TRUE(site.Started()) << site.Errors();
    EXPECT_NE(Fetch(site.Port(), "POST", "/casino/login.jsp", "user_name=carol&password=pa%3Ass")
                  .body.find("\"ok\":true"),
              std::string::npos);
    // An account of the usual folder is unknown here, so the two lists are not merged.
    EXPECT_NE(Fetch(site.Port(), "POST", "/casino/login.jsp", "user_name=demo&password=demo")
                  .body.find("\"ok\":false"),
              std::string::npos);
    // This root has no static folder, so the style sheet is missing too.
    EXPECT_EQ(Fetch(site.Port(), "GET", "/static/report.css").status, 404);
    std::filesystem::remove_all(root);
}

// Covers a missing value, ports that are not a number or lie outside 0 to 65535, an unknown
// option, a folder that does not exist and a bad address.
TEST(DemoSiteOptions, BadCommandLinesAreRefused) {
    const std::vector<std::vector<std::string>> cases = {
        {"--port"},
        {"--port", "http"},
        {"--port", "70000"},
        {"--port", "-1"},
        {"--frobnicate", "1"},
        {"--root", "/nonexistent/x"},
        {"--listen", "not an address"},
    };
    for (const auto& args : cases) {
        // The first case has no second argument, hence the check of the size.
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        const int status = DemoSiteProcess::RunToEnd(args);
        // Either error status is accepted; 0 would mean that the program took the arguments.
        EXPECT_TRUE(status == 1 || status == 2) << status;
    }
}

// No request is sent first, so this covers a server that is idle when it is told to stop: it must
// still end with status 0.
TEST(DemoSiteOptions, StopsCleanlyOnTerminate) {
    DemoSiteProcess site;
    ASSERT_TRUE(site.Started()) << site.Errors();
    EXPECT_EQ(site.Stop(), 0);
}

} // namespace
