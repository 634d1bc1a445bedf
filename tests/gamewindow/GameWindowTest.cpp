// The game window under a private X server: real movie player, real report
// windows, real X input, the demo site and video server on loopback.
#include "GameWindowSupport.h"
#include "tests/support/EventWait.h"

#include "contracts/HikPlayMpeg4.h"
#include "game/MovieCalls.h"
#include "game/TVideoPanel.h"
#include "player/WebMoviePlayer.h"
#include "reports/ReportBrowser.h"
#include "reports/uHistory.h"
#include "reports/uLog.h"
#include "state/FailureHook.h"
#include "state/GlobalUnit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <gtest/gtest.h>

using namespace gamewin;

namespace {

bool AnyMessageBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && w->isVisible())
            return true;
    return false;
}

// Counts right presses as the application sees them; installed after the
// game window's hook, it sees them first and passes them on.
struct RightPressCounter : QObject {
    int count = 0;        // presses and double clicks
    int doubleClicks = 0; // double clicks alone
    RightPressCounter() { QApplication::instance()->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if ((e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) &&
            static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
            ++count;
            doubleClicks += e->type() == QEvent::MouseButtonDblClick;
        }
        return false;
    }
};

} // namespace

TEST(GameWindow, IsBorderlessCentredWithTheMovieFillingItAndThePanelHidden) {
    ProgramFolder folder(QStringLiteral("recorder.html"));
    GameSession s({folder.Path()});
    ASSERT_TRUE(s.ShowAndWaitReady());

    TFrmMain& w = *s.main;
    EXPECT_EQ(w.size(), QSize(1024, 768));
    EXPECT_EQ(w.frameGeometry(), w.geometry()) << "no frame around the client area";
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    const QRect screen = w.screen()->geometry();
    EXPECT_EQ(w.geometry().center(), screen.center());
    EXPECT_EQ(w.vFlash->geometry(), QRect(0, 0, 1024, 768));
    EXPECT_TRUE(w.vFlash->HasMovie());
    EXPECT_EQ(w.vFlash->Movie(), folder.Path() + QStringLiteral("desk.dll"));
    EXPECT_FALSE(w.PnlVideo1->isVisible());
    EXPECT_EQ(w.PnlVideo1->geometry(), QRect(515, 43, 248, 190));
    EXPECT_NE(w.PnlVideo1->WindowId(), 0u) << "the decoder library's key exists while the panel is hidden";
    EXPECT_TRUE(w.PnlVideo1->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(w.palette().color(QPalette::Window), w.palette().color(QPalette::Button));
    EXPECT_EQ(FrmMain, &w);

    // "playGame" shows the panel: black, with the caption in maroon, on the
    // screen itself (the video surface is a window of its own).
    s.Send(QStringLiteral("playGame"), QStringLiteral("1"));
    ASSERT_TRUE(testsupport::WaitForEvents([&] { return w.PnlVideo1->isVisible(); }, WaitMs));
    const QPoint at = w.PnlVideo1->mapToGlobal(QPoint());
    QImage panel;
    auto maroonPixels = [&] {
        int n = 0;
        for (int y = 0; y < panel.height(); ++y)
            for (int x = 0; x < panel.width(); ++x) {
                const QColor c = panel.pixelColor(x, y);
                n += c.red() > 60 && c.green() < 30 && c.blue() < 30;
            }
        return n;
    };
    // The surface may reach the screen black before its caption is drawn:
    // wait for the whole picture, not its first state.
    (void)testsupport::WaitForEvents(
        [&] {
            panel = w.screen()->grabWindow(0, at.x(), at.y(), 248, 190).toImage();
            return panel.pixelColor(2, 2) == QColor(Qt::black) && maroonPixels() > 20;
        },
        WaitMs);
    EXPECT_EQ(panel.pixelColor(2, 2), QColor(Qt::black));
    EXPECT_EQ(panel.pixelColor(245, 187), QColor(Qt::black));
    const int maroon = maroonPixels();
    EXPECT_GT(maroon, 20) << "the caption is drawn in maroon";

    // Right after creation, with no video asked for, the receiver stays idle.
    ASSERT_NE(w.ClientThread(), nullptr);
    QTest::qWait(300);
    EXPECT_EQ(w.ClientThread()->Counters().connectAttempts.load(), 0);
}

// The same recording movie as an HTML document and as a SWF movie.
class EitherKind : public ::testing::TestWithParam<const char*> {};

TEST_P(EitherKind, RightClickOnEachZoneReachesTheMovieAsClearBetAndIsSwallowed) {
    ProgramFolder folder(QString::fromLatin1(GetParam()));
    GameSession s({folder.Path()});
    ASSERT_TRUE(s.ShowAndWaitReady());

    struct Case {
        int x, y;
        const char* zone; // nullptr: no zone
    };
    const Case cases[] = {
        {710, 388, "1"},     {1006, 528, "1"},    {1007, 400, nullptr}, {15, 528, "2"},
        {14, 400, nullptr},  {456, 450, "3"},     {456, 451, nullptr},  {518, 465, "4"},
        {517, 465, nullptr}, {518, 464, nullptr}, {322, 528, "5"},      {321, 500, nullptr},
        {386, 420, "6"},     {634, 419, "7"},     {500, 460, nullptr},  {510, 500, nullptr},
        {5, 5, nullptr},
    };
    // Each press is handled before the pointer moves on (the hook reads the
    // cursor when it handles the press); a "sync" sent through the movie
    // after it arrives after any call the press made.
    RightPressCounter presses;
    int syncs = 1;
    auto clickAndSettle = [&](QPoint screen) {
        const int before = presses.count;
        if (!XClick(screen, 3) || !testsupport::WaitForEvents([&] { return presses.count > before; }, WaitMs))
            return false;
        s.Send(QStringLiteral("ready"), QString());
        return s.WaitForCount(QStringLiteral("ready"), ++syncs);
    };
    std::size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        ASSERT_TRUE(clickAndSettle(Corner(*s.main) + QPoint(c.x, c.y)));
        const auto got = s.Got();
        ASSERT_EQ(got.size(), seen + (c.zone ? 1 : 0));
        if (c.zone) {
            EXPECT_EQ(got.back(), ClearBet(QString::fromLatin1(c.zone)));
        }
        seen = got.size();
    }

    s.main->move(200, 200);
    ASSERT_TRUE(testsupport::WaitForEvents([&] { return Corner(*s.main) == QPoint(200, 200); }, WaitMs));
    // The same point of the table picture gives the same zone when the window moved.
    ASSERT_TRUE(clickAndSettle(Corner(*s.main) + QPoint(600, 440)));
    EXPECT_EQ(s.Got().size(), seen + 1);
    EXPECT_EQ(s.Got().back(), ClearBet(QStringLiteral("7")));

    // The page never saw a right press, but left presses go through.
    EXPECT_EQ(s.Count(QStringLiteral("pagemenu")), 0);
    for (const auto& c : s.commands)
        if (c.first == QStringLiteral("pagedown")) {
            EXPECT_NE(c.second, QStringLiteral("2"));
        }
    ASSERT_TRUE(XClick(Corner(*s.main) + QPoint(600, 440), 1));
    ASSERT_TRUE(s.WaitForCount(QStringLiteral("pagedown"), 1));
    EXPECT_EQ(s.commands.back(), std::make_pair(QStringLiteral("pagedown"), QStringLiteral("0")));
    EXPECT_EQ(s.Got().size(), seen + 1) << "a left click clears nothing";
}

TEST(GameWindow, DoubleRightClickOnAZoneClearsOncePerPress) {
    ProgramFolder folder(QStringLiteral("recorder.html"));
    GameSession s({folder.Path()});
    ASSERT_TRUE(s.ShowAndWaitReady());

    // Both presses at one point, within the double-click time: the toolkit
    // delivers the second as a press and as a double click.
    RightPressCounter presses;
    ASSERT_TRUE(XClick(Corner(*s.main) + QPoint(600, 440), 3, 2));
    ASSERT_TRUE(
        testsupport::WaitForEvents([&] { return presses.doubleClicks >= 1 && presses.count >= 3; }, WaitMs))
        << "the X server delivered no double click (" << presses.count << " events)";
    s.Send(QStringLiteral("ready"), QString());
    ASSERT_TRUE(s.WaitForCount(QStringLiteral("ready"), 2));
    const auto got = s.Got();
    EXPECT_EQ(got.size(), 2u) << "one clear-bet call per press";
    for (const QString& call : got)
        EXPECT_EQ(call.toStdString(), ClearBet(QStringLiteral("7")).toStdString());
    EXPECT_EQ(s.Count(QStringLiteral("pagemenu")), 0);
    for (const auto& c : s.commands)
        if (c.first == QStringLiteral("pagedown")) {
            EXPECT_NE(c.second, QStringLiteral("2")) << "the page saw a right press";
        }
}

TEST_P(EitherKind, ChangeDeskAndLoadOkPlaceTheVideoPanel) {
    ProgramFolder folder(QString::fromLatin1(GetParam()));
    GameSession s({folder.Path()});
    ASSERT_TRUE(s.ShowAndWaitReady());
    const QRect large(9, 8, 502, 371);
    const QRect normal(515, 43, 248, 190);
    struct Case {
        const char* command;
        const char* args;
        QRect before, after;
    };
    const Case cases[] = {
        {"ChangeDesk", "1", normal, large},   {"ChangeDesk", "0", large, normal},
        {"ChangeDesk", "257", normal, large}, {"ChangeDesk", "abc", large, normal},
        {"ChangeDesk", "1", normal, large},   {"ChangeDesk", "", large, normal},
        {"ChangeDesk", "1", normal, large},   {"LoadOK", "Bacc", large, large},
        {"LoadOK", "bacc", large, normal},    {"changedesk", "1", normal, normal},
    };
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << " " << c.args);
        ASSERT_EQ(s.main->PnlVideo1->geometry(), c.before);
        s.Send(QString::fromLatin1(c.command), QString::fromLatin1(c.args));
        // "ready" again after each command marks that the one before was handled.
        s.Send(QStringLiteral("ready"), QString());
        ASSERT_TRUE(s.WaitForCount(QStringLiteral("ready"), 2 + sent++));
        EXPECT_EQ(s.main->PnlVideo1->geometry(), c.after);
        EXPECT_FALSE(s.main->PnlVideo1->isVisible()) << "its visibility does not change";
    }
}

// On the screen itself, not in a picture of the widget: the native video
// panel stays above the movie, whatever draws the movie.
TEST_P(EitherKind, VideoPanelShowsAboveTheMovie) {
    ProgramFolder folder(QString::fromLatin1(GetParam()));
    GameSession s({folder.Path()});
    ASSERT_TRUE(s.ShowAndWaitReady());
    const QRect panel = s.main->PnlVideo1->geometry().translated(Corner(*s.main));
    auto screenPixel = [&](QPoint p) {
        return s.main->screen()->grabWindow(0, p.x(), p.y(), 1, 1).toImage().pixel(0, 0);
    };
    auto isMovieGreen = [](QRgb c) { return qRed(c) < 40 && qGreen(c) > 70 && qBlue(c) < 70; };
    const QPoint inPanel = panel.topLeft() + QPoint(4, 4);
    const QPoint besidePanel = panel.topLeft() + QPoint(-6, 4);
    ASSERT_TRUE(testsupport::WaitForEvents([&] { return isMovieGreen(screenPixel(inPanel)); }, WaitMs))
        << "the movie never showed where the panel goes";
    s.Send(QStringLiteral("playGame"), QStringLiteral("1"));
    ASSERT_TRUE(testsupport::WaitForEvents([&] { return s.main->PnlVideo1->isVisible(); }, WaitMs));
    EXPECT_TRUE(testsupport::WaitForEvents([&] { return screenPixel(inPanel) == qRgb(0, 0, 0); }, WaitMs));
    // Time for the movie to draw a few more frames over everything it owns.
    QTest::qWait(500);
    EXPECT_EQ(screenPixel(inPanel), qRgb(0, 0, 0));
    EXPECT_EQ(screenPixel(panel.bottomRight() - QPoint(4, 4)), qRgb(0, 0, 0));
    EXPECT_TRUE(isMovieGreen(screenPixel(besidePanel))) << "the movie still shows around the panel";
    s.main->screen()->grabWindow(0).save(QStringLiteral("/tmp/orvane-panel-over-%1.png").arg(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, EitherKind, ::testing::Values("recorder.html", "recorder.swf"),
                         [](const auto& info) { return std::string(info.index == 0 ? "html" : "swf"); });

TEST(GameWindow, AFailureInsideACommandShowsNothingAndTheNextCommandWorks) {
    std::vector<std::exception_ptr> reported;
    auto before = failurehook::Set([&](std::exception_ptr e) { reported.push_back(e); });
    {
        ProgramFolder folder(QStringLiteral("bare.html"));
        ASSERT_TRUE(
            folder.WriteSettings(QStringLiteral("http://127.0.0.1:7/"), QStringLiteral("0;127.0.0.1")));
        GlobalUnit::HostUrl = "http://127.0.0.1:8/";
        GlobalUnit::HostMsg = "m";
        GameSession s({folder.Path()});
        ASSERT_TRUE(s.ShowAndWaitReady());
        EXPECT_EQ(s.main->BaseUrl, "http://127.0.0.1:7/");
        EXPECT_EQ(s.main->ServerList, (std::vector<std::string>{"0", "127.0.0.1"}));

        s.Send(QStringLiteral("ChangeDesk"), QStringLiteral("1"));
        // The movie has no mCommand: the host call fails, so the base address
        // and the panel stay as they were.
        s.Send(QStringLiteral("LoadOK"), QStringLiteral("bacc"));
        s.Send(QStringLiteral("locale"), QStringLiteral("de"));
        ASSERT_TRUE(testsupport::WaitForEvents([&] { return s.main->Locale == "de"; }, WaitMs));
        EXPECT_EQ(s.main->BaseUrl, "http://127.0.0.1:7/");
        EXPECT_EQ(s.main->PnlVideo1->geometry(), QRect(9, 8, 502, 371));

        // A right click on a zone fails the same way, silently.
        ASSERT_TRUE(XClick(Corner(*s.main) + QPoint(634, 419), 3));
        QTest::qWait(200);
        s.Send(QStringLiteral("locale"), QStringLiteral("fr"));
        ASSERT_TRUE(testsupport::WaitForEvents([&] { return s.main->Locale == "fr"; }, WaitMs));

        EXPECT_FALSE(AnyMessageBox());
        EXPECT_TRUE(reported.empty()) << "the game window's own hook takes every failure";
    }
    // Once the window is gone, the hook that was in force before is back.
    failurehook::Report(std::make_exception_ptr(std::runtime_error("after")));
    EXPECT_EQ(reported.size(), 1u);
    failurehook::Set(std::move(before));
    GlobalUnit::HostUrl.clear();
    GlobalUnit::HostMsg.clear();
}
