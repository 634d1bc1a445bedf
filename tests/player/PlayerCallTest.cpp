// Calls into movies and commands out of them, with the real web engine under a private X server.
#include "MovieTestSupport.h"
#include "state/FailureHook.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace movietest;

namespace {

QString Escaped(QString text) {
    return text.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
}

// A shown player with the probe movie loaded and its callbacks registered.
// One player serves the whole suite (a page costs seconds to start on a busy
// machine); a test that unloads it makes the next one load it again.
class ProbeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        sharedFixtures = new FixtureDir;
        sharedFixtures->Add("probe-side.js");
        sharedFixtures->Add("probe-data.txt");
        sharedPlayer = new WebMoviePlayer;
        sharedPlayer->resize(400, 300);
        sharedPlayer->show();
    }
    static void TearDownTestSuite() {
        delete sharedPlayer;
        delete sharedFixtures;
    }
    void SetUp() override {
        log.Attach(player);
        if (!player.HasMovie())
            Load();
    }
    void Load() {
        log.commands.clear();
        player.SetMovie(fixtures.Add("probe.html", "probe.dll"));
        player.Play();
        ASSERT_TRUE(log.WaitFor("ready")) << "the probe movie never came up";
    }
    // Calls into the movie and waits for the answer command.
    QString Ask(const QString& xml, const QString& answer) {
        const int before = log.Count(answer);
        player.CallFunction(xml);
        EXPECT_TRUE(log.WaitFor(answer, before + 1)) << xml.left(200).toStdString();
        return log.Last(answer);
    }

    static inline FixtureDir* sharedFixtures = nullptr;
    static inline WebMoviePlayer* sharedPlayer = nullptr;
    FixtureDir& fixtures = *sharedFixtures;
    WebMoviePlayer& player = *sharedPlayer;
    CommandLog log;
};

TEST_F(ProbeTest, CommandsSentBeforeTheChannelIsUpArriveFirstAndInOrder) {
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
TEST_F(ProbeTest, CallArgumentsArriveExactly) {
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
    for (const RoundTrip& c : table) {
        const QString echoed = Ask(Invoke("echo", c.escaped), "echo");
        const QJsonArray got = QJsonDocument::fromJson(echoed.toUtf8()).array();
        QStringList args;
        for (const auto& v : got)
            args << v.toString();
        EXPECT_EQ(args, c.expected) << c.label;
    }
}

TEST_F(ProbeTest, SingleQuotedFormReachesTheMovie) {
    EXPECT_EQ(
        Ask("<invoke name='send'  returntype='xml'><arguments><string>pong</string><string>x&amp;y</string>"
            "</arguments></invoke>",
            "pong"),
        "x&y");
}

TEST_F(ProbeTest, CallsThatCannotReachTheMovieThrow) {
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

TEST_F(ProbeTest, ThousandRapidCommandsArriveInOrder) {
    log.commands.clear();
    player.CallFunction(Invoke("burst", {"1000"}));
    ASSERT_TRUE(log.WaitFor("burst", 1000));
    ASSERT_EQ(log.commands.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(log.commands[i], Command("burst", QString::number(i))) << "at " << i;
}

TEST_F(ProbeTest, StopFreezesTimersAndPlayResumesThem) {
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

TEST_F(ProbeTest, HandlerFailuresGoToTheHookAndLaterCommandsStillArrive) {
    std::vector<std::string> failures;
    FailureHook::Hook previous = FailureHook::Set([&](std::exception_ptr e) {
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
    FailureHook::Set(previous);
    EXPECT_EQ(failures, std::vector<std::string>{"first"});
}

TEST_F(ProbeTest, MovieReachesFilesBesideItAndTheNetwork) {
    LoopbackHttp server([](const LoopbackHttp::Request& r) {
        return LoopbackHttp::Answer{200, "text/plain", "from the server " + r.path};
    });
    EXPECT_EQ(Ask(Invoke("side", {}), "side"), "beside the movie");
    EXPECT_EQ(Ask(Invoke("xhrText", {"probe-data.txt"}), "xhr"), "data beside the movie\n");
    EXPECT_EQ(Ask(Invoke("fetchText", {server.Base() + "hello?x=1"}), "fetched"),
              "from the server /hello?x=1");
    EXPECT_EQ(Ask(Invoke("xhrText", {server.Base() + "xhr"}), "xhr"), "from the server /xhr");
}

TEST_F(ProbeTest, MovieCannotReadAboveItsFolder) {
    fixtures.Write("secret.txt", "secret");
    EXPECT_EQ(Ask(Invoke("xhrText", {"%2e%2e/secret.txt"}), "xhr"), "failed");
    EXPECT_EQ(Ask(Invoke("xhrText", {"..%2fsecret.txt"}), "xhr"), "failed");
    EXPECT_EQ(Ask(Invoke("xhrText", {"nosuch.txt"}), "xhr"), "failed");
}

TEST_F(ProbeTest, UnloadingForgetsTheCallbacks) {
    player.SetMovie("");
    EXPECT_EQ(player.Movie(), "");
    EXPECT_FALSE(player.HasMovie());
    EXPECT_THROW(player.CallFunction(Invoke("echo", {})), MovieCallError);
}

} // namespace
