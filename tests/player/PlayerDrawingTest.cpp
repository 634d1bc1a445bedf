// What the SWF page does to the runtime's drawing, on a real page with the
// real runtime: the canvas renderer's plain matrices draw the same pixels as
// the engine's own; a still stage stops being drawn, on the canvas and on the
// WebGL path alike, while a stage that changes every frame is drawn every
// frame; and where the runtime draws with WebGL, filters are drawn. The same
// program runs once in software drawing and, with ORVANE_TEST_GL=1 and the
// system's software GL, on the GL path (X11 and Wayland).
#include "MovieTestSupport.h"
#include "player/WebMoviePlayer.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <set>

using namespace movietest;

namespace {

const QSize StageSize(320, 240);

bool GlExpected() {
    return qEnvironmentVariable("ORVANE_TEST_GL") == u"1";
}

// Counts the calls that reach the engine's canvas and WebGL drawing, put in
// before the page's own scripts wrap them: what it sees is what is drawn.
// A turn of the page with at least one such call is a frame drawn.
const char DrawCounter[] = R"JS(
(function () {
  var counts = { frames: 0, calls: 0 }, inTurn = false;
  function drawn() {
    counts.calls++;
    if (inTurn) return;
    inTurn = true;
    counts.frames++;
    queueMicrotask(function () { inTurn = false; });
  }
  var classes = {
    CanvasRenderingContext2D: ['fill', 'fillRect', 'stroke', 'drawImage', 'clearRect', 'putImageData'],
    WebGL2RenderingContext: ['drawArrays', 'drawElements', 'drawArraysInstanced', 'drawElementsInstanced',
                             'drawRangeElements', 'clear', 'clearBufferfv', 'blitFramebuffer'],
    WebGLRenderingContext: ['drawArrays', 'drawElements', 'clear']
  };
  Object.keys(classes).forEach(function (name) {
    var C = window[name];
    if (!C) return;
    classes[name].forEach(function (m) {
      var original = C.prototype[m];
      if (!original) return;
      C.prototype[m] = function () { drawn(); return original.apply(this, arguments); };
    });
  });
  window.orvaneTestDrawn = counts;
})();
)JS";

// Keeps the page's plain matrices out: the engine's own class stays.
const char KeepEngineMatrices[] = R"JS(
Object.defineProperty(window, 'DOMMatrix', { value: window.DOMMatrix, writable: false, configurable: false });
)JS";

void AddEarlyScript(WebMoviePlayer& player, const QString& name, const char* source) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(QString::fromUtf8(source));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    player.View()->page()->scripts().insert(script);
}

QVariant RunInPage(WebMoviePlayer& player, const QString& js) {
    QVariant out;
    bool done = false;
    player.View()->page()->runJavaScript(js, QWebEngineScript::MainWorld, [&](const QVariant& v) {
        out = v;
        done = true;
    });
    (void)testsupport::WaitForEvents([&] { return done; }, WaitMs);
    return out;
}

// The drawing fixture, shown in a control of its stage's size.
struct DrawingMovie {
    FixtureDir fixtures;
    WebMoviePlayer player;
    CommandLog log;

    explicit DrawingMovie(const char* early = nullptr) {
        AddEarlyScript(player, QStringLiteral("draw-counter"), DrawCounter);
        if (early)
            AddEarlyScript(player, QStringLiteral("early"), early);
        log.Attach(player);
        player.resize(StageSize);
        player.show();
        const QString movie = fixtures.dir + QStringLiteral("/movie.dll");
        QFile::copy(BuiltMoviePath(QStringLiteral("drawing.swf")), movie);
        player.SetMovie(movie);
    }
    bool Ready() { return log.WaitFor("ready"); }
    // "2d", "webgl" or "none": what the runtime draws its stage with.
    QString Renderer() {
        return RunInPage(player,
                         QStringLiteral(
                             "(function () {"
                             "  var c = document.getElementById('movie').shadowRoot.querySelector('canvas');"
                             "  if (!c) return 'none';"
                             "  return c.getContext('2d') ? '2d' : 'webgl';"
                             "})()"))
            .toString();
    }
    int DrawnFrames() { return RunInPage(player, QStringLiteral("window.orvaneTestDrawn.frames")).toInt(); }
    int MovieState() {
        const int before = log.Count("state");
        player.CallFunction(Invoke("state", {}));
        if (!log.WaitFor("state", before + 1))
            return -1;
        return log.Last("state").toInt();
    }
    // The canvas's pixels, read in the page, as width, height and the bytes.
    QVariantList CanvasPixels() {
        return RunInPage(player,
                         QStringLiteral(
                             "(function () {"
                             "  var c = document.getElementById('movie').shadowRoot.querySelector('canvas');"
                             "  var d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
                             "  var s = '';"
                             "  for (var i = 0; i < d.length; i += 8192)"
                             "    s += String.fromCharCode.apply(null, d.subarray(i, i + 8192));"
                             "  return [c.width, c.height, btoa(s)];"
                             "})()"))
            .toList();
    }
    // The state's picture, once two reads a moment apart agree.
    QByteArray Show(int state) {
        const int before = log.Count("shown");
        player.CallFunction(Invoke("show", {QString::number(state)}));
        if (!log.WaitFor("shown", before + 1))
            return {};
        QByteArray last;
        QByteArray now;
        (void)testsupport::WaitForEvents(
            [&] {
                QTest::qWait(300);
                const QVariantList px = CanvasPixels();
                if (px.size() != 3 || px[0].toInt() != StageSize.width() ||
                    px[1].toInt() != StageSize.height())
                    return false;
                last = now;
                now = QByteArray::fromBase64(px[2].toString().toLatin1());
                return !now.isEmpty() && now == last;
            },
            WaitMs);
        return now == last ? now : QByteArray();
    }
};

int Colours(const QByteArray& rgba) {
    std::set<quint32> seen;
    for (int i = 0; i + 3 < rgba.size(); i += 4)
        seen.insert(quint32(quint8(rgba[i])) << 16 | quint32(quint8(rgba[i + 1])) << 8 | quint8(rgba[i + 2]));
    return int(seen.size());
}

// The runtime's canvas drawing with the page's plain matrices and with the
// engine's own: every pixel of every state the same.
TEST(CanvasMatrices, TheSamePixelsAsTheEnginesOwnMatrices) {
    if (GlExpected())
        GTEST_SKIP() << "the canvas renderer runs where the engine offers no WebGL";
    DrawingMovie plain;
    DrawingMovie engines(KeepEngineMatrices);
    ASSERT_TRUE(plain.Ready());
    ASSERT_TRUE(engines.Ready());
    ASSERT_EQ(plain.Renderer(), "2d");
    ASSERT_EQ(engines.Renderer(), "2d");
    const QString native =
        QStringLiteral("Function.prototype.toString.call(DOMMatrix).indexOf('[native code]') >= 0");
    EXPECT_FALSE(RunInPage(plain.player, native).toBool()) << "the page's matrices are not in use";
    EXPECT_TRUE(RunInPage(engines.player, native).toBool()) << "the engine's matrices were not kept";
    for (int state : {0, 1, 4, 13, 29}) {
        const QByteArray a = plain.Show(state);
        const QByteArray b = engines.Show(state);
        ASSERT_EQ(a.size(), StageSize.width() * StageSize.height() * 4) << "state " << state;
        ASSERT_EQ(b.size(), a.size()) << "state " << state;
        EXPECT_GT(Colours(a), 200) << "state " << state << ": the picture is too plain to prove anything";
        int first = -1, differ = 0;
        for (int i = 0; i < a.size(); i += 4) {
            if (a.mid(i, 4) != b.mid(i, 4)) {
                differ++;
                if (first < 0)
                    first = i / 4;
            }
        }
        EXPECT_EQ(differ, 0) << "state " << state << ": first differing pixel at "
                             << first % StageSize.width() << "," << first / StageSize.width();
    }
    QImage(reinterpret_cast<const uchar*>(plain.Show(4).constData()), StageSize.width(), StageSize.height(),
           QImage::Format_RGBA8888)
        .save(QStringLiteral("/tmp/orvane-drawing-canvas.png"));
}

// A stage that stays the same is not drawn again; one that changes every
// frame is drawn every frame the movie runs.
TEST(StillStage, StopsBeingDrawnWhileAChangingOneIsDrawnEveryFrame) {
    DrawingMovie movie;
    ASSERT_TRUE(movie.Ready());
    ASSERT_EQ(movie.Renderer(), GlExpected() ? "webgl" : "2d");
    QTest::qWait(1500); // the start and its first frames behind it
    const int still0 = movie.DrawnFrames();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(3000);
    const int still1 = movie.DrawnFrames();
    const double seconds = double(clock.elapsed()) / 1000;
    EXPECT_LE(still1 - still0, 1) << "frames drawn in " << seconds << " s of a still stage";

    movie.player.CallFunction(Invoke("animate", {}));
    QTest::qWait(500);
    const int state0 = movie.MovieState();
    const int drawn0 = movie.DrawnFrames();
    QTest::qWait(3000);
    const int state1 = movie.MovieState();
    const int drawn1 = movie.DrawnFrames();
    ASSERT_GT(state0, 0);
    const int ran = state1 - state0;
    EXPECT_GT(ran, 30) << "the movie's frames did not run while it animated";
    // Each frame the movie ran has a picture of its own. The runtime draws
    // once a turn, and a turn that comes late on a loaded machine runs two
    // frames: a quarter of them may go undrawn so, and a frame each side of the reads.
    EXPECT_GE(drawn1 - drawn0, ran * 3 / 4 - 1) << ran << " frames ran, each with a new picture";
    EXPECT_LE(drawn1 - drawn0, ran + 2) << ran << " frames ran";
}

// Filters are drawn where the runtime draws with WebGL: the glow shows
// around the square, on the screen.
TEST(GlPath, FiltersAreDrawn) {
    if (!GlExpected())
        GTEST_SKIP() << "the canvas renderer draws no filters";
    DrawingMovie movie;
    ASSERT_TRUE(movie.Ready());
    ASSERT_EQ(movie.Renderer(), "webgl");
    // The square lies at 250,60, 40 on a side; its glow is green.
    const QPoint glow(244, 80), square(270, 80), far(310, 230);
    QImage shot;
    const bool shown = testsupport::WaitForEvents(
        [&] {
            shot = movie.player.grab().toImage();
            const QColor g = shot.pixelColor(glow), s = shot.pixelColor(square);
            return s.red() > 200 && s.green() > 200 && g.green() > 120 && g.green() > g.red() + 60;
        },
        WaitMs);
    shot.save(QStringLiteral("/tmp/orvane-drawing-gl.png"));
    const QColor g = shot.pixelColor(glow);
    EXPECT_TRUE(shown) << "glow pixel " << g.red() << "," << g.green() << "," << g.blue();
    const QColor bg = shot.pixelColor(far);
    EXPECT_LT(bg.green(), 80) << "the glow reaches too far: the stage's background is not green";
}

} // namespace
