// A bad s.ini beside the whole client: the game window opens and works with
// the defaults (the login movie supplies the web server, as always).
#include "ClientHarness.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTest>
#include <gtest/gtest.h>

using namespace badclient;

namespace {

QByteArray RandomBytes(qsizetype size, quint32 seed) {
    QByteArray bytes(size, '\0');
    QRandomGenerator random(seed);
    for (char& c : bytes)
        c = static_cast<char>(random.bounded(256));
    return bytes;
}

struct Case {
    const char* name;
    QByteArray (*bytes)();
};

const Case Cases[] = {
    {"Binary", [] { return RandomBytes(64 * 1024, 1); }},
    {"FortyMegabytes",
     [] {
         QByteArray line = "[a]\nurl=" + QByteArray(1000, 'q') + "\n";
         return line.repeated(40 * 1024 * 1024 / line.size());
     }},
    {"UnknownTokens",
     [] { return QByteArray("[a]\nurl=zz,xx,??,q,w,\x01,\nline=kk,ll,mm,;;;,,,,\nother=1\n[b]\nurl=\n"); }},
};

class BadSettingsFile : public ::testing::TestWithParam<Case> {};

TEST_P(BadSettingsFile, GameWindowOpensAndWorks) {
    HttpPeer site;
    ProgramFolder folder;
    ASSERT_TRUE(folder.Ok());
    ASSERT_TRUE(folder.Write(QStringLiteral("login.dll"), LoginAtOnce(site.Url())));
    ASSERT_TRUE(folder.Write(QStringLiteral("desk.dll"), ControlMovie()));
    ASSERT_TRUE(folder.Write(QStringLiteral("s.ini"), GetParam().bytes()));

    Client client(folder);
    ASSERT_TRUE(client.Started());
    TopWindow game;
    ASSERT_TRUE(WaitForWindow(GameSize, &game));
    ASSERT_TRUE(site.WaitForCount("/got?c=setHost", 1)) << "the movie did not get its host";
    ASSERT_TRUE(site.Ping());
    // A report page goes to the login's web server (the movie's "LoadOK"
    // took it), whatever the settings file said.
    site.Queue("showLog", "B1");
    ASSERT_TRUE(WaitForWindow(LogSize, nullptr));
    ASSERT_TRUE(site.WaitForCount("/casino/pop_log.jsp", 1));
    EXPECT_TRUE(CloseReportWindows());
    // A right click on the banker zone reaches the movie as its clear-bet call.
    ASSERT_TRUE(Click(game.geometry.topLeft() + QPoint(800, 450), 3));
    EXPECT_TRUE(site.WaitForCount("/got?c=clearbet&a=1", 1));
    EXPECT_TRUE(site.Ping());

    ASSERT_TRUE(SendCloseRequest(game.id));
    ASSERT_TRUE(client.WaitEnded());
    EXPECT_FALSE(client.Crashed());
    EXPECT_EQ(client.ExitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(File, BadSettingsFile, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace
