// A game movie that floods the client with commands of every kind (the exit
// and the minimising left out), valid and invalid, with arguments of up to
// 10 MB among them: the client neither crashes nor stops answering, its
// memory stays bounded and it shows no window besides its own three.
#include "ClientHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace badclient;

namespace {

constexpr int FloodMs = 6000;
// While a report window is modal over the game page, the page runs its
// script far slower (a few seconds of flood took up to 50 s on the shared
// two-core machine); the limit is for a hang, not for speed.
constexpr int FloodSlackMs = 100000;

bool OnlyTheClientsWindows(const std::vector<TopWindow>& windows) {
    for (const TopWindow& w : windows) {
        const QSize size = w.geometry.size();
        if (size != GameSize && size != LogSize && size != HistorySize)
            return false;
    }
    return windows.size() <= 3;
}

TEST(CommandFlood, EveryKindThousandsASecondWithHugeArguments) {
    HttpPeer site;
    ProgramFolder folder;
    ASSERT_TRUE(folder.Ok());
    ASSERT_TRUE(folder.Write(QStringLiteral("login.dll"), LoginAtOnce(site.Url())));
    ASSERT_TRUE(folder.Write(QStringLiteral("desk.dll"), ControlMovie()));
    // Every channel on a loopback address where nothing listens.
    ASSERT_TRUE(folder.WriteSettings(site.Url(), "127.0.0.13"));

    Client client(folder);
    ASSERT_TRUE(client.Started());
    TopWindow game;
    ASSERT_TRUE(WaitForWindow(GameSize, &game));
    ASSERT_TRUE(site.WaitForCount("/got?c=setHost", 1)) << "the movie never got its host";
    ASSERT_TRUE(site.Ping());
    const long startKb = TreeResidentKb(client.Pid());
    const long startMainKb = ResidentKb(client.Pid());
    ASSERT_GT(startMainKb, 0);

    // Phase times are printed for a person reading the log, never checked.
    QElapsedTimer phase;
    phase.start();
    site.Queue("flood", QByteArray::number(FloodMs));
    long peakMainKb = startMainKb;
    bool onlyOwn = true;
    int closed = 0;
    std::vector<TopWindow> stray;
    const bool flooded = QTest::qWaitFor(
        [&] {
            peakMainKb = std::max(peakMainKb, ResidentKb(client.Pid()));
            const auto windows = MappedWindows();
            if (!OnlyTheClientsWindows(windows)) {
                onlyOwn = false;
                stray = windows;
            }
            // A person closes the reports the flood opens; the game page
            // under a modal report window makes no progress of its own.
            closed += ClickCloseOnReports();
            return site.Count("/flooded") > 0 || !client.Running();
        },
        FloodMs + FloodSlackMs);
    ASSERT_TRUE(client.Running()) << "the program ended during the flood";
    ASSERT_TRUE(flooded) << "the movie did not finish its flood; calls back so far: " << site.Count("/got")
                         << ", polls: " << site.Count("/next")
                         << ", report pages asked: " << site.Count("/casino/")
                         << ", last call back: " << site.Last("/got").left(80).constData();
    const qint64 floodMs = phase.restart();
    const QUrlQuery done(QUrl::fromEncoded(site.Last("/flooded")).query());
    const int sent = done.queryItemValue(QStringLiteral("sent")).toInt();
    const int huge = done.queryItemValue(QStringLiteral("huge")).toInt();
    // The premise of the test: the movie really flooded.
    EXPECT_GE(sent, 5000);
    EXPECT_GE(huge, 5);

    // The client still answers, even under the report windows the flood
    // opened, and the reports close with their buttons.
    EXPECT_TRUE(site.Ping()) << "no answer after the flood";
    const qint64 pingMs = phase.restart();
    EXPECT_TRUE(onlyOwn) << "a window of another size appeared; windows: " << stray.size();
    EXPECT_TRUE(OnlyTheClientsWindows(MappedWindows()));
    EXPECT_TRUE(CloseReportWindows());
    EXPECT_TRUE(site.Ping()) << "no answer after the reports closed";

    const long endKb = TreeResidentKb(client.Pid());
    std::printf(
        "flood: %d commands (%d huge) in %lld ms, first ping after it %lld ms, %d calls back, %d report "
        "windows closed during it; client RSS "
        "%ld -> peak %ld kB; with the engine %ld -> %ld kB\n",
        sent, huge, static_cast<long long>(floodMs), static_cast<long long>(pingMs), site.Count("/got"),
        closed, startMainKb, peakMainKb, startKb, endKb);
    // Ten huge arguments held at once would be 100 MB per copy: the client
    // keeps none of them beyond the command that carried it.
    EXPECT_LT(peakMainKb - startMainKb, 512 * 1024);

    ASSERT_TRUE(SendCloseRequest(game.id));
    ASSERT_TRUE(client.WaitEnded());
    EXPECT_FALSE(client.Crashed());
    EXPECT_EQ(client.ExitCode(), 0);
}

} // namespace
