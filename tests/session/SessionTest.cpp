// One session for every web view: a login answer's session cookie, set to a
// movie of either kind by a servlet-like server on loopback, reaches the
// site's report pages and the movies' own network path; another site's
// pages, a foreign page and a file: page get none of it.
#include "network/RouteLimits.h"
#include "player/MoviePage.h"
#include "player/MovieScheme.h"
#include "reports/ReportBrowser.h"
#include "reports/ReportPage.h"
#include "session/SiteSession.h"
#include "session/SiteStorage.h"
#include "state/GlobalUnit.h"
#include "tests/player/MovieTestSupport.h"
#include "tests/support/EventWait.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <gtest/gtest.h>
#include <memory>

using namespace movietest;

namespace {

// A site as servlet containers served them: the login answer sets
// JSESSIONID (Path=/, no SameSite), member pages refuse without the latest
// session. Cross-origin answers name the asking origin and allow credentials,
// as a movie's server must for the engine to show its answer.
class ServletSite {
  public:
    explicit ServletSite(const QHostAddress& address)
        : server([this](const LoopbackHttp::Request& r) { return Answer(r); }, address) {}
    QString Base() const { return server.Base(); }
    QString Member() const { return Base() + QStringLiteral("casino/member/casino.jsp?user_name=ann"); }
    QByteArray session;
    // Where /away redirects to.
    QByteArray awayTo = "http://127.0.0.2:1/";
    // The Cookie header of every member page asked for, in order.
    std::vector<QByteArray> memberCookies;
    std::vector<QByteArray> probeCookies;
    LoopbackHttp server;

  private:
    LoopbackHttp::Answer Answer(const LoopbackHttp::Request& r) {
        const QByteArray origin = r.headers.value("origin", "*");
        QList<QByteArray> headers{"Access-Control-Allow-Origin: " + origin};
        if (origin != "*")
            headers << "Access-Control-Allow-Credentials: true";
        const QByteArray cookie = r.headers.value("cookie");
        if (r.path.startsWith("/casino/login.jsp")) {
            // Unique over the run: servers of later cases may sit where earlier ones were.
            static int logins = 0;
            session = "S" + QByteArray::number(++logins) + "X" + QByteArray::number(quintptr(this), 16);
            headers << "Set-Cookie: JSESSIONID=" + session + "; Path=/";
            return {200, "text/plain", "ok", headers};
        }
        if (r.path.startsWith("/casino/member/")) {
            memberCookies.push_back(cookie);
            const bool member = !session.isEmpty() && cookie.contains("JSESSIONID=" + session);
            return {200, "text/html",
                    member ? "<html><body>member page</body></html>"
                           : "<html><body>please log in</body></html>",
                    headers};
        }
        if (r.path.startsWith("/away"))
            return {302, "text/plain", awayTo, headers};
        if (r.path.startsWith("/huge"))
            return {200, "text/plain", QByteArray(routelimits::MaxAnswerBytes + 1, 'x'), headers};
        if (r.path.startsWith("/binary"))
            return {200, "application/octet-stream", r.body, headers};
        if (r.path.startsWith("/probe")) {
            probeCookies.push_back(cookie);
            return {200, "text/plain", "probe", headers};
        }
        return {404, "text/plain", "", headers};
    }
};

ServletSite* site = nullptr;
ServletSite* otherSite = nullptr;

class SessionEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        site = new ServletSite(QHostAddress(QStringLiteral("127.0.0.1")));
        otherSite = new ServletSite(QHostAddress(QStringLiteral("127.0.0.2")));
        // The site whose server the runtime sends cookies to, chosen before
        // the first movie as the program does.
        sitestorage::UseSite(site->Base());
    }
    void TearDown() override {
        delete site;
        delete otherSite;
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new SessionEnvironment);

QString Text(ReportBrowser& browser) {
    auto result = std::make_shared<std::pair<bool, QString>>(false, QString());
    browser.page()->toPlainText([result](const QString& text) { *result = {true, text}; });
    if (!testsupport::WaitForEvents([&] { return result->first; }, 5000))
        return QString();
    return result->second;
}

// Opens the address and waits for either answer of a member page.
QString MemberPage(ReportBrowser& browser, const QString& address) {
    browser.Navigate(address);
    QString text;
    const bool answered = testsupport::WaitForEvents(
        [&] {
            text = Text(browser);
            return text.contains("member page") || text.contains("please log in");
        },
        WaitMs);
    return answered ? text : QStringLiteral("<no answer>");
}

bool SessionHolds(const QByteArray& value) {
    return testsupport::WaitForEvents(
        [&] {
            for (const QNetworkCookie& c : SiteSession::Instance().Cookies())
                if (c.name() == "JSESSIONID" && c.value() == value)
                    return true;
            return false;
        },
        WaitMs);
}

// An HTML login movie: posts the form with credentials, as a page does to
// keep its server's session, then reports the answer.
QByteArray HtmlLoginMovie(const QString& site) {
    return "<!DOCTYPE html><html><body><script>\n"
           "fetch('" +
           site.toUtf8() +
           "casino/login.jsp', {method: 'POST', credentials: 'include',\n"
           "  headers: {'Content-Type': 'application/x-www-form-urlencoded'},\n"
           "  body: 'user_name=ann&password=pw'})\n"
           ".then(function (r) { return r.text(); })\n"
           ".then(function (t) { fscommand('loaded', t); }, function () { fscommand('loaded', 'failed'); "
           "});\n"
           "</script></body></html>";
}

class SessionTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(SessionTest, TheLoginAnswersSessionReachesTheSitesReportPagesOnly) {
    FixtureDir fixtures;
    WebMoviePlayer player;
    CommandLog log;
    log.Attach(player);
    player.resize(300, 200);
    player.show();
    if (GetParam().kind == ProbeKind::Html) {
        player.SetMovie(fixtures.Write(QStringLiteral("movie/login.dll"), HtmlLoginMovie(site->Base())));
    } else {
        player.SetMovie(fixtures.AddProbe(GetParam().kind, QStringLiteral("login.dll")));
        ASSERT_TRUE(log.WaitFor("ready"));
        player.CallFunction(Invoke("load", {site->Base() + "casino/login.jsp"}));
    }
    ASSERT_TRUE(log.WaitFor("loaded"));
    EXPECT_EQ(log.Last("loaded"), "ok");
    ASSERT_FALSE(site->session.isEmpty());
    ASSERT_TRUE(SessionHolds(site->session)) << "the session never took the login answer's cookie";

    ReportBrowser report;
    report.resize(400, 300);
    report.show();
    EXPECT_TRUE(MemberPage(report, site->Member()).contains("member page"))
        << "the report page went without the session: " << site->memberCookies.back().toStdString();
    EXPECT_TRUE(site->memberCookies.back().contains("JSESSIONID=" + site->session));

    // Another site: the same path, no cookie.
    ReportBrowser other;
    other.resize(400, 300);
    other.show();
    EXPECT_TRUE(MemberPage(other, otherSite->Member()).contains("please log in"));
    ASSERT_FALSE(otherSite->memberCookies.empty());
    EXPECT_FALSE(otherSite->memberCookies.back().contains("JSESSIONID"))
        << otherSite->memberCookies.back().toStdString();

    // The movie's later requests go with the session.
    if (GetParam().kind != ProbeKind::Html) {
        site->probeCookies.clear();
        player.CallFunction(Invoke("load", {site->Base() + "probe"}));
        ASSERT_TRUE(log.WaitFor("loaded", 2));
        EXPECT_EQ(log.Last("loaded"), "probe");
        ASSERT_FALSE(site->probeCookies.empty());
        EXPECT_TRUE(site->probeCookies.back().contains("JSESSIONID=" + site->session));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SessionTest, ::testing::Values(ProbeKinds[0], ProbeKinds[1]),
                         [](const auto& info) { return std::string(info.param.label); });

// The client's route is the site's own server's, and only for what a page
// may ask: a message forged for another server, a redirect away, an answer
// beyond the cap fail; a binary body goes both ways unchanged.
TEST(SessionRouteTest, OnlyTheSitesServerIsReachedThroughTheClient) {
    FixtureDir fixtures;
    WebMoviePlayer player;
    CommandLog log;
    log.Attach(player);
    player.resize(300, 200);
    player.show();
    const QByteArray base = site->Base().toUtf8();
    const QByteArray other = otherSite->Base().toUtf8();
    site->awayTo = other + "probe-redirected";
    player.SetMovie(fixtures.Write(
        QStringLiteral("movie/route.dll"),
        "<!DOCTYPE html><html><body><script>\n"
        "window.postMessage({orvaneBridge: 'httpRequest', args: [424242, {method: 'GET', url: '" +
            other +
            "probe-forged', headers: [], body: ''}]}, '*');\n"
            "function ask(name, url, init) {\n"
            "  init = init || {}; init.credentials = 'include';\n"
            "  return fetch(url, init).then(function (r) { return r.arrayBuffer(); })\n"
            "    .then(function (b) { fscommand(name, String(b.byteLength) + ' ' +\n"
            "      Array.prototype.join.call(new Uint8Array(b.slice(0, 4)), ',')); },\n"
            "          function () { fscommand(name, 'failed'); });\n"
            "}\n"
            "ask('away', '" +
            base +
            "away')\n"
            ".then(function () { return ask('huge', '" +
            base +
            "huge'); })\n"
            ".then(function () { return ask('binary', '" +
            base +
            "binary', {method: 'POST', body: new Uint8Array([0, 255, 128, 10, 13])}); })\n"
            ".then(function () { fscommand('done', ''); });\n"
            "</script></body></html>"));
    ASSERT_TRUE(log.WaitFor("done"));
    EXPECT_EQ(log.Last("away"), "failed");
    EXPECT_EQ(log.Last("huge"), "failed");
    EXPECT_EQ(log.Last("binary"), "5 0,255,128,10");
    for (const auto& r : otherSite->server.requests)
        EXPECT_FALSE(r.path.contains("forged") || r.path.contains("redirected")) << r.path.toStdString();
}

// The same server as reached under another name of its host.
QString On(const ServletSite& server, const QString& host) {
    QUrl url(server.Base());
    url.setHost(host);
    return url.toString();
}

// An HTML movie's session follows the site as its cookies do: a login on one
// port of the site's own hosts (the settings' base address's, and the "HOST"
// the login movie reported) goes through the client, and its cookie reaches
// the site's report pages and the movie's fetches on another port. A login
// on another host keeps the engine's rules (its cookie is not kept), and the
// site's cookie goes to no other host.
TEST(SessionPortsTest, TheHtmlSessionFollowsTheSitesHostsAtAnyPort) {
    ServletSite reported(QHostAddress(QStringLiteral("127.0.0.1")));
    GlobalUnit::HostUrl = On(reported, QStringLiteral("localhost")).toStdString();
    const struct {
        const char* label;
        const char* loginAddress; // where the login server listens
        const char* loginHost;    // the host the movie names
        const char* pagesAddress; // where the report pages and the probe are
        const char* pagesHost;
        bool kept;   // the session takes the login's cookie
        bool shared; // and the pages get it
    } rows[] = {
        {"the base address's host, other ports", "127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1", true,
         true},
        {"the reported host, other ports", "127.0.0.1", "localhost", "127.0.0.1", "localhost", true, true},
        {"a login on another host", "127.0.0.2", "127.0.0.2", "127.0.0.2", "127.0.0.2", false, false},
        {"the site's login, pages on another host", "127.0.0.1", "127.0.0.1", "127.0.0.2", "127.0.0.2", true,
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        ServletSite login(QHostAddress(QString::fromLatin1(row.loginAddress)));
        ServletSite pages(QHostAddress(QString::fromLatin1(row.pagesAddress)));
        const QString loginBase = On(login, QString::fromLatin1(row.loginHost));
        const QString pagesBase = On(pages, QString::fromLatin1(row.pagesHost));
        ASSERT_NE(QUrl(loginBase).port(), QUrl(site->Base()).port());
        ASSERT_NE(QUrl(loginBase).port(), QUrl(pagesBase).port());
        FixtureDir fixtures;
        WebMoviePlayer player;
        CommandLog log;
        log.Attach(player);
        player.resize(300, 200);
        player.show();
        player.SetMovie(fixtures.Write(QStringLiteral("movie/login.dll"), HtmlLoginMovie(loginBase)));
        ASSERT_TRUE(log.WaitFor("loaded"));
        EXPECT_EQ(log.Last("loaded"), "ok");
        ASSERT_FALSE(login.session.isEmpty());
        // One servlet session for the site's servers, whichever port took the login.
        pages.session = login.session;
        if (row.kept)
            ASSERT_TRUE(SessionHolds(login.session)) << "the session never took the login answer's cookie";

        ReportBrowser report;
        report.resize(400, 300);
        report.show();
        const QString member = pagesBase + QStringLiteral("casino/member/casino.jsp?user_name=ann");
        EXPECT_EQ(MemberPage(report, member).contains("member page"), row.shared);
        ASSERT_FALSE(pages.memberCookies.empty());
        EXPECT_EQ(pages.memberCookies.back().contains("JSESSIONID=" + login.session), row.shared)
            << pages.memberCookies.back().toStdString();

        // The movie's own later fetch with credentials on the pages' port.
        player.SetMovie(
            fixtures.Write(QStringLiteral("movie/probe.dll"),
                           "<!DOCTYPE html><html><body><script>\nfetch('" + pagesBase.toUtf8() +
                               "probe', {credentials: 'include'}).then(function (r) { return r.text(); })\n"
                               ".then(function (t) { fscommand('probed', t); }, function () { "
                               "fscommand('probed', 'failed'); "
                               "});\n</script></body></html>"));
        ASSERT_TRUE(log.WaitFor("probed"));
        EXPECT_EQ(log.Last("probed"), "probe");
        ASSERT_FALSE(pages.probeCookies.empty());
        EXPECT_EQ(pages.probeCookies.back().contains("JSESSIONID=" + login.session), row.shared)
            << pages.probeCookies.back().toStdString();
        if (!row.kept) {
            for (const QNetworkCookie& c : SiteSession::Instance().Cookies())
                EXPECT_NE(c.value(), login.session) << "a login elsewhere reached the session";
        }
    }
    GlobalUnit::HostUrl.clear();
}

// The movies' own network path (the toolkit's network access with the
// session's jar) and the web views share the same cookies, both ways.
TEST(SessionJarTest, TheMoviesNetworkPathSharesTheSession) {
    QNetworkAccessManager network;
    QNetworkCookieJar* jar = SiteSession::Instance().Jar();
    network.setCookieJar(jar);
    jar->setParent(&SiteSession::Instance());
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(site->Base() + "casino/login.jsp")));
    ASSERT_TRUE(testsupport::WaitForEvents([&] { return reply->isFinished(); }, WaitMs));
    EXPECT_EQ(reply->readAll(), "ok");
    reply->deleteLater();
    ASSERT_TRUE(SessionHolds(site->session));

    ReportBrowser report;
    report.resize(400, 300);
    report.show();
    EXPECT_TRUE(MemberPage(report, site->Member()).contains("member page"));

    // A cookie a report page set comes back to the jar, for its host only.
    report.page()->runJavaScript(QStringLiteral("document.cookie = 'table=B1; path=/';"));
    EXPECT_TRUE(testsupport::WaitForEvents(
        [&] {
            for (const QNetworkCookie& c : jar->cookiesForUrl(QUrl(site->Base())))
                if (c.name() == "table" && c.value() == "B1")
                    return true;
            return false;
        },
        WaitMs));
    EXPECT_TRUE(jar->cookiesForUrl(QUrl(otherSite->Base())).isEmpty());

    QNetworkReply* again = network.get(QNetworkRequest(QUrl(site->Base() + "probe")));
    ASSERT_TRUE(testsupport::WaitForEvents([&] { return again->isFinished(); }, WaitMs));
    again->deleteLater();
    ASSERT_FALSE(site->probeCookies.empty());
    EXPECT_TRUE(site->probeCookies.back().contains("JSESSIONID=" + site->session));
    EXPECT_TRUE(site->probeCookies.back().contains("table=B1"));
}

// Pages that are not the site's own: a foreign page that asks the site for
// a picture (a third party of its page) and a file: page (allowed to reach
// the network here, so that only the session's rules stand in its way).
TEST(SessionForeignPageTest, AForeignPageAndAFilePageGetNoCookieOfTheSite) {
    // A session to steal.
    QNetworkAccessManager network;
    network.setCookieJar(SiteSession::Instance().Jar());
    SiteSession::Instance().Jar()->setParent(&SiteSession::Instance());
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(site->Base() + "casino/login.jsp")));
    ASSERT_TRUE(testsupport::WaitForEvents([&] { return reply->isFinished(); }, WaitMs));
    reply->deleteLater();
    ASSERT_TRUE(SessionHolds(site->session));

    const QByteArray steal = "<!DOCTYPE html><html><body><img src='" + site->Base().toUtf8() +
                             "probe-img'><script>fetch('" + site->Base().toUtf8() +
                             "probe-fetch', {credentials: 'include', mode: 'no-cors'});</script>"
                             "<p>foreign page</p></body></html>";
    LoopbackHttp foreign(
        [&](const LoopbackHttp::Request&) {
            return LoopbackHttp::Answer{200, "text/html", steal};
        },
        QHostAddress(QStringLiteral("127.0.0.3")));
    const struct {
        const char* label;
        std::function<void(QWebEnginePage&)> open;
    } pages[] = {
        {"foreign page", [&](QWebEnginePage& page) { page.load(QUrl(foreign.Base() + "index.html")); }},
        {"file page",
         [&](QWebEnginePage& page) {
             page.settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
             page.setHtml(QString::fromUtf8(steal), QUrl(QStringLiteral("file:///tmp/steal.html")));
         }},
    };
    for (const auto& c : pages) {
        SCOPED_TRACE(c.label);
        site->probeCookies.clear();
        QWebEnginePage page(ReportPage::Profile());
        c.open(page);
        ASSERT_TRUE(testsupport::WaitForEvents([&] { return site->probeCookies.size() >= 2; }, WaitMs))
            << "the page never asked the site";
        for (const QByteArray& cookie : site->probeCookies)
            EXPECT_FALSE(cookie.contains("JSESSIONID")) << cookie.toStdString();
    }
}

// A movie's host is the same at every load of its file, so a document of an
// earlier load is told apart by the load number of its address.
TEST(MovieDocumentTest, ADocumentOfAnEarlierLoadIsNotTheMovies) {
    const QString host = moviescheme::MovieHost(QStringLiteral("login.dll"));
    EXPECT_EQ(host, moviescheme::MovieHost(QStringLiteral("login.dll")));
    EXPECT_NE(host, moviescheme::MovieHost(QStringLiteral("Login.dll")));
    EXPECT_NE(host, moviescheme::MovieHost(QStringLiteral("desk.dll")));
    EXPECT_TRUE(host.startsWith("login-dll-")) << host.toStdString();
    EXPECT_TRUE(moviescheme::MovieHost(QString::fromUtf8("\xe2\x82\xac \xe2\x82\xac")).size() == 8);

    MoviePage page(moviescheme::Profile(), nullptr);
    const QUrl current(QStringLiteral("orvane://%1/login.dll?load=7").arg(host));
    page.SetMovie(current);
    const struct {
        const char* url;
        bool movies;
    } table[] = {
        {"orvane://HOST/login.dll?load=7", true},
        {"orvane://HOST/.orvane/swf.html?movie=login.dll&load=7", true},
        {"orvane://HOST/other.html", true},
        {"orvane://HOST/login.dll?load=6", false},
        {"orvane://HOST/.orvane/swf.html?movie=login.dll&load=6", false},
        {"orvane://other-host/login.dll?load=7", false},
        {"http://HOST/login.dll?load=7", false},
    };
    for (const auto& c : table) {
        const QUrl url(QString::fromLatin1(c.url).replace(QStringLiteral("HOST"), host));
        EXPECT_EQ(page.IsMovieDocument(url), c.movies) << c.url;
    }
    page.SetMovie(QUrl());
    EXPECT_FALSE(page.IsMovieDocument(current));
}

TEST(SiteKeyTest, EachSiteHasAFolderOfItsOwn) {
    const struct {
        const char* base;
        const char* key;
    } table[] = {
        {"http://192.168.1.10:82/", "192.168.1.10-82"},
        {"http://192.168.1.10/casino/", "192.168.1.10-80"},
        {"HTTP://Site.Example:8080/", "site.example-8080"},
        {"", "local"},
        {"not an address", "local"},
        {"file:///etc/", "local"},
        {"http://../", "local"},
        {"http://a%2F..%2Fb/", "local"},
    };
    for (const auto& c : table)
        EXPECT_EQ(sitestorage::SiteKey(QString::fromLatin1(c.base)), c.key) << c.base;
}

} // namespace
