// The bundled game movie in the real movie player, in a real window: where it
// draws what the client relies on, what it sends, and how it answers calls.
#include "app/PrepareProcess.h"
#include "game/ClickZones.h"
#include "game/GameHost.h"
#include "game/MovieCalls.h"
#include "player/WebMoviePlayer.h"
#include "tests/support/EventWait.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

// Upper limit in milliseconds for each WaitForEvents call in this file.
constexpr int WaitMs = 20000;

QRect ToRect(const PanelBounds& b) {
    return QRect(b.left, b.top, b.width, b.height);
}

// QRect takes both corner points as inside, so a zone from 10 to 19 becomes 10 pixels wide here,
// while ZoneShape makes it 9 wide. Use this one for pixels covered and ZoneShape for comparing
// with the drawn shape.
QRect ZoneRect(const clickzones::Zone& z) {
    return QRect(QPoint(z.xFrom, z.yFrom), QPoint(z.xTo, z.yTo));
}

// The page hits the mouse at whole pixel points with both edges of a shape
// inside, so the shape of a zone spans from its first to its last pixel.
QRectF ZoneShape(const clickzones::Zone& z) {
    return QRectF(z.xFrom, z.yFrom, z.xTo - z.xFrom, z.yTo - z.yFrom);
}

// Holds the window, the player and the list of received commands as statics, so they outlive the
// single test. Commands sent by the movie are appended to the list while events are processed,
// which happens inside the waits and inside Eval. A test that needs a fresh round calls Load and
// then HoldBets before it clicks.
class DeskMovie : public ::testing::Test {
  protected:
    // One window and player for the suite. Tests that only look share one
    // load; tests that bet load the movie afresh, as bets are taken only in
    // the first seconds of a round.
    static void SetUpTestSuite() {
        window = new QWidget(nullptr, Qt::FramelessWindowHint);
        window->setGeometry(0, 0, 1024, 768);
        player = new WebMoviePlayer(window);
        player->setGeometry(0, 0, 1024, 768);
        // Installed before the first Load, so that the commands the movie sends while starting are
        // recorded too.
        player->OnFSCommand = [](const QString& c, const QString& a) { commands.emplace_back(c, a); };
        window->show();
        // The movie is loaded only once the window is exposed. If either part fails, loaded stays
        // false and SetUp fails each test.
        loaded = QTest::qWaitForWindowExposed(window) && Load();
    }
    static void TearDownTestSuite() {
        // The window is the player's Qt parent, so this deletes the player as well; its pointer
        // only has to be cleared.
        delete window;
        window = nullptr;
        player = nullptr;
    }
    static bool Load() {
        // The old movie is replaced by an empty name before the list is cleared. A LoadOK left
        // over from an earlier load would otherwise end the wait below at once.
        player->SetMovie(QString());
        commands.clear();
        // ORVANE_SOURCE_DIR must name the source folder; when it is unset the path shrinks to
        // /movies/desk.dll.
        player->SetMovie(qEnvironmentVariable("ORVANE_SOURCE_DIR") + QStringLiteral("/movies/desk.dll"));
        player->Play();
        return testsupport::WaitForEvents([] { return Count(QStringLiteral("LoadOK")) > 0; }, WaitMs);
    }

    // Keeps the first round in its betting phase for as long as a test needs,
    // so that a slow or loaded machine does not miss the 15 s window.
    bool HoldBets() {
        // The script's result is its last expression, so one call both sets the flag and reads the
        // phase. It returns false if betting is already over, so call it straight after Load.
        return Eval(QStringLiteral("window.holdBets = true; document.getElementById('phase').textContent"))
                   .toString() == QStringLiteral("PLACE YOUR BETS");
    }

    // A fatal failure in SetUp keeps the test body from running, so no test works on a movie that
    // did not load.
    void SetUp() override { ASSERT_TRUE(loaded) << "the movie did not load"; }

    static int Count(const QString& command) {
        int n = 0;
        for (const auto& c : commands)
            n += c.first == command;
        return n;
    }

    // Runs a script in the page and waits for its value. runJavaScript answers through a callback,
    // so events are processed until that arrives, and other movie commands may come in meanwhile.
    // World 0 is the page's own, which makes its variables, such as holdBets, reachable. After a
    // timeout the result is an invalid QVariant, which reads as an empty string or 0.
    QVariant Eval(const QString& script) {
        QVariant result;
        bool done = false;
        player->View()->page()->runJavaScript(script, 0, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        EXPECT_TRUE(testsupport::WaitForEvents([&] { return done; }, WaitMs)) << script.toStdString();
        return result;
    }

    // Rectangles of the elements a selector finds, in page pixels, with the
    // attribute given as their key.
    std::vector<std::pair<QString, QRectF>> Rects(const QString& selector, const QString& key) {
        // The list crosses over as one JSON string. The key is looked up with closest, so it may
        // sit on the element itself or on an ancestor: a hit rectangle gets the data-zone of the
        // group around it. Without such an attribute the key is empty.
        const QString script =
            QStringLiteral("JSON.stringify(Array.from(document.querySelectorAll('%1')).map(function (e) {"
                           " var r = e.getBoundingClientRect(); var k = e.closest('[%2]');"
                           " return [k ? k.getAttribute('%2') : '', r.left, r.top, r.width, r.height]; }))")
                .arg(selector, key);
        std::vector<std::pair<QString, QRectF>> rects;
        const QJsonArray all = QJsonDocument::fromJson(Eval(script).toString().toUtf8()).array();
        for (const auto& item : all) {
            const QJsonArray a = item.toArray();
            // toAlignedRect rounds outwards to whole pixels: left 10.2 and width 5 end at 15.2,
            // giving 10 to 16 and a width of 6.
            rects.emplace_back(
                a[0].toString(),
                QRectF(a[1].toDouble(), a[2].toDouble(), a[3].toDouble(), a[4].toDouble()).toAlignedRect());
        }
        return rects;
    }

    // Asks the page which element is topmost at the point, so anything drawn over a zone hides it
    // here as it would from the mouse. The result is empty outside the zones.
    QString ZoneUnder(int x, int y) {
        return Eval(QStringLiteral(
                        "(function () { var e = document.elementFromPoint(%1, %2);"
                        " var z = e && e.closest('.zone'); return z ? z.getAttribute('data-zone') : ''; })()")
                        .arg(x)
                        .arg(y))
            .toString();
    }

    int ChipsOn(const QString& zone) {
        return Eval(QStringLiteral("document.querySelectorAll('#chips .chip[data-zone=\"%1\"]').length")
                        .arg(zone))
            .toInt();
    }

    // Takes a point in window coordinates. The web view receives its input through its focus
    // proxy, so the event goes to that widget with the point mapped to it. The assertion leaves
    // only this helper, not the calling test.
    void Click(QPoint at) {
        QWidget* target = player->View()->focusProxy();
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(window, at));
    }

    static inline QWidget* window = nullptr;
    static inline WebMoviePlayer* player = nullptr;
    static inline std::vector<std::pair<QString, QString>> commands;
    static inline bool loaded = false;
};

TEST_F(DeskMovie, OnLoadRegistersItsCallbackThenReportsLocaleAndLoad) {
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], std::make_pair(QStringLiteral("locale"), QStringLiteral("en")));
    EXPECT_EQ(commands[1], std::make_pair(QStringLiteral("LoadOK"), QStringLiteral("bacc")));
    // The movie knows no user name of its own: the login's name stays in use.
    EXPECT_EQ(Count(QStringLiteral("userName")), 0);
    EXPECT_EQ(player->Stage(), QSize(1024, 768));
    EXPECT_NO_THROW(player->CallFunction(QString::fromStdString(moviecalls::HostCall("http://h/", "hi"))));
    ASSERT_TRUE(testsupport::WaitForEvents([&] { return Count(QStringLiteral("playGame")) > 0; }, WaitMs));
}

TEST_F(DeskMovie, BetZonesLieExactlyOnTheClickZones) {
    const auto drawn = Rects(QStringLiteral(".zone rect.hit"), QStringLiteral("data-zone"));
    // Equal sizes here, together with exactly one match for each table entry below, rule out both
    // missing and surplus shapes.
    ASSERT_EQ(drawn.size(), clickzones::Table.size());
    for (const auto& zone : clickzones::Table) {
        const QString text = QString::fromLatin1(zone.text.data(), qsizetype(zone.text.size()));
        int found = 0;
        for (const auto& [key, rect] : drawn) {
            if (key == text) {
                ++found;
                EXPECT_EQ(rect, ZoneShape(zone)) << zone.text;
            }
        }
        EXPECT_EQ(found, 1) << zone.text;
        // What the player points at is the zone the client clears: inside each
        // edge it is this zone, one pixel outside it is not.
        const int midX = (zone.xFrom + zone.xTo) / 2, midY = (zone.yFrom + zone.yTo) / 2;
        // Both ends of a zone belong to it. For a zone from 100 to 199, x = 100 and x = 199 must
        // hit, while 99 and 200 must miss.
        const struct {
            int x, y;
            bool inside;
        } probes[] = {
            {midX, midY, true},          {zone.xFrom, zone.yFrom, true},
            {zone.xTo, zone.yTo, true},  {zone.xFrom, midY, true},
            {zone.xTo, midY, true},      {midX, zone.yFrom, true},
            {midX, zone.yTo, true},      {zone.xFrom - 1, midY, false},
            {zone.xTo + 1, midY, false}, {midX, zone.yFrom - 1, false},
            {midX, zone.yTo + 1, false},
        };
        // A point outside may lie in a different zone; it only must not report this one.
        for (const auto& p : probes)
            EXPECT_EQ(ZoneUnder(p.x, p.y) == text, p.inside) << zone.text << " at " << p.x << "," << p.y;
    }
}

TEST_F(DeskMovie, VideoFramesLieWhereThePanelGoes) {
    const auto small = Rects(QStringLiteral("#videoFrame"), QStringLiteral("id"));
    const auto large = Rects(QStringLiteral("#videoFrameLarge"), QStringLiteral("id"));
    ASSERT_EQ(small.size(), 1u);
    ASSERT_EQ(large.size(), 1u);
    EXPECT_EQ(small[0].second, QRectF(ToRect(DefaultVideoPanel)));
    EXPECT_EQ(large[0].second, QRectF(ToRect(LargeVideoPanel)));
}

TEST_F(DeskMovie, ButtonsStayClearOfZonesAndVideo) {
    const auto buttons = Rects(QStringLiteral("button"), QStringLiteral("data-cmd"));
    ASSERT_GE(buttons.size(), 20u);
    // ZoneRect is used so that the last pixel row and column of each zone count as reserved too.
    std::vector<QRect> reserved{ToRect(DefaultVideoPanel), ToRect(LargeVideoPanel)};
    for (const auto& zone : clickzones::Table)
        reserved.push_back(ZoneRect(zone));
    for (const auto& [cmd, shape] : buttons) {
        const QRect rect = shape.toAlignedRect();
        EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(rect)) << cmd.toStdString();
        for (const QRect& r : reserved)
            EXPECT_FALSE(rect.intersects(r)) << cmd.toStdString() << " button overlaps a reserved area";
    }
}

// Runs on the shared load and needs no held round, since only the sent commands are checked and
// not the chips.
TEST_F(DeskMovie, ButtonsSendTheirCommands) {
    const std::pair<const char*, const char*> expected[] = {
        {"startVideo", "1"}, {"startVideo", "2"},  {"startVideo", "3"},  {"startVideo", "4"},
        {"startVideo", "5"}, {"startVideo", "6"},  {"startVideo", "7"},  {"startVideo", "8"},
        {"stopVideo", ""},   {"ChangeDesk", "1"},  {"ChangeDesk", "0"},  {"showLog", "B1"},
        {"showNetLog", ""},  {"showHistory", "1"}, {"showHistory", "2"}, {"showHistory", "3"},
        {"minWin", ""},      {"onExitApp", ""},
    };
    for (const auto& [command, arg] : expected) {
        // Command and argument together must pick out one button, as several buttons share a
        // command and differ only in the argument.
        const auto found = Rects(QStringLiteral("button[data-cmd=\"%1\"][data-arg=\"%2\"]").arg(command, arg),
                                 QStringLiteral("data-cmd"));
        ASSERT_EQ(found.size(), 1u) << command << " " << arg;
        // Taken before the click, so that an equal command recorded earlier cannot pass for the
        // answer.
        const std::size_t before = commands.size();
        // Page pixels can serve as window pixels because the player fills the window from 0,0.
        Click(found[0].second.center().toPoint());
        const auto sent = std::make_pair(QString::fromLatin1(command), QString::fromLatin1(arg));
        EXPECT_TRUE(testsupport::WaitForEvents(
            [&] {
                // The whole new part of the list is searched, because the movie may send commands
                // of its own between the click and the answer.
                for (std::size_t i = before; i < commands.size(); ++i)
                    if (commands[i] == sent)
                        return true;
                return false;
            },
            WaitMs))
            << command << " " << arg;
    }
}

TEST_F(DeskMovie, LeftClicksBetOnExactlyTheClickZones) {
    ASSERT_TRUE(Load());
    ASSERT_TRUE(HoldBets());
    // Counts only the clicks expected to leave a chip. The clicks outside are sent as well, and
    // each zone must still end with exactly 4 chips, so a stray bet on any zone would show up as a
    // fifth.
    int clicks = 0;
    for (const auto& zone : clickzones::Table) {
        const int midX = (zone.xFrom + zone.xTo) / 2, midY = (zone.yFrom + zone.yTo) / 2;
        const QPoint inside[] = {
            {zone.xFrom, zone.yFrom}, {zone.xTo, zone.yFrom}, {zone.xFrom, zone.yTo}, {zone.xTo, zone.yTo}};
        const QPoint outside[] = {
            {zone.xFrom - 1, midY}, {zone.xTo + 1, midY}, {midX, zone.yFrom - 1}, {midX, zone.yTo + 1}};
        for (const QPoint& p : outside)
            Click(p);
        for (const QPoint& p : inside)
            Click(p);
        clicks += 4;
    }
    // Clicks reach the page asynchronously, so the total is awaited before the zones are counted
    // one by one.
    ASSERT_TRUE(testsupport::WaitForEvents(
        [&] { return Eval("document.querySelectorAll('#chips .chip').length").toInt() >= clicks; }, WaitMs));
    for (const auto& zone : clickzones::Table) {
        const QString text = QString::fromLatin1(zone.text.data(), qsizetype(zone.text.size()));
        EXPECT_EQ(ChipsOn(text), 4) << zone.text;
    }
}

TEST_F(DeskMovie, LeftClicksStackChipsAndClearbetTakesThemAway) {
    ASSERT_TRUE(Load());
    ASSERT_TRUE(HoldBets());
    // The third table entry carries the text "3" and the first the text "1", which are the keys
    // the chips are counted by below.
    const QPoint tie = ZoneRect(clickzones::Table[2]).center();
    const QPoint banker = ZoneRect(clickzones::Table[0]).center();
    Click(tie);
    Click(tie);
    Click(banker);
    ASSERT_TRUE(testsupport::WaitForEvents([&] { return ChipsOn("3") == 2 && ChipsOn("1") == 1; }, WaitMs))
        << ChipsOn("3") << " " << ChipsOn("1");

    // Unknown zones change nothing.
    for (const char* zone : {"9", "", "3 ", "<3>"})
        player->CallFunction(QString::fromStdString(moviecalls::ClearBetCall(zone)));
    // Follows the calls with unknown zones, so finding exactly two chips leaving and the chip on
    // "1" still there also covers those calls.
    player->CallFunction(QString::fromStdString(moviecalls::ClearBetCall("3")));
    // The chips leave visibly before they are gone.
    EXPECT_TRUE(testsupport::WaitForEvents(
        [&] {
            // Leaving is a passing state, so it has to be awaited before the wait for an empty
            // zone.
            return Eval(QStringLiteral("document.querySelectorAll('#chips .chip.leaving').length")).toInt() ==
                   2;
        },
        WaitMs));
    EXPECT_TRUE(testsupport::WaitForEvents([&] { return ChipsOn("3") == 0; }, WaitMs));
    EXPECT_EQ(ChipsOn("1"), 1);
}

TEST_F(DeskMovie, SetHostShowsServerAndMessageAsText) {
    const std::string message = "<b>Welcome</b> & good 'luck'";
    player->CallFunction(QString::fromStdString(moviecalls::HostCall("http://10.0.0.5:82/", message)));
    // The markup in the message is expected letter for letter in the text content.
    const QString expected =
        QStringLiteral("server http://10.0.0.5:82/ · ") + QString::fromStdString(message);
    EXPECT_TRUE(testsupport::WaitForEvents(
        [&] {
            return Eval(QStringLiteral("document.getElementById('status').textContent"))
                .toString()
                .contains(expected);
        },
        WaitMs))
        << Eval(QStringLiteral("document.getElementById('status').textContent")).toString().toStdString();
    // No child elements under the status line means that the bold tags were not parsed as HTML.
    EXPECT_EQ(Eval(QStringLiteral("document.querySelectorAll('#status *').length")).toInt(), 0);
}

} // namespace

// A main of its own is needed because the widgets require a QApplication. PrepareProcess comes
// before it, and this order must stay. The application object lives until RUN_ALL_TESTS has
// returned, so the suite's window is deleted while it still exists.
int main(int argc, char** argv) {
    PrepareProcess();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
