// Hostile movies and pages in a movie view, with the real web engine under a
// private X server: a movie that leaves its host, pages and frames that reach
// for the bridge, a SWF movie that makes its page run script, floods.
#include "MovieTestSupport.h"
#include "player/MovieBridge.h"
#include "tests/support/EventWait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdio>
#include <gtest/gtest.h>

using namespace movietest;

namespace {

// An HTML movie: the given script runs once its document has loaded.
QByteArray HtmlMovie(const QByteArray& script) {
    return "<!DOCTYPE html><html><body><script>\nwindow.addEventListener('load', function () {\n" + script +
           "\n});\n</script></body></html>";
}

class PlayerHostileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        player.resize(400, 300);
        player.show();
        log.Attach(player);
    }
    void Play(const QByteArray& movie) {
        player.SetMovie(fixtures.Write(QStringLiteral("movie/movie.dll"), movie));
        player.Play();
    }

    FixtureDir fixtures;
    WebMoviePlayer player;
    CommandLog log;
    LoopbackHttp server{[](const LoopbackHttp::Request& r) {
        const QByteArray page = "<!DOCTYPE html><p>a web page</p><script>"
                                "try { fscommand('fromPage', location.href); } catch (e) {}"
                                "try { new QWebChannel(qt.webChannelTransport, function (c) {"
                                "  c.objects.orvane.fscommand('fromPageChannel', ''); }); } catch (e) {}"
                                "</script>";
        return LoopbackHttp::Answer{200, "text/html", r.path.startsWith("/page") ? page : ""};
    }};
};

TEST_F(PlayerHostileTest, TheMainFrameStaysOnTheMoviesHost) {
    const QByteArray away = server.Base().toUtf8() + "page";
    const struct {
        const char* label;
        QByteArray script;
    } table[] = {
        {"script", "location.href = '" + away + "';"},
        {"link", "var a = document.createElement('a'); a.href = '" + away +
                     "'; document.body.appendChild(a); a.click();"},
        {"file", "location.href = 'file:///etc/passwd';"},
        {"data", "location.href = 'data:text/html,<b>data</b>';"},
        {"other movie host", "location.href = 'orvane://m999999/x.dll';"},
        {"window", "fscommand('opened', String(window.open('" + away + "') === null));"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.label);
        log.commands.clear();
        Play(HtmlMovie(c.script +
                       "\nsetTimeout(function () { fscommand('stayed', location.protocol); }, 1000);"));
        ASSERT_TRUE(log.WaitFor("stayed")) << "the movie's document went away";
        EXPECT_EQ(log.Last("stayed"), "orvane:");
        EXPECT_EQ(player.View()->url().scheme(), "orvane");
        EXPECT_EQ(log.Count("fromPage") + log.Count("fromPageChannel"), 0);
    }
    EXPECT_EQ(log.Last("opened"), "true");
    EXPECT_TRUE(server.requests.empty()) << server.requests.front().path.toStdString();
}

TEST_F(PlayerHostileTest, OnlyTheMoviesOwnDocumentReachesTheBridge) {
    const QByteArray frame = server.Base().toUtf8() + "page-in-frame";
    Play(HtmlMovie(
        // The channel's transport is not in the movie's world.
        "fscommand('transport', typeof (window.qt && window.qt.webChannelTransport));\n"
        // A web page in a frame, and a frame of the movie's own origin that
        // forges the bootstrap's messages to its parent.
        "var web = document.createElement('iframe'); web.src = '" +
        frame +
        "'; document.body.appendChild(web);\n"
        "var forger = document.createElement('iframe');\n"
        "forger.srcdoc = \"<script>parent.postMessage({orvaneBridge: 'fscommand', args: ['forged', 'x']}, "
        "'*');"
        "parent.postMessage({orvaneBridge: 'addCallback', args: ['forgedCallback']}, '*');</scr\" + "
        "\"ipt>\";\n"
        "document.body.appendChild(forger);\n"
        "setTimeout(function () { fscommand('settled', ''); }, 2000);"));
    ASSERT_TRUE(log.WaitFor("settled"));
    EXPECT_EQ(log.Last("transport"), "undefined");
    EXPECT_TRUE(testsupport::WaitForEvents([&] { return !server.requests.empty(); }, WaitMs))
        << "the frame never loaded";
    EXPECT_EQ(log.Count("fromPage") + log.Count("fromPageChannel") + log.Count("forged"), 0);
    EXPECT_THROW(player.CallFunction(Invoke("forgedCallback", {})), MovieCallError);
}

TEST_F(PlayerHostileTest, HugeArgumentsAreCutAndAFloodKeepsTheClientResponsive) {
    constexpr int Commands = 200000;
    Play(HtmlMovie("var huge = 'x'.repeat(8 * 1024 * 1024);\n"
                   "fscommand(huge, huge); fscommand('huge', huge);\n"
                   "ExternalInterface.addCallback(huge, function () {});\n"
                   "var sent = 0;\n"
                   "(function burst() {\n"
                   "  for (var i = 0; i < 20000 && sent < " +
                   QByteArray::number(Commands) +
                   "; ++i, ++sent) fscommand('flood', String(sent));\n"
                   "  if (sent < " +
                   QByteArray::number(Commands) +
                   ") setTimeout(burst, 0); else fscommand('flooded', '');\n"
                   "})();"));
    // The client's own event loop keeps its pace through the flood: a timer
    // of the main thread looks every 50 ms. (QTest::qWaitFor would sleep
    // between its looks, and the engine's messages would wait on it.)
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longestGapMs = 0;
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        longestGapMs = std::max(longestGapMs, clock.elapsed() - last);
        last = clock.elapsed();
        if (log.Count("flooded") > 0 || clock.elapsed() > 600000)
            loop.quit();
    });
    look.start(50);
    loop.exec();
    const bool done = log.Count("flooded") > 0;
    std::printf("%d commands in %lld ms, longest gap of the event loop %lld ms\n", Commands,
                static_cast<long long>(clock.elapsed()), static_cast<long long>(longestGapMs));
    ASSERT_TRUE(done) << "flood commands so far: " << log.Count("flood");
    EXPECT_EQ(log.Count("flood"), Commands) << "commands were lost";
    EXPECT_EQ(log.Last("flood"), QString::number(Commands - 1));
    ASSERT_EQ(log.Count("huge"), 1);
    EXPECT_EQ(log.Last("huge").size(), MovieBridge::MaxText);
    ASSERT_FALSE(log.commands.empty());
    EXPECT_EQ(log.commands.front().first.size(), MovieBridge::MaxText);
    EXPECT_EQ(log.commands.front().second.size(), MovieBridge::MaxText);
    // A hang check, not a speed goal: one wait between looks stays short.
    EXPECT_LT(longestGapMs, 3000);
}

TEST_F(PlayerHostileTest, ASwfMovieMakesItsPageRunNoScriptOfItsOwn) {
    const QString movie = fixtures.dir + QStringLiteral("/hostile.dll");
    ASSERT_TRUE(QFile::copy(BuiltMoviePath(QStringLiteral("hostile.swf")), movie));
    player.SetMovie(movie);
    player.Play();
    // The runtime compiles itself for every page: minutes on a busy machine.
    ASSERT_TRUE(log.WaitFor("done", 1, 10 * WaitMs)) << "the hostile movie never finished";
    for (const char* command : {"evaluated", "called", "eval", "timer", "url"})
        EXPECT_EQ(log.Count(QString::fromLatin1(command)), 0) << command;
    EXPECT_EQ(player.View()->url().path(), "/.orvane/swf.html");
    EXPECT_EQ(log.commands.size(), 1u);
}

} // namespace
