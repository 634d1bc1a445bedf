// A web site whose report pages answer slowly or with an error: the report
// windows still open from the movie's commands, show what the browser shows,
// close with their Close button, and the game window answers meanwhile.
#include "ClientHarness.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

using namespace badclient;

namespace {

struct Case {
    const char* name;
    int delayMs;
    int status;
};

const Case Cases[] = {
    {"Slow", 10000, 200},
    {"ServerError", 0, 500},
};

struct Report {
    const char* command;
    const char* args;
    QSize size;
    const char* path;
};

const Report Reports[] = {
    {"showLog", "B1", LogSize, "/casino/pop_log.jsp"},
    {"showHistory", "2", HistorySize, "/casino/member/"},
};

void Screenshot(const QString& name) {
    // Kept beside the test's output for a person to look at; not checked.
    QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                 QStringLiteral("/tmp/badclient-%1.png").arg(name)});
}

class BadReportSite : public ::testing::TestWithParam<Case> {};

TEST_P(BadReportSite, ReportWindowsOpenAndCloseWhileTheGameAnswers) {
    HttpPeer site;
    site.SetReportAnswer(GetParam().delayMs, GetParam().status);
    ProgramFolder folder;
    ASSERT_TRUE(folder.Ok());
    ASSERT_TRUE(folder.Write(QStringLiteral("login.dll"), LoginAtOnce(site.Url())));
    ASSERT_TRUE(folder.Write(QStringLiteral("desk.dll"), ControlMovie()));
    ASSERT_TRUE(folder.WriteSettings(site.Url(), "127.0.0.13"));

    Client client(folder);
    ASSERT_TRUE(client.Started());
    TopWindow game;
    ASSERT_TRUE(WaitForWindow(GameSize, &game));
    ASSERT_TRUE(site.WaitForCount("/got?c=setHost", 1));

    for (const Report& report : Reports) {
        SCOPED_TRACE(report.command);
        const int asked = site.Count(report.path);
        site.Queue(report.command, report.args);
        TopWindow window;
        ASSERT_TRUE(WaitForWindow(report.size, &window)) << "the report window did not open";
        ASSERT_TRUE(site.WaitForCount(report.path, asked + 1)) << "the page was not asked for";
        // The page has not come yet (slow) or came as an error: the game
        // window answers all the same.
        EXPECT_TRUE(site.Ping(GetParam().delayMs / 2 + 3000));
        Screenshot(
            QStringLiteral("%1-%2").arg(QLatin1String(GetParam().name), QLatin1String(report.command)));
        ASSERT_TRUE(CloseReportWindows()) << "Close did not close the report window";
        EXPECT_TRUE(client.Running());
        EXPECT_TRUE(site.Ping());
    }
    // A report opened again after closing opens again.
    site.Queue("showLog", "B2");
    EXPECT_TRUE(WaitForWindow(LogSize, nullptr));
    EXPECT_TRUE(CloseReportWindows());

    ASSERT_TRUE(SendCloseRequest(game.id));
    ASSERT_TRUE(client.WaitEnded());
    EXPECT_FALSE(client.Crashed());
    EXPECT_EQ(client.ExitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Site, BadReportSite, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace
