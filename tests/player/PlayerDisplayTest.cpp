// What the movie player shows, with the real web engine under a private X server.
#include "MovieTestSupport.h"
#include "tests/support/EventWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace movietest;

namespace {

bool AllPixels(const QImage& image, QRgb colour) {
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            if (image.pixel(x, y) != colour)
                return false;
    return true;
}

struct MissingCase {
    const char* label;
    std::function<QString(FixtureDir&)> path;
};

class MissingMovie : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingMovie, ShowsNothingAndSendsNothing) {
    FixtureDir fixtures;
    WebMoviePlayer player;
    CommandLog log;
    log.Attach(player);
    player.resize(300, 200);
    player.show();
    const QString path = GetParam().path(fixtures);
    player.SetMovie(path);
    player.Play();
    EXPECT_EQ(player.Movie(), path);
    EXPECT_FALSE(player.HasMovie());
    EXPECT_FALSE(player.View()->isVisible());
    QTest::qWait(1000);
    EXPECT_TRUE(log.commands.empty());
    EXPECT_TRUE(AllPixels(player.grab().toImage(), qRgb(0, 0, 0)))
        << "the empty control should be plain black";
    EXPECT_THROW(player.CallFunction(Invoke("echo", {})), MovieCallError);
    player.Stop();
    player.Play();
}

INSTANTIATE_TEST_SUITE_P(
    Table, MissingMovie,
    ::testing::Values(MissingCase{"missing", [](FixtureDir& f) { return f.dir + "/login.dll"; }},
                      MissingCase{"a folder", [](FixtureDir& f) { return f.dir; }},
                      MissingCase{"empty path", [](FixtureDir&) { return QString(); }},
                      MissingCase{"unreadable",
                                  [](FixtureDir& f) {
                                      QString p = f.Write("locked.dll", "<p>x</p>");
                                      QFile::setPermissions(p, QFileDevice::Permissions());
                                      // root reads it anyway; then it is simply a movie
                                      return QFile(p).open(QIODevice::ReadOnly) ? f.dir + "/none" : p;
                                  }}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(PlayerGarbage, BinaryMovieNeverSendsAnything) {
    FixtureDir fixtures;
    WebMoviePlayer player;
    CommandLog log;
    log.Attach(player);
    player.resize(300, 200);
    player.show();
    bool loaded = false;
    QObject::connect(&player, &WebMoviePlayer::movieLoaded, [&] { loaded = true; });
    player.SetMovie(fixtures.Add("garbage.dll"));
    EXPECT_TRUE(testsupport::WaitForEvents([&] { return loaded; }, WaitMs));
    QTest::qWait(300);
    EXPECT_TRUE(log.commands.empty());
}

struct StageCase {
    const char* fixture;
    QSize control;
    QRect view; // where the movie shows inside the control
};

class StageLayout : public ::testing::TestWithParam<StageCase> {};

TEST_P(StageLayout, MovieShowsWholeAndCentred) {
    const StageCase& c = GetParam();
    FixtureDir fixtures;
    WebMoviePlayer player;
    CommandLog log;
    log.Attach(player);
    player.resize(c.control);
    player.show();
    player.SetMovie(fixtures.Add(c.fixture, "movie.dll"));
    ASSERT_TRUE(log.WaitFor("ready"));
    EXPECT_EQ(player.View()->geometry(), c.view);
    // Give the compositor a moment to put the page on screen.
    QImage shot;
    const QRgb red = qRgb(255, 0, 0);
    const QPoint inside = c.view.center();
    (void)testsupport::WaitForEvents(
        [&] {
            shot = player.grab().toImage();
            return shot.pixel(inside) == red;
        },
        WaitMs);
    shot.save(QStringLiteral("/tmp/orvane-stage-%1x%2.png").arg(c.control.width()).arg(c.control.height()));
    EXPECT_EQ(shot.pixel(inside), red);
    EXPECT_EQ(shot.pixel(c.view.left() + 2, c.view.top() + 2), red)
        << "the top left corner of the stage must show";
    EXPECT_EQ(shot.pixel(c.view.right() - 2, c.view.bottom() - 2), red)
        << "the bottom right corner must show";
    if (c.view.top() > 2) {
        EXPECT_EQ(shot.pixel(inside.x(), c.view.top() - 3), qRgb(0, 0, 0));
    }
    if (c.view.left() > 2) {
        EXPECT_EQ(shot.pixel(c.view.left() - 3, inside.y()), qRgb(0, 0, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StageLayout,
                         ::testing::Values(StageCase{"stage.html", QSize(600, 600), QRect(0, 150, 600, 300)},
                                           StageCase{"stage.html", QSize(200, 400), QRect(0, 150, 200, 100)},
                                           StageCase{"stage.html", QSize(500, 100), QRect(150, 0, 200, 100)}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(StageLayoutNoTag, PageFillsTheControl) {
    FixtureDir fixtures;
    fixtures.Add("probe-side.js");
    WebMoviePlayer player;
    CommandLog log;
    log.Attach(player);
    player.resize(333, 222);
    player.show();
    player.SetMovie(fixtures.Add("probe.html", "movie.dll"));
    ASSERT_TRUE(log.WaitFor("ready"));
    EXPECT_FALSE(player.Stage().isValid());
    EXPECT_EQ(player.View()->geometry(), QRect(0, 0, 333, 222));
}

// With no GPU, everything is drawn in software; the system's GL driver must not
// be loaded for nothing (it is also unloaded at exit with memory of its own
// still held, which the leak checker reports).
TEST(PlayerProcess, SoftwareDrawingLoadsNoGlDriver) {
    if (!QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty())
        GTEST_SKIP() << "this machine has a GPU render node";
    if (qEnvironmentVariable("ORVANE_TEST_GL") == u"1")
        GTEST_SKIP() << "the GL path was asked for";
    FixtureDir fixtures;
    fixtures.Add("probe-side.js");
    WebMoviePlayer player;
    CommandLog log;
    log.Attach(player);
    player.resize(333, 222);
    player.show();
    player.SetMovie(fixtures.Add("probe.html", "movie.dll"));
    ASSERT_TRUE(log.WaitFor("ready"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&player));
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_FALSE(mapped.contains("_dri.so")) << "a DRI driver is loaded";
    EXPECT_FALSE(mapped.contains("libGLX_mesa")) << "the GLX driver is loaded";
}

bool Near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8 &&
           std::abs(qBlue(a) - qBlue(b)) <= 8;
}

// The ActionScript 3 probe: a red 200x100 stage on a blue background, whose
// code asks for no scaling, aligned top left. The player shows it whole and
// centred all the same, the bars in the movie's blue.
TEST_P(StageLayout, SwfMovieShowsWholeAndCentredWithBarsInItsColour) {
    const StageCase& c = GetParam();
    FixtureDir fixtures;
    WebMoviePlayer player;
    CommandLog log;
    log.Attach(player);
    player.resize(c.control);
    player.show();
    player.SetMovie(fixtures.AddProbe(ProbeKind::As3, "movie.dll"));
    ASSERT_TRUE(log.WaitFor("ready"));
    EXPECT_TRUE(player.IsSwf());
    EXPECT_EQ(player.Stage(), QSize(200, 100));
    EXPECT_EQ(player.View()->geometry(), QRect(QPoint(0, 0), c.control));
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0x20, 0x40, 0x80);
    const QPoint inside = c.view.center();
    QImage shot;
    (void)testsupport::WaitForEvents(
        [&] {
            shot = player.grab().toImage();
            return Near(shot.pixel(inside), red) &&
                   Near(shot.pixel(c.view.left() + 3, c.view.top() + 3), red);
        },
        WaitMs);
    shot.save(
        QStringLiteral("/tmp/orvane-swf-stage-%1x%2.png").arg(c.control.width()).arg(c.control.height()));
    EXPECT_TRUE(Near(shot.pixel(inside), red));
    EXPECT_TRUE(Near(shot.pixel(c.view.left() + 3, c.view.top() + 3), red)) << "the top left of the stage";
    EXPECT_TRUE(Near(shot.pixel(c.view.right() - 3, c.view.bottom() - 3), red)) << "the bottom right";
    if (c.view.top() > 4) {
        EXPECT_TRUE(Near(shot.pixel(inside.x(), c.view.top() - 4), blue)) << "the bar above";
        EXPECT_TRUE(Near(shot.pixel(inside.x(), c.view.bottom() + 4), blue)) << "the bar below";
    }
    if (c.view.left() > 4) {
        EXPECT_TRUE(Near(shot.pixel(c.view.left() - 4, inside.y()), blue)) << "the bar on the left";
        EXPECT_TRUE(Near(shot.pixel(c.view.right() + 4, inside.y()), blue)) << "the bar on the right";
    }
}

// The SWF probe (30 frames a second, a 10 ms timer) shown and playing.
class SwfAnimation : public ::testing::Test {
  protected:
    void SetUp() override {
        log.Attach(player);
        player.resize(QSize(400, 200));
        player.show();
        player.SetMovie(fixtures.AddProbe(ProbeKind::As3, "movie.dll"));
        ASSERT_TRUE(log.WaitFor("ready"));
    }
    FixtureDir fixtures;
    WebMoviePlayer player;
    CommandLog log;
};

// The page keeps a still movie from costing frames; a movie that animates
// must still be drawn at its own rate. The probe paints its frame's number
// into the stage's green, read off the screen twice.
TEST_F(SwfAnimation, EveryFrameReachesTheScreenAtTheMovieRate) {
    player.CallFunction(Invoke("animate", {}));
    const QPoint inside(200, 100);
    auto frameShown = [&](int& frame) {
        const QRgb pixel = player.grab().toImage().pixel(inside);
        frame = qGreen(pixel);
        return qRed(pixel) == 255 && qBlue(pixel) == 0 && frame > 0;
    };
    int first = 0, last = 0;
    ASSERT_TRUE(testsupport::WaitForEvents([&] { return frameShown(first); }, WaitMs))
        << "the movie never animated";
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(3000);
    ASSERT_TRUE(frameShown(last));
    const double seconds = double(clock.elapsed()) / 1000;
    const double rate = ((last - first + 256) % 256) / seconds;
    EXPECT_GT(rate, 20) << "frames drawn a second; the movie asks for 30";
    EXPECT_LT(rate, 36) << "frames drawn a second; the movie asks for 30";
}

// No renderer is forced: the runtime takes a GPU renderer where the engine
// offers WebGL, the canvas renderer where it does not (this machine, headless),
// and draws either way. Its notice about software drawing never shows.
TEST_F(SwfAnimation, TheRuntimeTakesCanvasOnlyWhereNoWebGlRunsAndDraws) {
    const QString probe =
        QStringLiteral("(function () {"
                       "  var test = document.createElement('canvas');"
                       "  var webgl = !!(test.getContext('webgl2') || test.getContext('webgl'));"
                       "  var root = document.getElementById('movie').shadowRoot;"
                       "  var drawn = root.querySelector('canvas');"
                       "  var renderer = !drawn ? 'none' : drawn.getContext('2d') ? 'canvas' : 'gpu';"
                       "  var notice = root.getElementById('hardware-acceleration-modal');"
                       "  if (notice) notice.classList.remove('hidden');"
                       "  var shown = notice ? getComputedStyle(notice).display !== 'none' : false;"
                       "  return [webgl, renderer, shown, !!notice];"
                       "})()");
    QVariantList answer;
    player.View()->page()->runJavaScript(probe, QWebEngineScript::MainWorld,
                                         [&](const QVariant& v) { answer = v.toList(); });
    ASSERT_TRUE(testsupport::WaitForEvents([&] { return answer.size() == 4; }, WaitMs));
    ASSERT_TRUE(answer[3].toBool()) << "the runtime has no such notice any more";
    const bool webgl = answer[0].toBool();
    EXPECT_EQ(answer[1].toString(), webgl ? "gpu" : "canvas") << "WebGL offered: " << webgl;
    EXPECT_FALSE(answer[2].toBool()) << "the runtime's notice shows over the movie";

    player.CallFunction(Invoke("animate", {}));
    const QPoint inside(200, 100);
    int first = -1;
    ASSERT_TRUE(testsupport::WaitForEvents(
        [&] {
            const QRgb pixel = player.grab().toImage().pixel(inside);
            if (qRed(pixel) != 255 || qBlue(pixel) != 0)
                return false;
            if (first < 0)
                first = qGreen(pixel);
            return qGreen(pixel) != first;
        },
        WaitMs))
        << "the movie's frames were not drawn";
}

// A still stage is drawn less often, but the movie's frames and timers keep
// their own clock: read over seconds in which nothing on the stage changes.
TEST_F(SwfAnimation, AStillMovieKeepsItsFrameRateAndTimers) {
    auto read = [&](int& frames, int& ticks) {
        const int before = log.Count("frames");
        player.CallFunction(Invoke("frames", {}));
        if (!log.WaitFor("frames", before + 1))
            return false;
        const QStringList parts = log.Last("frames").split(' ');
        frames = parts.value(0).toInt();
        ticks = parts.value(1).toInt();
        return parts.size() == 2;
    };
    int frames0 = 0, ticks0 = 0, frames1 = 0, ticks1 = 0;
    QTest::qWait(1000); // the start's busy moments behind it
    ASSERT_TRUE(read(frames0, ticks0));
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(4000);
    ASSERT_TRUE(read(frames1, ticks1));
    const double seconds = double(clock.elapsed()) / 1000;
    const double frameRate = (frames1 - frames0) / seconds;
    EXPECT_GT(frameRate, 24) << "frames run a second; the movie asks for 30";
    EXPECT_LT(frameRate, 33) << "frames run a second; the movie asks for 30";
    // The 10 ms timer keeps its count: the runtime fires it as often as when
    // the page calls it at every display frame (97-101 a second here, also on
    // a loaded machine); turns too long for it lose a fifth (80).
    EXPECT_GT((ticks1 - ticks0) / seconds, 85) << "timer events a second; the timer asks for 100";
}

struct BrokenSwfCase {
    const char* label;
    std::function<QByteArray()> movie;
};

QByteArray ProbeBytes(swf::Form form) {
    return swf::ProbeMovie(form);
}

class BrokenSwfMovie : public ::testing::TestWithParam<BrokenSwfCase> {};

// A broken SWF movie shows nothing and sends nothing, like a missing one; the
// control takes the next movie as if nothing had happened.
TEST_P(BrokenSwfMovie, ShowsNothingAndSendsNothing) {
    FixtureDir fixtures;
    WebMoviePlayer player;
    CommandLog log;
    log.Attach(player);
    player.resize(300, 200);
    player.show();
    const QString path = fixtures.Write("movie/broken.dll", GetParam().movie());
    player.SetMovie(path);
    player.Play();
    EXPECT_EQ(player.Movie(), path);
    QTest::qWait(3000);
    EXPECT_TRUE(log.commands.empty()) << GetParam().label;
    // A loaded machine can leave the view without its first frame for a while
    // (its grab is then not the page's black): what counts is that the view
    // settles on black, where an error screen would stay.
    EXPECT_TRUE(
        testsupport::WaitForEvents([&] { return AllPixels(player.grab().toImage(), qRgb(0, 0, 0)); }, 15000))
        << GetParam().label;
    EXPECT_TRUE(log.commands.empty()) << GetParam().label;
    EXPECT_THROW(player.CallFunction(Invoke("send", {"x", "y"})), MovieCallError);
    player.SetMovie(fixtures.AddProbe(ProbeKind::As2, "good.dll"));
    EXPECT_TRUE(log.WaitFor("ready")) << "the control must stay usable";
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenSwfMovie,
    ::testing::Values(BrokenSwfCase{"truncated", [] { return ProbeBytes(swf::Form::Plain).chopped(20); }},
                      BrokenSwfCase{"truncated zlib", [] { return ProbeBytes(swf::Form::Zlib).chopped(20); }},
                      BrokenSwfCase{"broken body",
                                    [] {
                                        QByteArray m = ProbeBytes(swf::Form::Zlib);
                                        for (qsizetype i = 12; i < m.size(); i += 3)
                                            m[i] = char(~m[i]);
                                        return m;
                                    }},
                      BrokenSwfCase{"unknown version",
                                    [] {
                                        QByteArray m = ProbeBytes(swf::Form::Plain);
                                        m[3] = char(99);
                                        return m;
                                    }},
                      // Passes every check, then breaks in the runtime: the script is noise.
                      BrokenSwfCase{"noise for a script",
                                    [] {
                                        QByteArray noise;
                                        for (int i = 0; i < 400; ++i)
                                            noise += char((i * 73 + 11) & 0xff);
                                        return swf::Movie(8, 200, 100, qRgb(0, 0, 0), noise,
                                                          swf::Form::Plain);
                                    }}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(PlayerView, RightButtonOpensNoContextMenu) {
    WebMoviePlayer player;
    EXPECT_EQ(player.View()->contextMenuPolicy(), Qt::NoContextMenu);
}

} // namespace
