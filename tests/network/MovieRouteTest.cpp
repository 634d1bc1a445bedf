// The movies' one http route, for both kinds of movie, with the real web
// engine and the SWF runtime under a private X server, against servers on
// loopback: a SWF page's fetch (Flash's rules) and an HTML movie's fetch with
// credentials (the site's rule) get the same answer to every redirect and
// 3xx, end at their total deadline when an answer trickles, and give up an
// answer beyond the cap once, closing its connection.
#include "network/MovieNetwork.h"
#include "network/RouteLimits.h"
#include "player/MovieBridge.h"
#include "session/SiteStorage.h"
#include "state/GlobalUnit.h"
#include "tests/flashnet/EraServer.h"
#include "tests/flashnet/StreamServer.h"
#include "tests/player/MovieTestSupport.h"
#include "tests/support/EventWait.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <gtest/gtest.h>

// Texts in failure messages as text.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

using flashtest::EraServer;
using flashtest::StreamServer;
using namespace movietest;

namespace {

enum class Kind { Html, Swf };

struct KindCase {
    const char* label;
    Kind kind;
};
constexpr KindCase Kinds[] = {{"HTML movie", Kind::Html}, {"SWF movie", Kind::Swf}};

class MovieRouteTest : public ::testing::Test, protected CommandLog {
  protected:
    void TearDown() override {
        MovieNetwork::Instance().SetDeadlines({});
        GlobalUnit::HostUrl.clear();
        sitestorage::UseSite(QString());
    }

    // Plays a movie of kind for the site at base; every answer the client
    // gives the page is counted by its id.
    void Play(Kind kind, const QString& base) {
        GlobalUnit::HostUrl = base.toStdString();
        sitestorage::UseSite(base);
        commands.clear();
        player.resize(200, 200);
        player.show();
        Attach(player);
        if (kind == Kind::Html)
            player.SetMovie(fixtures.Write(QStringLiteral("movie/route.dll"),
                                           "<!DOCTYPE html><html><body><script>fscommand('ready', '');"
                                           "</script></body></html>"));
        else
            player.SetMovie(fixtures.AddProbe(ProbeKind::As3, QStringLiteral("route.dll")));
        ASSERT_TRUE(WaitFor(QStringLiteral("ready"))) << "the movie did not start";
        auto* bridge = player.findChild<MovieBridge*>();
        ASSERT_NE(bridge, nullptr);
        // Only the test's own count goes: the web channel's connection carries the answers.
        QObject::disconnect(counting);
        answers.clear();
        counting = QObject::connect(bridge, &MovieBridge::httpAnswered, bridge,
                                    [this](int id, const QJsonObject&) { ++answers[id]; });
    }

    // A fetch in the movie's own document, as its scripts (HTML) or the
    // runtime (SWF, through the page's fetch) make it; what it gave.
    QString Fetch(const QString& url, const QString& method = QStringLiteral("GET"), const QString& body = {},
                  int timeoutMs = WaitMs) {
        const int before = Count(QStringLiteral("row"));
        const QString init =
            QString::fromUtf8(QJsonDocument(QJsonObject{{"method", method}, {"credentials", "include"}})
                                  .toJson(QJsonDocument::Compact));
        const QString args =
            QString::fromUtf8(QJsonDocument(QJsonArray{url, body}).toJson(QJsonDocument::Compact));
        player.View()->page()->runJavaScript(
            QStringLiteral("(function (a) { var init = %1; if (init.method === 'POST') init.body = a[1];"
                           "fetch(a[0], init).then(function (r) { return r.text().then(function (t) {"
                           "  fscommand('row', r.status + ' ' + r.redirected + ' ' + t); }); },"
                           "  function () { fscommand('row', 'failed'); }); })(%2);")
                .arg(init, args),
            QWebEngineScript::MainWorld);
        if (!WaitFor(QStringLiteral("row"), before + 1, timeoutMs))
            return QStringLiteral("<no answer>");
        return Last(QStringLiteral("row"));
    }

    FixtureDir fixtures;
    WebMoviePlayer player;
    QMap<int, int> answers;
    QMetaObject::Connection counting;
};

// One redirect policy for both rules: 301, 302, 303, 307 and 308 with a
// Location are followed, each hop checked anew; any other 3xx is the answer.
TEST_F(MovieRouteTest, RedirectsAndOther3xxAreTheSameOnBothRoutes) {
    LoopbackHttp away(
        [](const LoopbackHttp::Request&) {
            return LoopbackHttp::Answer{200, "text/plain", "away"};
        },
        QHostAddress(QStringLiteral("127.0.0.2")));
    EraServer own;
    auto& r = own.Routes();
    r.Get("/data",
          [](const httplib::Request&, httplib::Response& res) { res.set_content("data", "text/plain"); });
    r.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.method + " " + req.body, "text/plain");
    });
    r.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.method + " " + req.body, "text/plain");
    });
    r.Get("/found", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/data", 302); });
    r.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/data", 301); });
    r.Post("/see-other",
           [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo", 303); });
    r.Post("/temporary",
           [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo", 307); });
    r.Post("/permanent",
           [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo", 308); });
    r.Get("/no-location", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_content("nowhere", "text/plain");
    });
    r.Get("/not-modified", [](const httplib::Request&, httplib::Response& res) { res.status = 304; });
    r.Get("/choices", [](const httplib::Request&, httplib::Response& res) {
        res.status = 300;
        res.set_header("Location", "/data");
        res.set_content("choose", "text/plain");
    });
    const std::string awayData = away.Base().toStdString() + "data";
    r.Get("/away",
          [awayData](const httplib::Request&, httplib::Response& res) { res.set_redirect(awayData); });
    r.Get("/to-file",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd"); });
    r.Get("/to-data",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("data:text/plain,x"); });
    r.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    own.Start();
    const struct {
        const char* path;
        const char* method;
        const char* expected;
    } rows[] = {
        {"found", "GET", "200 true data"},
        {"moved", "GET", "200 true data"},
        {"see-other", "POST", "200 true GET "},
        {"temporary", "POST", "200 true POST v=1"},
        {"permanent", "POST", "200 true POST v=1"},
        {"no-location", "GET", "302 false nowhere"},
        {"not-modified", "GET", "304 false "},
        {"choices", "GET", "300 false choose"},
        {"away", "GET", "failed"},
        {"to-file", "GET", "failed"},
        {"to-data", "GET", "failed"},
        {"loop", "GET", "failed"},
    };
    for (const KindCase& kind : Kinds) {
        SCOPED_TRACE(kind.label);
        Play(kind.kind, own.Base());
        for (const auto& row : rows) {
            SCOPED_TRACE(row.path);
            EXPECT_EQ(Fetch(own.Base() + QString::fromLatin1(row.path), QString::fromLatin1(row.method),
                            QStringLiteral("v=1")),
                      row.expected);
        }
        EXPECT_LE(own.Count("/loop"), 2 * (routelimits::MaxRedirects + 1));
    }
    for (const auto& request : away.requests)
        EXPECT_NE(request.path, "/data") << "a redirect away was followed";
}

// An answer that trickles a byte a second is never idle, so only the total
// deadline ends it: the movie gets its failure, and the connection is closed.
TEST_F(MovieRouteTest, ATricklingAnswerFailsAtItsTotalDeadline) {
    EraServer own;
    own.Routes().Get("/data", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("data", "text/plain");
    });
    own.Start();
    for (const KindCase& kind : Kinds) {
        SCOPED_TRACE(kind.label);
        StreamServer trickle(StreamServer::Pace::Trickle,
                             "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
        // The site's host at another port: the site's own server to both rules.
        Play(kind.kind, trickle.Base());
        // A fetch the page aborts ends for the page when it aborts it, and
        // the client lets go of it then too, long before its deadline.
        const int aborted = Count(QStringLiteral("aborted"));
        player.View()->page()->runJavaScript(
            QStringLiteral("(function () { var c = new AbortController();"
                           "fetch('%1x', {credentials: 'include', signal: c.signal}).then("
                           "  function () { fscommand('aborted', 'answered'); },"
                           "  function (e) { fscommand('aborted', e.name); });"
                           "setTimeout(function () { c.abort(); }, 200); })();")
                .arg(trickle.Base()),
            QWebEngineScript::MainWorld);
        ASSERT_TRUE(WaitFor(QStringLiteral("aborted"), aborted + 1));
        EXPECT_EQ(Last(QStringLiteral("aborted")), "AbortError");
        EXPECT_TRUE(testsupport::WaitForEvents([&] { return trickle.Closed() == 1; }, WaitMs))
            << "the aborted request's connection was left open";
        MovieNetwork::Instance().SetDeadlines({3000, routelimits::IdleTimeMs});
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(Fetch(trickle.Base() + "x"), "failed");
        EXPECT_GE(clock.elapsed(), 2000) << "it ended before its deadline";
        EXPECT_TRUE(
            testsupport::WaitForEvents([&] { return trickle.Closed() == trickle.Accepted(); }, WaitMs))
            << "the connection was left open";
        MovieNetwork::Instance().SetDeadlines({});
        // The movie goes on.
        GlobalUnit::HostUrl = own.Base().toStdString();
        EXPECT_EQ(Fetch(own.Base() + "data"), "200 false data");
    }
}

// An answer beyond the cap is given up from the event loop, not from within
// the reply's own signal: the page hears of each request once, the answer's
// connection is closed, and the client keeps answering.
TEST_F(MovieRouteTest, AnAnswerBeyondTheCapEndsOnceAndClosesItsConnection) {
    EraServer own;
    own.Routes().Get("/data", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("data", "text/plain");
    });
    own.Start();
    for (const KindCase& kind : Kinds) {
        SCOPED_TRACE(kind.label);
        StreamServer endless(StreamServer::Pace::Fast,
                             "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
        StreamServer declared(StreamServer::Pace::Fast, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                                        "Content-Length: " +
                                                            std::to_string(routelimits::MaxAnswerBytes + 1) +
                                                            "\r\n\r\n");
        Play(kind.kind, endless.Base());
        EXPECT_EQ(Fetch(endless.Base() + "x"), "failed");
        GlobalUnit::HostUrl = declared.Base().toStdString();
        EXPECT_EQ(Fetch(declared.Base() + "x"), "failed");
        GlobalUnit::HostUrl = own.Base().toStdString();
        EXPECT_EQ(Fetch(own.Base() + "data"), "200 false data");
        for (const StreamServer* server : {&endless, &declared})
            EXPECT_TRUE(
                testsupport::WaitForEvents([&] { return server->Closed() == server->Accepted(); }, WaitMs))
                << server->Base().toStdString();
        // A moment for a second answer to come, if one were on its way.
        QElapsedTimer clock;
        clock.start();
        (void)testsupport::WaitForEvents([&] { return clock.elapsed() > 500; }, 1000);
        EXPECT_EQ(answers.size(), 3);
        for (auto it = answers.cbegin(); it != answers.cend(); ++it)
            EXPECT_EQ(it.value(), 1) << "request " << it.key() << " was answered more than once";
    }
}

// The caps the client hands the page's scripts hold there: a body beyond
// them never crosses the channel, and a request the bridge refuses is
// answered at once with the reason, not left to the page's own time-out.
TEST_F(MovieRouteTest, TheCapsHandedToThePageHoldThere) {
    LoopbackHttp own([](const LoopbackHttp::Request& r) {
        return LoopbackHttp::Answer{200, "text/plain", QByteArray::number(r.body.size())};
    });
    for (const KindCase& kind : Kinds) {
        SCOPED_TRACE(kind.label);
        Play(kind.kind, own.Base());
        auto* bridge = player.findChild<MovieBridge*>();
        int sent = 0;
        const auto counted = QObject::connect(bridge, &MovieBridge::httpRequested, bridge,
                                              [&sent](int, const QJsonObject&) { ++sent; });
        const QString largest = QStringLiteral("new Uint8Array(%1)").arg(routelimits::MaxRequestBodyBytes);
        const QString larger = QStringLiteral("new Uint8Array(%1)").arg(routelimits::MaxRequestBodyBytes + 1);
        for (const auto& [body, expected] :
             {std::pair{largest, QStringLiteral("200 false %1").arg(routelimits::MaxRequestBodyBytes)},
              std::pair{larger, QStringLiteral("failed")}}) {
            const int before = Count(QStringLiteral("row"));
            player.View()->page()->runJavaScript(
                QStringLiteral("fetch('%1size', {method: 'POST', credentials: 'include', body: %2})"
                               ".then(function (r) { return r.text().then(function (t) {"
                               "  fscommand('row', r.status + ' ' + r.redirected + ' ' + t); }); },"
                               "  function () { fscommand('row', 'failed'); });")
                    .arg(own.Base(), body),
                QWebEngineScript::MainWorld);
            ASSERT_TRUE(WaitFor(QStringLiteral("row"), before + 1));
            EXPECT_EQ(Last(QStringLiteral("row")), expected);
        }
        EXPECT_EQ(sent, 1) << "a body beyond the cap crossed the channel";
        EXPECT_EQ(own.requests.size(), 1u);
        own.requests.clear();

        // A request of the wire's form with a header too many, posted by the
        // page itself: refused by the bridge at once, with its reason.
        QElapsedTimer clock;
        clock.start();
        const int before = Count(QStringLiteral("refused"));
        player.View()->page()->runJavaScript(
            QStringLiteral(
                "(function () { var id = 777; var headers = [];"
                "for (var i = 0; i <= %2; ++i) headers.push(['X-H' + i, '1']);"
                "window.addEventListener('message', function (e) {"
                "  if (e.data && e.data.orvaneNetwork === id) fscommand('refused', e.data.answer.reason); });"
                "window.postMessage({ orvaneBridge: 'httpRequest', args: [id, { method: 'GET',"
                "  url: '%1size', headers: headers, body: '' }] }, '*'); })();")
                .arg(own.Base())
                .arg(routelimits::MaxRequestHeaders),
            QWebEngineScript::MainWorld);
        ASSERT_TRUE(WaitFor(QStringLiteral("refused"), before + 1));
        EXPECT_EQ(Last(QStringLiteral("refused")), "too many headers");
        EXPECT_LT(clock.elapsed(), routelimits::PageWaitMs);
        EXPECT_EQ(sent, 1);
        QObject::disconnect(counted);
    }
}

} // namespace
