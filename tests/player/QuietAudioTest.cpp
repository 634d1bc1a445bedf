// The SWF page's quiet audio (player/swf/quiet-audio.js) in a real page of the
// web engine under a private X server, without the runtime: a page plays
// buffers one after another as the runtime does, silent for a while and then
// with sound. The engine keeps a copy of every buffer a node is given, and a
// node of a suspended context lets go of it only once the context runs again,
// so the samples of a quiet movie's silent buffers must never reach the
// engine: an hour of a still table kept them all (a renderer growing by
// megabytes a minute).
#include "MovieTestSupport.h"
#include "tests/support/EventWait.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

// Counts the engine's nodes and the buffers they are given, before the page's script
// wraps the audio context; the page's pace is a stand-in (pace.js).
constexpr char Prelude[] = R"(
var nativeBuffers = 0, nativeNodes = 0;
(function () {
  var make = BaseAudioContext.prototype.createBufferSource;
  BaseAudioContext.prototype.createBufferSource = function () { nativeNodes++; return make.apply(this, arguments); };
  var d = Object.getOwnPropertyDescriptor(AudioBufferSourceNode.prototype, 'buffer');
  Object.defineProperty(AudioBufferSourceNode.prototype, 'buffer', {
    configurable: true, get: d.get,
    set: function (b) { if (b) nativeBuffers++; d.set.call(this, b); }
  });
})();
const OrvanePace = { wake: function () {}, drawn: function () {}, frameRate: function () {}, prepareAudio: function () {} };
)";

// Buffers played one at a time, each started once the one before ended, as
// the runtime chains them: silence for longer than the page waits before it
// goes quiet, then a run of silent buffers, then one with sound.
constexpr char Driver[] = R"(
var outcome = null;
(async function () {
  try {
    var ctx = new AudioContext();
    var rate = ctx.sampleRate;
    var buffer = function (sound, ms) {
      var b = ctx.createBuffer(2, Math.round(rate * ms / 1000), rate);
      if (sound) b.getChannelData(0).fill(0.25);
      return b;
    };
    var play = function (b) {
      return new Promise(function (done) {
        var n = ctx.createBufferSource();
        n.buffer = b;
        n.onended = function () { done(n.buffer === b); };
        n.connect(ctx.destination);
        n.start(0);
      });
    };
    var since = performance.now();
    while (performance.now() - since < 2500) await play(buffer(false, 100));
    var given = nativeBuffers, made = nativeNodes, ended = 0, kept = 0;
    for (var i = 0; i < 40; i++) {
      if (await play(buffer(false, 25))) kept++;
      ended++;
    }
    var silentGiven = nativeBuffers - given, silentMade = nativeNodes - made;
    given = nativeBuffers;
    var soundKept = await play(buffer(true, 50));
    outcome = { ended: ended, kept: kept, silentGiven: silentGiven, silentMade: silentMade, soundGiven: nativeBuffers - given,
                soundKept: soundKept, state: ctx.state };
  } catch (e) {
    outcome = { error: String(e) };
  }
})();
)";

QByteArray PageScript() {
    QFile f(QStringLiteral(":/orvane/player/swf/quiet-audio.js"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(QuietAudioTest, SilentBuffersOfAQuietMovieNeverReachTheEngine) {
    const QByteArray script = PageScript();
    ASSERT_FALSE(script.isEmpty());
    // What the page answers outlives the page, which answers a question still
    // open as it goes.
    QJsonObject outcome;
    bool asked = false;
    movietest::FixtureDir fixtures;
    WebMoviePlayer player;
    player.resize(200, 100);
    player.show();
    player.SetMovie(fixtures.Write(QStringLiteral("movie/movie.dll"),
                                   "<!DOCTYPE html><html><body><script>" + QByteArray(Prelude) +
                                       "</script><script>" + script + "</script><script>" + Driver +
                                       "</script></body></html>"));
    player.Play();
    QWebEnginePage* page = player.View()->page();

    ASSERT_TRUE(testsupport::WaitForEvents(
        [&] {
            if (!asked) {
                asked = true;
                page->runJavaScript(QStringLiteral("outcome && JSON.stringify(outcome)"),
                                    [&](const QVariant& v) {
                                        outcome = QJsonDocument::fromJson(v.toString().toUtf8()).object();
                                        asked = false;
                                    });
            }
            return !outcome.isEmpty();
        },
        30000))
        << "the page's buffers stopped ending";
    ASSERT_FALSE(outcome.contains(QStringLiteral("error")))
        << outcome.value(QStringLiteral("error")).toString().toStdString();
    // Every silent buffer ended for the runtime and kept its buffer as the
    // runtime sees it; the engine made no node for any, nor got their samples.
    EXPECT_EQ(outcome.value(QStringLiteral("ended")).toInt(), 40);
    EXPECT_EQ(outcome.value(QStringLiteral("kept")).toInt(), 40);
    EXPECT_EQ(outcome.value(QStringLiteral("silentMade")).toInt(), 0);
    EXPECT_EQ(outcome.value(QStringLiteral("silentGiven")).toInt(), 0);
    // Sound still plays on the engine's context, which runs again.
    EXPECT_EQ(outcome.value(QStringLiteral("soundGiven")).toInt(), 1);
    EXPECT_TRUE(outcome.value(QStringLiteral("soundKept")).toBool());
    EXPECT_EQ(outcome.value(QStringLiteral("state")).toString(), QStringLiteral("running"));
}

} // namespace
