// SWF movies' http against servers of that era (no CORS headers; a
// crossdomain.xml or none) on loopback, with the real web engine and the SWF
// runtime under a private X server: what an ActionScript 2 and an
// ActionScript 3 movie get from the site's own servers, from servers whose
// policy allows the site, and from the rest; answers as Flash gave them; and
// what a hostile page or server gets.
#include "EraServer.h"
#include "NetProbeAs2.h"
#include "StreamServer.h"
#include "network/RouteLimits.h"
#include "player/WebMoviePlayer.h"
#include "session/SiteStorage.h"
#include "state/GlobalUnit.h"
#include "tests/player/MovieTestSupport.h"
#include "tests/support/EventWait.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

// Texts in failure messages as text.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

using flashtest::AllowPolicy;
using flashtest::EraServer;

namespace {

constexpr int WaitMs = 20000;

enum class Kind { As2, As3 };

// The built ActionScript 3 probe lies in movies/ beside the test program.
QString ProgramDir() {
    return QCoreApplication::applicationDirPath();
}

// Answers "answer=<name>" to GET /data, and "answer=<name>-<v>" to a POST
// carrying the form variable v.
void ServeData(EraServer& server, const std::string& name) {
    auto answer = [name](const httplib::Request& req, httplib::Response& res) {
        std::string text = "answer=" + name;
        if (req.method == "POST") {
            httplib::Params params;
            httplib::detail::parse_query_text(req.body, params);
            const auto v = params.find("v");
            text += "-" + (v == params.end() ? std::string("none") : v->second);
        }
        res.set_content(text, "text/plain");
    };
    server.Routes().Get("/data", answer);
    server.Routes().Post("/data", answer);
}

class FlashNetworkTest : public ::testing::Test, protected movietest::CommandLog {
  protected:
    void TearDown() override {
        GlobalUnit::HostUrl.clear();
        sitestorage::UseSite(QString());
    }

    // Plays the probe of kind; the site's own servers are site (the address
    // the login movie reported) and settingsSite (the settings' base).
    void Play(Kind kind, const QString& site, const QString& settingsSite) {
        GlobalUnit::HostUrl = site.toStdString();
        // As the program does at its start, from its settings.
        sitestorage::UseSite(settingsSite);
        const QString path = folder.path() + QStringLiteral("/movie.dll");
        if (kind == Kind::As3) {
            QFile::remove(path);
            ASSERT_TRUE(QFile::copy(ProgramDir() + QStringLiteral("/movies/netprobe.swf"), path));
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(flashtest::NetProbeAs2Movie());
        }
        commands.clear();
        player.resize(200, 200);
        player.show();
        Attach(player);
        player.SetMovie(path);
        ASSERT_TRUE(WaitFor("ready")) << "the probe did not start";
    }

    QString Call(const QString& name, const QStringList& args) {
        QString xml = QStringLiteral("<invoke name=\"%1\" returntype=\"xml\"><arguments>").arg(name);
        for (const QString& a : args)
            xml += QStringLiteral("<string>") + a.toHtmlEscaped() + QStringLiteral("</string>");
        player.CallFunction(xml + QStringLiteral("</arguments></invoke>"));
        return name;
    }

    // One request of the AS3 probe; what it reported.
    QString Fetch(const QString& method, const QString& url, const QString& body = {},
                  const QString& contentType = QStringLiteral("vars"),
                  const QString& format = QStringLiteral("text"), const QString& header = {},
                  int timeoutMs = WaitMs) {
        const int before = Count(QStringLiteral("net"));
        Call(QStringLiteral("fetch"), {method, url, body, contentType, format, header});
        if (!WaitFor(QStringLiteral("net"), before + 1, timeoutMs))
            return QStringLiteral("<no answer>");
        return Last(QStringLiteral("net"));
    }

    // Runs script in the page's own world and waits for the page's title
    // to start with mark, which the script (or a frame of it) sets.
    QString PageTitleAfter(const QString& script, const QString& mark) {
        QWebEnginePage* page = player.View()->page();
        page->runJavaScript(script);
        if (!testsupport::WaitForEvents([&] { return page->title().startsWith(mark); }, WaitMs))
            return QStringLiteral("<none>");
        return page->title();
    }

    QTemporaryDir folder;
    WebMoviePlayer player;
};

// Each server of the table, and whether a movie of the site may read it.
struct Peer {
    const char* label;
    std::optional<std::string> policy; // none: no policy file (404)
    std::string policyType;
    bool readable;
};

TEST_F(FlashNetworkTest, GetAndPostUnderFlashsRules) {
    const std::vector<Peer> peers = {
        {"own (reported)", std::nullopt, {}, true},
        {"own (settings)", std::nullopt, {}, true},
        {"any domain", AllowPolicy("*"), {}, true},
        {"the site's host", AllowPolicy("127.0.0.1"), "text/xml", true},
        {"by content type, served so",
         "<cross-domain-policy><site-control permitted-cross-domain-policies=\"by-content-type\"/>"
         "<allow-access-from domain=\"*\"/></cross-domain-policy>",
         {},
         true},
        {"no policy", std::nullopt, {}, false},
        {"another domain", AllowPolicy("example.com"), {}, false},
        {"sub-domains only", AllowPolicy("*.example.com"), {}, false},
        {"site-control none",
         "<cross-domain-policy><site-control permitted-cross-domain-policies=\"none\"/>"
         "<allow-access-from domain=\"*\"/></cross-domain-policy>",
         {},
         false},
        {"by content type, served as text/xml",
         "<cross-domain-policy><site-control permitted-cross-domain-policies=\"by-content-type\"/>"
         "<allow-access-from domain=\"*\"/></cross-domain-policy>",
         "text/xml", false},
        {"broken policy", "<cross-domain-policy><allow-access-from domain=\"*\">", {}, false},
        {"not a policy", "<html><body>allow-access-from domain=\"*\"</body></html>", "text/html", false},
        {"policy as a program", AllowPolicy("*"), "application/octet-stream", false},
    };
    for (const Kind kind : {Kind::As2, Kind::As3}) {
        SCOPED_TRACE(kind == Kind::As2 ? "ActionScript 2" : "ActionScript 3");
        std::vector<std::unique_ptr<EraServer>> servers;
        for (const Peer& peer : peers) {
            auto server = std::make_unique<EraServer>();
            ServeData(*server, peer.label);
            if (peer.policy)
                server->Policy(*peer.policy,
                               peer.policyType.empty() ? "text/x-cross-domain-policy" : peer.policyType);
            server->Start();
            servers.push_back(std::move(server));
        }
        Play(kind, servers[0]->Base(), servers[1]->Base());
        for (std::size_t i = 0; i < peers.size(); ++i) {
            for (const char* method : {"GET", "POST"}) {
                SCOPED_TRACE(std::string(peers[i].label) + " " + method);
                const bool post = std::string(method) == "POST";
                const QString url = servers[i]->Base() + QStringLiteral("data");
                const std::string expected = std::string(peers[i].label) + (post ? "-posted" : "");
                if (kind == Kind::As3) {
                    const QString got = Fetch(QString::fromLatin1(method), url,
                                              post ? QStringLiteral("v=posted") : QString());
                    if (peers[i].readable)
                        EXPECT_EQ(got.toStdString(), "complete 200 answer=" + expected);
                    else
                        EXPECT_TRUE(got.startsWith(QStringLiteral("ioError")) ||
                                    got.startsWith(QStringLiteral("securityError")))
                            << got.toStdString();
                } else {
                    const int before = Count(QStringLiteral("answer"));
                    if (post)
                        Call(QStringLiteral("post"), {url, QStringLiteral("posted")});
                    else
                        Call(QStringLiteral("get"), {url});
                    ASSERT_TRUE(WaitFor(QStringLiteral("answer"), before + 1)) << "no onLoad";
                    EXPECT_EQ(Last(QStringLiteral("onLoad")), peers[i].readable ? "true" : "false");
                    if (peers[i].readable)
                        EXPECT_EQ(Last(QStringLiteral("answer")).toStdString(), expected);
                }
            }
            // A refused request never reaches the server; an allowed one does,
            // each method once.
            EXPECT_EQ(servers[i]->Count("/data"), peers[i].readable ? 2 : 0) << peers[i].label;
            // Own servers are never asked for a policy; the others once a run.
            EXPECT_EQ(servers[i]->Count("/crossdomain.xml"), i < 2 ? 0 : 1) << peers[i].label;
        }
        for (const auto& server : servers)
            for (const auto& seen : server->SeenRequests())
                if (seen.method == "POST")
                    EXPECT_EQ(seen.contentType, "application/x-www-form-urlencoded");
    }
}

TEST_F(FlashNetworkTest, AnswersAsFlashGaveThem) {
    EraServer own;
    EraServer open;
    EraServer closed;
    EraServer headers;
    ServeData(own, "own");
    ServeData(open, "open");
    ServeData(closed, "closed");
    ServeData(headers, "headers");
    open.Policy(AllowPolicy("*"));
    headers.Policy(AllowPolicy("*", "  <allow-http-request-headers-from domain=\"*\" headers=\"X-T*\"/>\n"));
    QByteArray binary;
    for (int i = 0; i < 256; ++i)
        binary += char(i);
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer pngBuffer(&png);
    picture.save(&pngBuffer, "PNG");
    auto& r = own.Routes();
    r.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("not here", "text/plain");
    });
    r.Get("/binary", [binary](const httplib::Request&, httplib::Response& res) {
        res.set_content(binary.toStdString(), "application/octet-stream");
    });
    // Near the cap: what large sub-movies and data files need.
    const QByteArray large = binary.repeated(24 * 1024 * 1024 / 256);
    r.Get("/large", [large](const httplib::Request&, httplib::Response& res) {
        res.set_content(large.toStdString(), "application/octet-stream");
    });
    r.Post("/raw", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
    });
    r.Get("/picture.png", [png](const httplib::Request&, httplib::Response& res) {
        res.set_content(png.toStdString(), "image/png");
    });
    r.Get("/login", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "session=s3cr3t; Path=/; HttpOnly");
        res.set_content("logged in", "text/plain");
    });
    r.Get("/whoami", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("cookie=" + req.get_header_value("Cookie"), "text/plain");
    });
    const std::string openData = open.Base().toStdString() + "data";
    const std::string closedData = closed.Base().toStdString() + "data";
    r.Get("/to-open",
          [openData](const httplib::Request&, httplib::Response& res) { res.set_redirect(openData); });
    r.Get("/to-closed",
          [closedData](const httplib::Request&, httplib::Response& res) { res.set_redirect(closedData); });
    r.Post("/post-to-open",
           [openData](const httplib::Request&, httplib::Response& res) { res.set_redirect(openData, 303); });
    r.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    closed.Routes().Get("/picture.png", [png](const httplib::Request&, httplib::Response& res) {
        res.set_content(png.toStdString(), "image/png");
    });
    for (EraServer* s : {&own, &open, &closed, &headers})
        s->Start();
    Play(Kind::As3, own.Base(), own.Base());
    const QString base = own.Base();

    EXPECT_EQ(Fetch("GET", base + "missing"), "ioError 404")
        << "the status comes before the error, as in Flash";
    EXPECT_EQ(Fetch("GET", base + "binary", {}, {}, "binary"), "complete 200 bin 256 32640");
    EXPECT_EQ(Fetch("GET", base + "large", {}, {}, "binary"), "complete 200 bin 25165824 8355840");
    EXPECT_EQ(Fetch("POST", base + "raw", "<bet zone=\"1\"/>", "application/xml"),
              "complete 200 application/xml|<bet zone=\"1\"/>");
    EXPECT_EQ(Fetch("GET", base + "to-open"), "complete 200 answer=open")
        << "a redirect to an allowed server";
    EXPECT_TRUE(Fetch("GET", base + "to-closed").startsWith("ioError")) << "a redirect to a closed server";
    EXPECT_EQ(closed.Count("/data"), 0);
    EXPECT_EQ(Fetch("POST", base + "post-to-open", "v=x"), "complete 200 answer=open")
        << "303 goes on as a GET";
    EXPECT_TRUE(Fetch("GET", base + "loop").startsWith("ioError")) << "redirects are capped";
    EXPECT_LE(own.Count("/loop"), routelimits::MaxRedirects + 1);
    // Headers of the movie's own go to a foreign server only where its policy names them.
    EXPECT_TRUE(Fetch("GET", open.Base() + "data", {}, "vars", "text", "B1").startsWith("ioError"));
    EXPECT_EQ(Fetch("GET", headers.Base() + "data", {}, "vars", "text", "B1"), "complete 200 answer=headers");
    EXPECT_EQ(headers.SeenRequests().back().header, "B1");
    EXPECT_EQ(Fetch("GET", base + "data", {}, "vars", "text", "B2").left(8), "complete") << "own server";
    // A session cookie the site sets goes with the movie's later requests.
    EXPECT_EQ(Fetch("GET", base + "login"), "complete 200 logged in");
    EXPECT_EQ(Fetch("GET", base + "whoami"), "complete 200 cookie=session=s3cr3t");
    // Pictures the movie loads follow the same rules.
    Call("image", {base + "picture.png"});
    ASSERT_TRUE(WaitFor("image"));
    EXPECT_EQ(Last("image"), "3x2");
    Call("image", {closed.Base() + "picture.png"});
    ASSERT_TRUE(WaitFor("image", 2));
    EXPECT_EQ(Last("image"), "ioError");
    EXPECT_EQ(closed.Count("/picture.png"), 0);
}

// A server that had no policy file is asked again only after a while; one
// that had one is not asked again in the run.
TEST_F(FlashNetworkTest, PoliciesAreAskedForOncePerRun) {
    std::atomic<bool> published{false};
    EraServer own;
    EraServer late;
    ServeData(late, "late");
    late.Routes().Get("/crossdomain.xml", [&published](const httplib::Request&, httplib::Response& res) {
        if (!published) {
            res.status = 404;
            return;
        }
        res.set_content(AllowPolicy("*"), "text/x-cross-domain-policy");
    });
    own.Start();
    late.Start();
    Play(Kind::As3, own.Base(), own.Base());
    const QString url = late.Base() + QStringLiteral("data");
    EXPECT_TRUE(Fetch("GET", url).startsWith("ioError"));
    published = true;
    EXPECT_TRUE(Fetch("GET", url).startsWith("ioError")) << "the missing policy is remembered for a while";
    EXPECT_EQ(late.Count("/crossdomain.xml"), 1);
    QElapsedTimer clock;
    clock.start();
    (void)testsupport::WaitForEvents([&] { return clock.elapsed() > routelimits::PolicyRetryMs + 500; },
                                     routelimits::PolicyRetryMs + 5000);
    EXPECT_EQ(Fetch("GET", url), "complete 200 answer=late") << "and asked for again after it";
    EXPECT_EQ(Fetch("GET", url), "complete 200 answer=late");
    EXPECT_EQ(late.Count("/crossdomain.xml"), 2);
    EXPECT_EQ(late.Count("/data"), 2);
}

// A movie that asks for many answers at once gets them all, a few at a time.
TEST_F(FlashNetworkTest, ManyRequestsTakeTurns) {
    std::atomic<int> now{0};
    std::atomic<int> most{0};
    std::vector<std::unique_ptr<EraServer>> servers;
    for (int i = 0; i < 3; ++i) {
        auto server = std::make_unique<EraServer>();
        server->Routes().Get("/slow", [&now, &most](const httplib::Request&, httplib::Response& res) {
            const int running = ++now;
            int seen = most;
            while (running > seen && !most.compare_exchange_weak(seen, running)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            --now;
            res.set_content("slow", "text/plain");
        });
        server->Policy(AllowPolicy("*"));
        server->Start();
        servers.push_back(std::move(server));
    }
    Play(Kind::As3, servers[0]->Base(), servers[1]->Base());
    constexpr int Requests = 30;
    for (int i = 0; i < Requests; ++i)
        Call(QStringLiteral("fetch"), {QStringLiteral("GET"),
                                       servers[i % 3]->Base() + QStringLiteral("slow"),
                                       {},
                                       QStringLiteral("vars"),
                                       QStringLiteral("text"),
                                       {}});
    ASSERT_TRUE(WaitFor(QStringLiteral("net"), Requests, routelimits::AnswerTimeMs));
    for (const auto& c : commands)
        if (c.first == u"net")
            EXPECT_EQ(c.second, "complete 200 slow");
    EXPECT_LE(most.load(), routelimits::MaxConcurrentRequests);
    EXPECT_GT(most.load(), 1) << "the requests took turns one by one";
}

TEST_F(FlashNetworkTest, HostileCallersGetNothing) {
    EraServer open;
    ServeData(open, "open");
    open.Policy(AllowPolicy("*"));
    open.Start();
    Play(Kind::As3, open.Base(), open.Base());
    // Addresses the client never fetches, asked for by a forged request of
    // the page itself: each gets its refusal.
    int forged = 0;
    for (const QString& url : {QStringLiteral("file:///etc/passwd"), player.View()->url().toString(),
                               QStringLiteral("orvane://m1/movie.dll"), QStringLiteral("ftp://127.0.0.1/x"),
                               QStringLiteral("data:text/plain,x"), QStringLiteral("http:///nohost")}) {
        SCOPED_TRACE(url.toStdString());
        const QString mark = QStringLiteral("answer %1 ").arg(++forged);
        const QString quoted =
            QString::fromUtf8(QJsonDocument(QJsonArray{url}).toJson(QJsonDocument::Compact))
                .mid(1)
                .chopped(1);
        const QString title = PageTitleAfter(
            QStringLiteral("(function () { var id = %2;"
                           "window.addEventListener('message', function (e) {"
                           "  if (e.data && e.data.orvaneNetwork === id) document.title = "
                           "    '%3' + JSON.stringify(e.data.answer); });"
                           "window.postMessage({ orvaneBridge: 'httpRequest', args: [id, { method: 'GET',"
                           "  url: %1, headers: [], body: '' }] }, '*'); })();")
                .arg(quoted)
                .arg(900000 + forged)
                .arg(mark),
            mark);
        EXPECT_TRUE(title.startsWith(mark + QStringLiteral("{\"answered\":false"))) << title.toStdString();
    }
    // The runtime's own fetch of such addresses stays as the engine has it.
    EXPECT_TRUE(Fetch("GET", "file:///etc/passwd").startsWith("ioError"));

    // A frame of the page forging the page's request: the bridge takes only
    // the page's own messages.
    QFile frame(folder.path() + QStringLiteral("/frame.html"));
    ASSERT_TRUE(frame.open(QIODevice::WriteOnly));
    frame.write("<!DOCTYPE html><script src=\"frame.js\"></script>");
    frame.close();
    QFile frameScript(folder.path() + QStringLiteral("/frame.js"));
    ASSERT_TRUE(frameScript.open(QIODevice::WriteOnly));
    frameScript.write(("parent.postMessage({ orvaneBridge: 'httpRequest', args: [7, { method: 'GET', url: '" +
                       open.Base() +
                       "from-frame', headers: [], body: '' }] }, '*');"
                       "parent.document.title = 'frame posted';")
                          .toUtf8());
    frameScript.close();
    EXPECT_EQ(PageTitleAfter(QStringLiteral("var f = document.createElement('iframe'); f.src = '/frame.html';"
                                            "document.body.appendChild(f);"),
                             QStringLiteral("frame posted")),
              "frame posted");
    EXPECT_EQ(Fetch("GET", open.Base() + "data"), "complete 200 answer=open") << "the page's own request";
    EXPECT_EQ(open.Count("/from-frame"), 0);

    // An HTML movie posting the same request: Flash's rules are the SWF
    // page's only. To an HTML movie of another site, the server that granted
    // every site is no site host: the client does not make the request (the
    // page would make it under the engine's rules).
    const std::string elsewhere = "http://127.0.0.2:1/";
    GlobalUnit::HostUrl = elsewhere;
    sitestorage::UseSite(QString::fromStdString(elsewhere));
    QFile html(folder.path() + QStringLiteral("/page.dll"));
    ASSERT_TRUE(html.open(QIODevice::WriteOnly));
    html.write(
        ("<!DOCTYPE html><script>window.postMessage({ orvaneBridge: 'httpRequest', args: [1, { method: "
         "'GET', url: '" +
         open.Base() +
         "from-html', headers: [], body: '' }] }, '*');"
         "setTimeout(function () { fscommand('posted', ''); }, 1500);</script>")
            .toUtf8());
    html.close();
    commands.clear();
    player.SetMovie(folder.path() + QStringLiteral("/page.dll"));
    ASSERT_TRUE(WaitFor("posted"));
    EXPECT_EQ(open.Count("/from-html"), 0);
}

TEST_F(FlashNetworkTest, HugeSlowAndBrokenAnswersFailWithinTheCaps) {
    using flashtest::StreamServer;
    EraServer own;
    own.Routes().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("not here", "text/plain");
    });
    own.Start();
    const std::string plain = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    // Declares more than the cap; streams without end, declared or not, as
    // fast as it can; a byte a second without end.
    StreamServer declared(StreamServer::Pace::Fast,
                          plain + "Content-Length: " + std::to_string(routelimits::MaxAnswerBytes * 2) +
                              "\r\n\r\n");
    StreamServer endless(StreamServer::Pace::Fast, plain + "Connection: close\r\n\r\n");
    StreamServer trickle(StreamServer::Pace::Trickle, plain + "Connection: close\r\n\r\n");
    StreamServer silent(StreamServer::Pace::Silent, plain + "Content-Length: 10\r\n\r\n");
    // A server whose policy file never ends coming.
    StreamServer stalling(
        StreamServer::Pace::Trickle,
        "HTTP/1.1 200 OK\r\nContent-Type: text/x-cross-domain-policy\r\nConnection: close\r\n\r\n");
    // The answer servers are the site's own.
    GlobalUnit::HostUrl = declared.Base().toStdString();
    Play(Kind::As3, declared.Base(), own.Base());
    struct Row {
        const char* label;
        QString url;
    };
    std::vector<Row> rows = {{"declared too large", declared.Base() + "x"},
                             {"endless", endless.Base() + "x"},
                             {"trickle", trickle.Base() + "x"},
                             {"silent after its head", silent.Base() + "x"},
                             {"policy never ends", stalling.Base() + "x"}};

    // The client's event loop, watched while the movie waits.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longestGapMs = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        longestGapMs = std::max(longestGapMs, clock.elapsed() - last);
        last = clock.elapsed();
    });
    watch.start(20);
    const int answerWait = routelimits::AnswerTimeMs + WaitMs;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The answer servers are the site's own (its settings' base address
        // names only one, so the reported one changes).
        if (row.url.startsWith(endless.Base()) || row.url.startsWith(trickle.Base()) ||
            row.url.startsWith(silent.Base()))
            GlobalUnit::HostUrl = row.url.toStdString();
        const QString got = Fetch("GET", row.url, {}, "vars", "text", {}, answerWait);
        EXPECT_TRUE(got.startsWith("ioError")) << got.left(200).toStdString();
    }
    watch.stop();
    EXPECT_LT(longestGapMs, 2000) << "the client's event loop stalled";
    EXPECT_EQ(stalling.Accepted(), 1) << "only its policy file was asked for";
    // The client let go of the answers it gave up on: their connections are closed.
    for (const StreamServer* server : {&declared, &endless, &trickle}) {
        EXPECT_TRUE(
            testsupport::WaitForEvents([&] { return server->Closed() == server->Accepted(); }, WaitMs))
            << server->Base().toStdString();
    }
    // The movie goes on as before.
    EXPECT_EQ(Fetch("GET", own.Base() + "missing"), "ioError 404");
}

} // namespace
