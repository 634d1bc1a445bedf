// The game window's video panel on the screen itself, as a player sees it,
// on whichever platform and scale the test runs under (X11 under Xvfb,
// Wayland under a headless weston; scale 1, 1.5 or 2): the channel's picture
// fills the panel, the movie shows around it, both in their places, in the
// default and the large panel; a stop takes the picture away and a start
// brings it back; a switch shows the new channel; a picture that stays
// without a new one is marked as not live until the next, and so are
// pictures that keep coming more than a second behind the table, until they
// are live again, while steady play, jitter and loss are never marked.
#include "GameWindowSupport.h"
#include "ShakyRelay.h"
#include "tests/support/EventWait.h"

#include "contracts/HikPlayMpeg4.h"
#include "display/VideoSurface.h"
#include "game/TVideoPanel.h"
#include "tools/video-server/ChannelLook.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace gamewin;

namespace {

bool OnWayland() {
    return QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}

// The whole screen in device pixels. A Wayland client cannot read the
// screen: the compositor takes the picture (weston runs with --debug).
QImage ScreenShot(const TFrmMain& window) {
    if (!OnWayland())
        return window.screen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    QTemporaryDir dir;
    QProcess shooter;
    shooter.setWorkingDirectory(dir.path());
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    // The compositor answers from its own loop; keep ours turning meanwhile.
    if (!testsupport::WaitForEvents([&] { return shooter.state() == QProcess::NotRunning; }, 10000))
        return {};
    const QStringList shots = QDir(dir.path()).entryList({QStringLiteral("*.png")});
    return shots.isEmpty() ? QImage()
                           : QImage(dir.filePath(shots.first())).convertToFormat(QImage::Format_RGB32);
}

bool Near(QRgb c, videoserver::Rgb want, int tolerance = 40) {
    return std::abs(qRed(c) - want.r) <= tolerance && std::abs(qGreen(c) - want.g) <= tolerance &&
           std::abs(qBlue(c) - want.b) <= tolerance;
}

bool IsMovieGreen(QRgb c) {
    return qRed(c) < 40 && qGreen(c) > 70 && qGreen(c) < 120 && qBlue(c) < 70;
}

// The bounding box of the pixels that pass `match`.
template <typename F> QRect BoxOf(const QImage& image, F&& match) {
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (match(line[x])) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

QRect Scaled(const QRect& r, qreal ratio) {
    return QRect(qRound(r.x() * ratio), qRound(r.y() * ratio), qRound(r.width() * ratio),
                 qRound(r.height() * ratio));
}

// Within a couple of device pixels: rounding at fractional scales.
bool Close(const QRect& seen, const QRect& want) {
    return std::abs(seen.left() - want.left()) <= 2 && std::abs(seen.top() - want.top()) <= 2 &&
           std::abs(seen.right() - want.right()) <= 2 && std::abs(seen.bottom() - want.bottom()) <= 2;
}

std::string Text(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

class PanelOnScreen : public ::testing::Test {
  protected:
    // What the server sends beyond its defaults.
    virtual QStringList StreamForm() const { return {}; }

    void SetUp() override {
        video = std::make_unique<ServerProcess>(QStringLiteral("orvane-video-server"),
                                                QStringList{QStringLiteral("--listen"),
                                                            QStringLiteral("127.0.0.1"),
                                                            QStringLiteral("--port"), QStringLiteral("0")} +
                                                    StreamForm());
        const int port = video->WaitListening(QStringLiteral("listening on"));
        ASSERT_GT(port, 0);
        // The client reaches the server through a link the test can shake.
        relay = std::make_unique<displaytest::ShakyRelay>(static_cast<uint16_t>(port));
        ASSERT_GT(relay->Port(), 0);
        folder = std::make_unique<ProgramFolder>(QStringLiteral("recorder.html"));
        ASSERT_TRUE(folder->WriteSettings(QStringLiteral("http://127.0.0.1:7/"),
                                          QStringLiteral("0;127.0.0.1;127.0.0.1;127.0.0.1")));
        GameWindowSetup setup{folder->Path()};
        setup.receiver.port = relay->Port();
        session = std::make_unique<GameSession>(setup);
        ASSERT_TRUE(session->ShowAndWaitReady());
        ratio = session->main->devicePixelRatioF();
    }

    display::VideoSurface& Surface() { return *session->main->PnlVideo1->Surface(); }

    // Waits until `count` more pictures of the stream reached the screen.
    bool WaitForPictures(int count) {
        const uint64_t from = Surface().PicturesShown();
        return testsupport::WaitForEvents(
            [&] { return Surface().PicturesShown() >= from + static_cast<uint64_t>(count); }, WaitMs);
    }

    // Where pictures stopped, when a wait for them fails: in the library
    // (decoded, drawn into the surface's buffers) or in the window (shown,
    // exposed, visible).
    std::string PictureState() {
        HikPlayStatistics stats{};
        Hik_PlayM4_GetStatistics(0, &stats);
        const display::VideoSurface& surface = Surface();
        return "decoded " + std::to_string(stats.framesDecoded) + ", drawn " +
               std::to_string(stats.framesDrawn) + ", shown " + std::to_string(surface.PicturesShown()) +
               ", surface exposed " + std::to_string(surface.isExposed()) + ", visible " +
               std::to_string(surface.isVisible()) + ", panel visible " +
               std::to_string(session->main->PnlVideo1->isVisible());
    }

    // The game window on the screen: the movie's colour reaches its edges
    // (the movie fills the window), the panel lies within it.
    QImage Shot(QRect* windowBox) {
        // What was painted last must have reached the screen.
        QTest::qWait(300);
        QImage shot = ScreenShot(*session->main);
        *windowBox = BoxOf(shot, IsMovieGreen);
        return shot;
    }

    void ExpectChannelInPanel(int channel, const char* when) {
        SCOPED_TRACE(when);
        QRect windowBox;
        const QImage shot = Shot(&windowBox);
        ASSERT_FALSE(shot.isNull()) << "no screenshot";
        const videoserver::Rgb colour = videoserver::ChannelColour(channel);
        const QRect panelBox = BoxOf(shot, [&](QRgb c) { return Near(c, colour); });
        const QRect panel = session->main->PnlVideo1->geometry();
        const QRect want = Scaled(panel, ratio).translated(windowBox.topLeft());
        EXPECT_EQ(Scaled(QRect(QPoint(), session->main->size()), ratio).size(), windowBox.size())
            << "the movie fills the window: " << Text(windowBox);
        EXPECT_TRUE(Close(panelBox, want))
            << "channel " << channel << " at " << Text(panelBox) << ", panel at " << Text(want);
        // The movie around the panel, on every side that has room.
        const int gap = qRound(6 * ratio);
        for (QPoint p :
             {QPoint(want.left() - gap, want.center().y()), QPoint(want.right() + gap, want.center().y()),
              QPoint(want.center().x(), want.bottom() + gap)})
            if (windowBox.contains(p)) {
                EXPECT_TRUE(IsMovieGreen(shot.pixel(p)))
                    << "movie beside the panel at " << p.x() << "," << p.y();
            }
        EXPECT_TRUE(Near(shot.pixel(want.center().x(), want.top() + want.height() / 10), colour));
        shot.save(QStringLiteral("%1/panel-%2-%3.png")
                      .arg(QDir::tempPath(), QGuiApplication::platformName())
                      .arg(channel));
    }

    // The panel as a player sees it, marked: the picture still there but
    // dimmed (its clean top rows darker, of the same hue), the mark's text
    // in light grey in the middle of the panel and nowhere else.
    void ExpectMarkedPicture(const char* what) {
        SCOPED_TRACE(what);
        QRect windowBox;
        const QImage shot = Shot(&windowBox);
        ASSERT_FALSE(shot.isNull()) << "no screenshot";
        shot.save(QStringLiteral("%1/panel-%2-x%3-%4.png")
                      .arg(QDir::tempPath(), QGuiApplication::platformName())
                      .arg(ratio)
                      .arg(QString::fromLatin1(what)));
        const QRect panel =
            Scaled(session->main->PnlVideo1->geometry(), ratio).translated(windowBox.topLeft());
        const videoserver::Rgb colour = videoserver::ChannelColour(1);
        const QRgb top = shot.pixel(panel.center().x(), panel.top() + panel.height() / 10);
        EXPECT_FALSE(Near(top, colour)) << "the marked picture is not dimmed";
        EXPECT_TRUE(qRed(top) > 40 && qRed(top) < colour.r - 60 && qRed(top) > 2 * qGreen(top))
            << "the marked picture is gone, not dimmed: " << qRed(top) << "," << qGreen(top) << ","
            << qBlue(top);
        const QRect text = BoxOf(shot.copy(panel), IsMarkText).translated(panel.topLeft());
        ASSERT_FALSE(text.isEmpty()) << "no text over the marked picture";
        EXPECT_LE(std::abs(text.center().x() - panel.center().x()), qRound(4 * ratio)) << Text(text);
        EXPECT_LE(std::abs(text.center().y() - panel.center().y()), qRound(4 * ratio)) << Text(text);
        EXPECT_LT(text.width(), panel.width() / 2) << Text(text);
        EXPECT_LT(text.height(), qRound(20 * ratio)) << Text(text);
    }

    // Light grey, as the mark's text is drawn over a marked picture; the
    // channel's picture has nothing as bright once dimmed.
    static bool IsMarkText(QRgb c) { return qRed(c) > 170 && qGreen(c) > 170 && qBlue(c) > 170; }

    std::unique_ptr<ServerProcess> video;
    std::unique_ptr<displaytest::ShakyRelay> relay;
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<GameSession> session;
    qreal ratio = 1;
};

TEST_F(PanelOnScreen, ChannelFillsThePanelInBothSizesStopAndStartAndSwitch) {
    struct Case {
        const char* desk;
        QRect bounds;
    };
    for (const Case& c : {Case{"0", QRect(515, 43, 248, 190)}, Case{"1", QRect(9, 8, 502, 371)}}) {
        SCOPED_TRACE(c.desk);
        session->Send(QStringLiteral("ChangeDesk"), QString::fromLatin1(c.desk));
        session->Send(QStringLiteral("startVideo"), QStringLiteral("1"));
        ASSERT_TRUE(testsupport::WaitForEvents(
            [&] { return session->main->PnlVideo1->geometry() == c.bounds; }, WaitMs));
        ASSERT_TRUE(WaitForPictures(10)) << PictureState();
        ExpectChannelInPanel(1, "playing");

        // A stop hides the panel: the movie shows where it was.
        session->Send(QStringLiteral("stopVideo"), QString());
        ASSERT_TRUE(
            testsupport::WaitForEvents([&] { return !session->main->PnlVideo1->isVisible(); }, WaitMs));
        QRect windowBox;
        const QImage stopped = Shot(&windowBox);
        const QPoint centre = Scaled(c.bounds, ratio).translated(windowBox.topLeft()).center();
        EXPECT_TRUE(IsMovieGreen(stopped.pixel(centre))) << "the movie where the panel was";

        session->Send(QStringLiteral("startVideo"), QStringLiteral("1"));
        ASSERT_TRUE(
            testsupport::WaitForEvents([&] { return session->main->PnlVideo1->isVisible(); }, WaitMs));
        ASSERT_TRUE(WaitForPictures(10)) << PictureState();
        ExpectChannelInPanel(1, "started again");

        // The command reaches the window through the movie, so channel 1's
        // stream may still be the one counted for a while: wait for the
        // stream that began drawing after it.
        HikPlayStatistics before{};
        ASSERT_TRUE(Hik_PlayM4_GetStatistics(0, &before));
        session->Send(QStringLiteral("startVideo"), QStringLiteral("3"));
        ASSERT_TRUE(testsupport::WaitForEvents(
            [&] {
                HikPlayStatistics stats{};
                return Hik_PlayM4_GetStatistics(0, &stats) &&
                       stats.firstDrawnRealtimeUs != before.firstDrawnRealtimeUs && stats.framesDrawn >= 10;
            },
            WaitMs));
        ASSERT_TRUE(WaitForPictures(5)) << PictureState();
        ExpectChannelInPanel(3, "switched");
        session->Send(QStringLiteral("stopVideo"), QString());
        ASSERT_TRUE(
            testsupport::WaitForEvents([&] { return !session->main->PnlVideo1->isVisible(); }, WaitMs));
    }
}

// While the link holds the stream, the picture on the panel stays; once no
// new one has come for 1.5 s it is dimmed and the panel's "Connect ..." is
// written over it. The next picture takes the mark away; a stop still hides
// the panel.
TEST_F(PanelOnScreen, AFrozenPictureIsMarkedUntilTheNextOne) {
    session->Send(QStringLiteral("ChangeDesk"), QStringLiteral("1"));
    session->Send(QStringLiteral("startVideo"), QStringLiteral("1"));
    ASSERT_TRUE(WaitForPictures(10)) << PictureState();
    ExpectChannelInPanel(1, "live");
    EXPECT_FALSE(Surface().ShowsFrozen());

    relay->Hold(true);
    using Clock = std::chrono::steady_clock;
    uint64_t shown = Surface().PicturesShown();
    Clock::time_point lastPicture = Clock::now();
    ASSERT_TRUE(testsupport::WaitForEvents(
        [&] {
            if (Surface().PicturesShown() != shown) {
                shown = Surface().PicturesShown();
                lastPicture = Clock::now();
            }
            return Surface().ShowsFrozen();
        },
        WaitMs));
    // The test sees a picture only when its loop next looks, which on a busy
    // machine is well after the panel took it: the slack is for that, and a
    // mark that came early by any real amount still fails.
    EXPECT_GE(Clock::now() - lastPicture,
              std::chrono::milliseconds(display::VideoSurface::FrozenAfterMs - 200))
        << "marked before the picture had been frozen that long";

    ExpectMarkedPicture("frozen");
    QRect windowBox;
    // What the link held comes at once: the newest picture, unmarked (the
    // channel's own colour fills the panel again).
    relay->Hold(false);
    ASSERT_TRUE(WaitForPictures(5)) << PictureState();
    EXPECT_FALSE(Surface().ShowsFrozen());
    ExpectChannelInPanel(1, "after the freeze");

    // Frozen again, then stopped: the panel goes as always.
    relay->Hold(true);
    ASSERT_TRUE(testsupport::WaitForEvents([&] { return Surface().ShowsFrozen(); }, WaitMs));
    session->Send(QStringLiteral("stopVideo"), QString());
    ASSERT_TRUE(testsupport::WaitForEvents([&] { return !session->main->PnlVideo1->isVisible(); }, WaitMs));
    const QImage stopped = Shot(&windowBox);
    const QRect panel = Scaled(session->main->PnlVideo1->geometry(), ratio).translated(windowBox.topLeft());
    EXPECT_TRUE(IsMovieGreen(stopped.pixel(panel.center()))) << "the movie where the panel was";
    EXPECT_TRUE(testsupport::WaitForEvents([&] { return !Surface().ShowsFrozen(); }, WaitMs));
    relay->Hold(false);
}

// The stream of a table camera over a poor link: 320x240 H.264 at 400
// kbit/s, whose pictures stay near the average size, so that a slow link
// brings them later and later rather than a large key picture holding the
// panel still.
class PanelOnShakyLink : public PanelOnScreen {
  protected:
    QStringList StreamForm() const override {
        return {QStringLiteral("--form"),  QStringLiteral("cif"),     QStringLiteral("--size"),
                QStringLiteral("320x240"), QStringLiteral("--codec"), QStringLiteral("h264"),
                QStringLiteral("--kbps"),  QStringLiteral("400")};
    }

    using Clock = std::chrono::steady_clock;

    // One look at the panel: how far behind its steady age the picture on
    // show is, as its own encode stamp tells (the server stamps each picture
    // with the wall clock), what the library estimated, and the marks.
    struct Look {
        Clock::time_point at;
        double truthS;    // its age now less the steady age
        double estimateS; // the library's estimate when it was drawn, plus the time since
        bool behind;
        bool frozen;
    };

    static int64_t RealtimeUs() {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    }

    // The age of the picture on show now, from its stamp; -1 before one.
    static double AgeNowS(const HikPlayStatistics& stats, int64_t nowUs) {
        if (stats.lastDrawnPts90k < 0)
            return -1;
        constexpr int64_t Wrap = int64_t{1} << 33;
        const int64_t age90k = (((nowUs * 9 / 100) % Wrap - stats.lastDrawnPts90k) % Wrap + Wrap) % Wrap;
        return static_cast<double>(age90k) / 90000.0;
    }

    Look LookNow() {
        HikPlayStatistics stats{};
        Hik_PlayM4_GetStatistics(0, &stats);
        const int64_t now = RealtimeUs();
        return {Clock::now(), AgeNowS(stats, now) - steadyAgeS,
                static_cast<double>(stats.lastDrawnBehindUs + (now - stats.lastDrawnRealtimeUs)) / 1e6,
                Surface().ShowsBehind(), Surface().ShowsFrozen()};
    }

    // Plays on for `ms`, looking at the panel after every event and at least
    // every 10 ms.
    std::vector<Look> Watch(int ms) {
        std::vector<Look> looks;
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        (void)testsupport::WaitForEvents(
            [&] {
                looks.push_back(LookNow());
                return Clock::now() >= end;
            },
            ms + 1000);
        return looks;
    }

    // Starts the channel in the large panel and learns its steady age (the
    // median over a few seconds of looks) and its rate.
    void StartSteady() {
        session->Send(QStringLiteral("ChangeDesk"), QStringLiteral("1"));
        session->Send(QStringLiteral("startVideo"), QStringLiteral("1"));
        ASSERT_TRUE(WaitForPictures(25)) << PictureState();
        const uint64_t bytesBefore = relay->BytesToClient();
        const auto from = Clock::now();
        std::vector<double> ages;
        for (const Look& look : Watch(3000))
            ages.push_back(look.truthS);
        bytesPerSecond = static_cast<double>(relay->BytesToClient() - bytesBefore) /
                         std::chrono::duration<double>(Clock::now() - from).count();
        ASSERT_FALSE(ages.empty());
        std::nth_element(ages.begin(), ages.begin() + ages.size() / 2, ages.end());
        steadyAgeS = ages[ages.size() / 2];
        ASSERT_GT(steadyAgeS, 0) << "no picture's age";
        ASSERT_GT(bytesPerSecond, 10000) << "the stream's rate";
    }

    static double Seconds(Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    }

    double steadyAgeS = 0;
    double bytesPerSecond = 0;
};

// The link falls to a fifth of the stream's rate: the pictures keep coming,
// each further behind the table. Once they are more than a second behind
// the panel marks them as a frozen picture is marked, and not before; once
// the link carries the stream again, the backlog comes at once and the mark
// goes with the first live picture. The library's estimate follows the
// truth all through.
TEST_F(PanelOnShakyLink, PicturesThatFallBehindAreMarkedUntilTheyAreLiveAgain) {
    StartSteady();
    ASSERT_FALSE(Surface().ShowsBehind());
    relay->SetRate(static_cast<uint64_t>(bytesPerSecond / 5));
    std::vector<Look> looks;
    const auto spellStart = Clock::now();
    ASSERT_TRUE(testsupport::WaitForEvents(
        [&] {
            looks.push_back(LookNow());
            return looks.back().behind;
        },
        WaitMs))
        << "never marked; the picture fell "
        << std::max_element(looks.begin(), looks.end(), [](auto& a, auto& b) { return a.truthS < b.truthS; })
               ->truthS
        << " s behind";
    const auto fell = std::find_if(looks.begin(), looks.end(), [](const Look& l) { return l.truthS > 1.0; });
    ASSERT_NE(fell, looks.end()) << "marked before the picture was a second behind";
    const Look& marked = looks.back();
    // The generous margins are for a loaded machine; the estimate is held
    // within 0.3 s of the truth below.
    EXPECT_GE(marked.truthS, 0.7) << "marked early";
    EXPECT_LE(Seconds(fell->at, marked.at), 1.5) << "marked late";
    EXPECT_FALSE(marked.frozen) << "the pictures kept coming";
    std::printf("fell a second behind %.2f s into the spell, marked %.2f s later, %.2f s behind\n",
                Seconds(spellStart, fell->at), Seconds(fell->at, marked.at), marked.truthS);

    // Marked while it lags, on every platform and scale.
    ExpectMarkedPicture("behind");
    for (const Look& look : Watch(500))
        looks.push_back(look);
    EXPECT_TRUE(Surface().ShowsBehind()) << "the mark went while the picture lagged";

    relay->SetRate(0);
    const auto released = Clock::now();
    ASSERT_TRUE(testsupport::WaitForEvents(
        [&] {
            looks.push_back(LookNow());
            return !looks.back().behind;
        },
        WaitMs))
        << "the mark stayed";
    for (const Look& look : Watch(2000))
        looks.push_back(look);
    // Live again: the first look from which the age stays within 0.3 s of
    // steady play's.
    auto live = looks.end();
    while (live != looks.begin() && (live - 1)->truthS <= 0.3 && (live - 1)->at >= released)
        --live;
    ASSERT_NE(live, looks.end()) << "never live again";
    const auto unmarked = std::find_if(looks.begin(), looks.end(),
                                       [&](const Look& l) { return l.at >= released && !l.behind; });
    EXPECT_LE(Seconds(live->at, unmarked->at), 0.5) << "unmarked late";
    EXPECT_LE(unmarked->truthS, 0.6) << "unmarked while still behind";
    EXPECT_TRUE(std::none_of(unmarked, looks.end(), [](const Look& l) { return l.behind; }))
        << "marked again once live";
    std::printf("live again %.2f s after the link, unmarked %+.2f s from then\n", Seconds(released, live->at),
                Seconds(live->at, unmarked->at));

    double worstError = 0;
    for (const Look& look : looks)
        worstError = std::max(worstError, std::abs(look.estimateS - look.truthS));
    EXPECT_LE(worstError, 0.3) << "the library's estimate against the picture's own stamp";
    std::printf("steady age %.3f s; the estimate at most %.3f s off the truth\n", steadyAgeS, worstError);
    session->Send(QStringLiteral("stopVideo"), QString());
}

// Jitter of up to 150 ms, then 5 % of the link's segments lost and resent
// (each waiting 200 ms or more, and the stream with it): the pictures are
// uneven, now and then held, but never a second behind, and never marked
// as behind.
TEST_F(PanelOnShakyLink, JitterAndLossAreNeverMarked) {
    StartSteady();
    std::vector<Look> looks = Watch(1000);
    relay->SetJitter(150);
    for (const Look& look : Watch(6000))
        looks.push_back(look);
    relay->SetJitter(0);
    const uint64_t shownBefore = Surface().PicturesShown();
    relay->SetLoss(5);
    for (const Look& look : Watch(8000))
        looks.push_back(look);
    relay->SetLoss(0);
    EXPECT_GT(Surface().PicturesShown(), shownBefore + 100) << "the pictures stopped";
    for (const Look& look : Watch(2000))
        looks.push_back(look);
    const auto marked = std::find_if(looks.begin(), looks.end(), [](const Look& l) { return l.behind; });
    EXPECT_EQ(marked, looks.end()) << "marked as behind, " << marked->truthS << " s behind";
    double worst = 0, worstEstimate = 0;
    for (const Look& look : looks) {
        worst = std::max(worst, look.truthS);
        // While a picture is held, its estimate grows with the clock as its
        // age does; when it was drawn it was this far behind.
        worstEstimate = std::max(worstEstimate, look.estimateS);
    }
    std::printf("steady age %.3f s; at worst %.3f s behind (estimate %.3f s)\n", steadyAgeS, worst,
                worstEstimate);
    session->Send(QStringLiteral("stopVideo"), QString());
}

// On Wayland the panel hides only once the compositor has taken its last
// picture; a start that comes before then keeps the panel, and its pictures
// go on reaching the screen.
TEST_F(PanelOnScreen, AStartRightAfterAStopKeepsThePanelPlaying) {
    session->Send(QStringLiteral("ChangeDesk"), QStringLiteral("0"));
    session->Send(QStringLiteral("startVideo"), QStringLiteral("1"));
    ASSERT_TRUE(WaitForPictures(5)) << PictureState();
    TVideoPanel& panel = *session->main->PnlVideo1;
    panel.Hide();
    panel.Show();
    // Longer than a hide ever waits for the compositor.
    QTest::qWait(500);
    EXPECT_TRUE(panel.isVisible()) << "the earlier hide came after the show";
    EXPECT_TRUE(WaitForPictures(5)) << "pictures stopped after the show: " << PictureState();
    // And a hide on its own still hides.
    panel.Hide();
    EXPECT_TRUE(testsupport::WaitForEvents([&] { return !panel.isVisible(); }, WaitMs));
}

// Clicks pass through the panel to the movie, and a right click on a zone
// still reaches the table's hook, at every scale (X input: X11 only).
TEST_F(PanelOnScreen, ClicksPassThroughThePanelAndZonesKeepTheirRightClicks) {
    if (OnWayland())
        GTEST_SKIP() << "no input can be sent to a headless Wayland desktop";
    session->Send(QStringLiteral("ChangeDesk"), QStringLiteral("1"));
    session->Send(QStringLiteral("startVideo"), QStringLiteral("1"));
    ASSERT_TRUE(WaitForPictures(5)) << PictureState();
    // X input speaks device pixels; the toolkit's global points are logical.
    auto device = [&](QPoint logical) { return (QPointF(logical) * ratio).toPoint(); };
    const QPoint inPanel = session->main->PnlVideo1->mapToGlobal(session->main->PnlVideo1->rect().center());
    const int downs = session->Count(QStringLiteral("pagedown"));
    ASSERT_TRUE(XClick(device(inPanel), 1));
    ASSERT_TRUE(session->WaitForCount(QStringLiteral("pagedown"), downs + 1))
        << "the movie never saw the click";
    EXPECT_EQ(session->commands.back(), std::make_pair(QStringLiteral("pagedown"), QStringLiteral("0")));

    const std::size_t got = session->Got().size();
    ASSERT_TRUE(XClick(device(session->main->mapToGlobal(QPoint(386, 420))), 3));
    ASSERT_TRUE(testsupport::WaitForEvents([&] { return session->Got().size() > got; }, WaitMs));
    EXPECT_EQ(session->Got().back(), ClearBet(QStringLiteral("6")));
    session->Send(QStringLiteral("stopVideo"), QString());
}

} // namespace
