// Calls into movies and commands out of them, with the real web engine under a private X server.
#include "MovieTestSupport.h"
#include "state/FailureHook.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>

using namespace movietest;

namespace {

QString Escaped(QString text) {
    return text.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
}

// A shown player with the probe movie of the test's kind loaded and its
// callbacks registered. One player per kind serves the whole suite (a page
// costs seconds to start on a busy machine); a test that unloads it makes the
// next one load it again.
class ProbeTest : public ::testing::TestWithParam<ProbeCase> {
  protected:
    static void SetUpTestSuite() { sharedFixtures = new FixtureDir; }
    static void TearDownTestSuite() {
        for (auto& [kind, p] : sharedPlayers)
            delete p;
        sharedPlayers.clear();
        delete sharedFixtures;
    }
    static WebMoviePlayer& PlayerOf(ProbeKind kind) {
        WebMoviePlayer*& p = sharedPlayers[kind];
        if (p == nullptr) {
            p = new WebMoviePlayer;
            p->resize(400, 300);
            p->show();
        }
        return *p;
    }
    void SetUp() override {
        // Each kind runs as a suite of its own; the players of the kinds done
        // go, since a SWF movie keeps a core busy.
        for (auto it = sharedPlayers.begin(); it != sharedPlayers.end();) {
            if (it->second == &player) {
                ++it;
                continue;
            }
            delete it->second;
            it = sharedPlayers.erase(it);
        }
        log.Attach(player);
        if (!player.HasMovie())
            Load();
    }
    void Load() {
        log.commands.clear();
        const QString name = QStringLiteral("probe-%1.dll").arg(QString::fromLatin1(GetParam().label));
        const QString path = fixtures.dir + QLatin1Char('/') + name;
        player.SetMovie(QFile::exists(path) ? path : fixtures.AddProbe(GetParam().kind, name));
        player.Play();
        ASSERT_TRUE(log.WaitFor("ready")) << "the probe movie never came up";
        EXPECT_EQ(player.IsSwf(), GetParam().kind != ProbeKind::Html);
    }
    // Calls into the movie and waits for the answer command.
    QString Ask(const QString& xml, const QString& answer) {
        const int before = log.Count(answer);
        player.CallFunction(xml);
        EXPECT_TRUE(log.WaitFor(answer, before + 1)) << xml.left(200).toStdString();
        return log.Last(answer);
    }

    static inline FixtureDir* sharedFixtures = nullptr;
    static inline std::map<ProbeKind, WebMoviePlayer*> sharedPlayers;
    FixtureDir& fixtures = *sharedFixtures;
    WebMoviePlayer& player = PlayerOf(GetParam().kind);
    CommandLog log;
};

TEST_P(ProbeTest, CommandsSentBeforeTheChannelIsUpArriveFirstAndInOrder) {
    Load();
    ASSERT_GE(log.commands.size(), 2u);
    EXPECT_EQ(log.commands[0], Command("early", "")) << "a missing args must arrive as an empty text";
    EXPECT_EQ(log.commands[1], Command("ready", ""));
}

struct RoundTrip {
    const char* label;
    QStringList escaped; // as written inside <string>
    QStringList expected;
};

const QString Hundred = [] {
    QString s;
    for (int i = 0; s.size() < 100000; ++i)
        s += QString::fromUtf8("\u00e9<&\"'\\\n</script>") + QString::number(i);
    return s;
}();

// One movie serves the whole table: loading a page costs seconds on a busy machine.
TEST_P(ProbeTest, CallArgumentsArriveExactly) {
    const RoundTrip table[] = {
        {"none", {}, {}},
        {"plain", {"a", "b c"}, {"a", "b c"}},
        {"named entities", {"&lt;&gt;&amp;&quot;&apos;"}, {"<>&\"'"}},
        {"numeric entities", {"&#65;&#x263a;"}, {QString::fromUtf8("A\u263a")}},
        {"quotes and backslashes", {"\"'\\", "');alert(1);('"}, {"\"'\\", "');alert(1);('"}},
        {"less-than and ampersand", {"&lt;", "&amp;", "a&b"}, {"<", "&", "a&b"}},
        {"script end tag and newlines", {"&lt;/script>\n\r\n"}, {"</script>\n\r\n"}},
        {"non-ASCII", {QString::fromUtf8("Grüße 日本 😀 \u2028")}, {QString::fromUtf8("Grüße 日本 😀 \u2028")}},
        {"empty strings", {"", ""}, {"", ""}},
        {"100 kB", {Escaped(Hundred)}, {Hundred}},
    };
    // Every kind passes one text through unchanged, but the runtime hands an
    // ActionScript 2 movie an empty text as null (see docs/movies.md).
    const bool emptyArrives = GetParam().kind != ProbeKind::As2 && GetParam().kind != ProbeKind::As2Zlib;
    for (const RoundTrip& c : table) {
        if (c.escaped.isEmpty() || (c.expected[0].isEmpty() && !emptyArrives))
            continue;
        EXPECT_EQ(Ask(Invoke("send", {"text", c.escaped[0]}), "text"), c.expected[0]) << c.label;
    }
    if (!GetParam().scripted)
        return;
    for (const RoundTrip& c : table) {
        const QString echoed = Ask(Invoke("echo", c.escaped), "echo");
        const QJsonArray got = QJsonDocument::fromJson(echoed.toUtf8()).array();
        QStringList args;
        for (const auto& v : got)
            args << v.toString();
        EXPECT_EQ(args, c.expected) << c.label;
    }
}

TEST_P(ProbeTest, SingleQuotedFormReachesTheMovie) {
    EXPECT_EQ(
        Ask("<invoke name='send'  returntype='xml'><arguments><string>pong</string><string>x&amp;y</string>"
            "</arguments></invoke>",
            "pong"),
        "x&y");
}

TEST_P(ProbeTest, CallsThatCannotReachTheMovieThrow) {
    const char* bad[] = {
        R"(<invoke name="nosuch" returntype="xml"><arguments></arguments></invoke>)",
        R"(<invoke name="Echo" returntype="xml"><arguments></arguments></invoke>)",
        "echo",
        "",
        R"(<invoke name="echo"><arguments><number>1</number></arguments></invoke>)",
        R"(<call name="echo"><arguments></arguments></call>)",
    };
    for (const char* xml : bad)
        EXPECT_THROW(player.CallFunction(QString::fromUtf8(xml)), MovieCallError) << xml;
    // The movie is still there and answers.
    EXPECT_EQ(Ask(Invoke("send", {"alive", "1"}), "alive"), "1");
}

TEST_P(ProbeTest, ThousandRapidCommandsArriveInOrder) {
    if (!GetParam().scripted)
        GTEST_SKIP() << "this probe has no loop";
    log.commands.clear();
    player.CallFunction(Invoke("burst", {"1000"}));
    ASSERT_TRUE(log.WaitFor("burst", 1000, 3 * WaitMs)) << log.Count("burst") << " arrived";
    ASSERT_EQ(log.commands.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(log.commands[i], Command("burst", QString::number(i))) << "at " << i;
}

TEST_P(ProbeTest, StopFreezesTimersAndPlayResumesThem) {
    if (!GetParam().scripted)
        GTEST_SKIP() << "this probe has no timer";
    // A SWF movie's timers run the ticks they missed while the page was busy
    // (the test before may have kept it so): let that settle first.
    Ask(Invoke("ticks", {}), "ticks");
    QTest::qWait(500);
    const int before = Ask(Invoke("ticks", {}), "ticks").toInt();
    player.Stop();
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_THROW(player.CallFunction("not xml"), MovieCallError);
    QTest::qWait(1500); // 150 ticks if the timer kept running
    player.Play();
    const int afterStop = Ask(Invoke("ticks", {}), "ticks").toInt();
    EXPECT_LT(afterStop - before, 60) << "timers ran while stopped";
    QTest::qWait(600);
    const int resumed = Ask(Invoke("ticks", {}), "ticks").toInt();
    EXPECT_GT(resumed - afterStop, 10) << "timers did not resume";
}

TEST_P(ProbeTest, HandlerFailuresGoToTheHookAndLaterCommandsStillArrive) {
    std::vector<std::string> failures;
    failurehook::Hook previous = failurehook::Set([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            failures.push_back(x.what());
        }
    });
    player.OnFSCommand = [this](const QString& c, const QString& a) {
        if (c == "boom")
            throw std::runtime_error(a.toStdString());
        log.commands.emplace_back(c, a);
    };
    player.CallFunction(Invoke("send", {"boom", "first"}));
    player.CallFunction(Invoke("send", {"after", "x"}));
    EXPECT_TRUE(log.WaitFor("after"));
    failurehook::Set(previous);
    EXPECT_EQ(failures, std::vector<std::string>{"first"});
}

TEST_P(ProbeTest, MovieReachesFilesBesideItAndTheNetwork) {
    if (GetParam().kind != ProbeKind::Html)
        GTEST_SKIP() << "the HTML probe's own scripts";
    LoopbackHttp server([](const LoopbackHttp::Request& r) {
        return LoopbackHttp::Answer{200, "text/plain", "from the server " + r.path};
    });
    EXPECT_EQ(Ask(Invoke("side", {}), "side"), "beside the movie");
    EXPECT_EQ(Ask(Invoke("xhrText", {"probe-data.txt"}), "xhr"), "data beside the movie\n");
    EXPECT_EQ(Ask(Invoke("fetchText", {server.Base() + "hello?x=1"}), "fetched"),
              "from the server /hello?x=1");
    EXPECT_EQ(Ask(Invoke("xhrText", {server.Base() + "xhr"}), "xhr"), "from the server /xhr");
}

TEST_P(ProbeTest, SwfMovieLoadsFilesBesideItAndNothingAbove) {
    if (GetParam().kind != ProbeKind::As3 && GetParam().kind != ProbeKind::As3Plain)
        GTEST_SKIP() << "the ActionScript 3 probe's own loader";
    fixtures.Write("secret.txt", "secret");
    EXPECT_EQ(Ask(Invoke("load", {"probe-data.txt"}), "loaded"), "data beside the movie\n");
    EXPECT_EQ(Ask(Invoke("load", {"../secret.txt"}), "loaded"), "failed");
    EXPECT_EQ(Ask(Invoke("load", {"%2e%2e/secret.txt"}), "loaded"), "failed");
    EXPECT_EQ(Ask(Invoke("load", {"nosuch.txt"}), "loaded"), "failed");
}

TEST_P(ProbeTest, MovieCannotReadAboveItsFolder) {
    if (GetParam().kind != ProbeKind::Html)
        GTEST_SKIP() << "the HTML probe's own scripts";
    fixtures.Write("secret.txt", "secret");
    EXPECT_EQ(Ask(Invoke("xhrText", {"%2e%2e/secret.txt"}), "xhr"), "failed");
    EXPECT_EQ(Ask(Invoke("xhrText", {"..%2fsecret.txt"}), "xhr"), "failed");
    EXPECT_EQ(Ask(Invoke("xhrText", {"nosuch.txt"}), "xhr"), "failed");
    // The SWF runtime is reachable from every movie's origin, but only itself.
    EXPECT_TRUE(Ask(Invoke("xhrText", {"/.orvane/runtime/LICENSE_MIT"}), "xhr").startsWith("Copyright"));
    EXPECT_EQ(Ask(Invoke("xhrText", {"/.orvane/runtime/%2e%2e/%2e%2e/secret.txt"}), "xhr"), "failed");
    EXPECT_EQ(Ask(Invoke("xhrText", {"/.orvane/runtime/..%2f..%2f..%2fsecret.txt"}), "xhr"), "failed");
    EXPECT_EQ(Ask(Invoke("xhrText", {"/.orvane/probe-side.js"}), "xhr"), "failed");
}

TEST_P(ProbeTest, UnloadingForgetsTheCallbacks) {
    player.SetMovie("");
    EXPECT_EQ(player.Movie(), "");
    EXPECT_FALSE(player.HasMovie());
    EXPECT_THROW(player.CallFunction(Invoke("echo", {})), MovieCallError);
}

// One suite per kind, so that all tests of a kind run together on one page.
const auto KindName = [](const auto& info) { return std::string(info.param.label); };
INSTANTIATE_TEST_SUITE_P(Html, ProbeTest, ::testing::Values(ProbeKinds[0]), KindName);
INSTANTIATE_TEST_SUITE_P(As3, ProbeTest, ::testing::Values(ProbeKinds[1]), KindName);
INSTANTIATE_TEST_SUITE_P(As3Plain, ProbeTest, ::testing::Values(ProbeKinds[2]), KindName);
INSTANTIATE_TEST_SUITE_P(As2, ProbeTest, ::testing::Values(ProbeKinds[3]), KindName);
INSTANTIATE_TEST_SUITE_P(As2Zlib, ProbeTest, ::testing::Values(ProbeKinds[4]), KindName);

} // namespace
