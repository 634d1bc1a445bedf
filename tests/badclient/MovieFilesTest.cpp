// Broken movie files: the program never crashes. A broken login movie still
// gives a login window that closes like any other, ending the program with 0;
// a broken game movie (after a login that succeeds at once) still gives a game
// window that keeps answering and closes.
#include "ClientHarness.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTest>
#include <gtest/gtest.h>

using namespace badclient;

namespace {

enum class Damage { Garbage, Empty, Directory, Huge, Missing };

struct Case {
    const char* name;
    Damage damage;
};

// Puts the damaged movie in place of name in the folder.
bool Damaged(ProgramFolder& folder, const QString& name, Damage damage) {
    switch (damage) {
    case Damage::Garbage: {
        QByteArray bytes(256 * 1024, '\0');
        QRandomGenerator random(11);
        for (char& c : bytes)
            c = static_cast<char>(random.bounded(256));
        return folder.Write(name, bytes);
    }
    case Damage::Empty:
        return folder.Write(name, QByteArray(""));
    case Damage::Directory:
        return QDir().mkpath(folder.Path(name));
    case Damage::Huge: {
        // 20 MB of a page that never ends: markup and binary runs mixed.
        QByteArray bytes;
        bytes.reserve(20 << 20);
        QRandomGenerator random(5);
        while (bytes.size() < (20 << 20)) {
            bytes += "<div><script>fscommand('";
            for (int i = 0; i < 4096; ++i)
                bytes += static_cast<char>(random.bounded(256));
        }
        return folder.Write(name, bytes);
    }
    case Damage::Missing:
        return !QFile::exists(folder.Path(name));
    }
    return false;
}

const Case Cases[] = {
    {"Garbage", Damage::Garbage}, {"Empty", Damage::Empty},     {"Directory", Damage::Directory},
    {"Huge", Damage::Huge},       {"Missing", Damage::Missing},
};

class BrokenMovie : public ::testing::TestWithParam<Case> {};

#ifdef BADCLIENT_BROKEN_LOGIN
TEST_P(BrokenMovie, LoginWindowOpensAndClosingItEndsTheProgramWithZero) {
    ProgramFolder folder;
    ASSERT_TRUE(folder.Ok());
    ASSERT_TRUE(Damaged(folder, QStringLiteral("login.dll"), GetParam().damage));
    ASSERT_TRUE(folder.Write(QStringLiteral("desk.dll"), ControlMovie()));

    Client client(folder);
    ASSERT_TRUE(client.Started());
    TopWindow login;
    ASSERT_TRUE(WaitForWindow(LoginSize, &login)) << "no login window";
    // Whatever the engine makes of the file, it has had time to do it.
    QTest::qWait(1500);
    ASSERT_TRUE(client.Running()) << "the program ended on its own";
    ASSERT_EQ(MappedWindows().size(), 1u) << "a window besides the login window";

    ASSERT_TRUE(SendCloseRequest(login.id));
    ASSERT_TRUE(client.WaitEnded()) << "closing the login window did not end the program";
    EXPECT_FALSE(client.Crashed());
    EXPECT_EQ(client.ExitCode(), 0);
}
#endif

#ifdef BADCLIENT_BROKEN_DESK
TEST_P(BrokenMovie, GameWindowOpensAnswersAndCloses) {
    HttpPeer site;
    ProgramFolder folder;
    ASSERT_TRUE(folder.Ok());
    ASSERT_TRUE(folder.Write(QStringLiteral("login.dll"), LoginAtOnce(site.Url())));
    ASSERT_TRUE(Damaged(folder, QStringLiteral("desk.dll"), GetParam().damage));

    Client client(folder);
    ASSERT_TRUE(client.Started());
    TopWindow game;
    ASSERT_TRUE(WaitForWindow(GameSize, &game)) << "no game window";
    ASSERT_TRUE(WaitForNoWindow(LoginSize)) << "the login window stayed";
    QTest::qWait(1500);
    ASSERT_TRUE(client.Running()) << "the program ended on its own";

    // Input the window handles itself: a right click on a bet zone is
    // measured by the client and passed to a movie that cannot take it.
    ASSERT_TRUE(Click(game.geometry.topLeft() + QPoint(800, 450), 3));
    ASSERT_TRUE(Click(game.geometry.topLeft() + QPoint(100, 600), 1));
    QTest::qWait(500);
    ASSERT_TRUE(client.Running());
    const auto windows = MappedWindows();
    ASSERT_EQ(windows.size(), 1u) << "a window besides the game window";
    EXPECT_EQ(windows[0].id, game.id);

    ASSERT_TRUE(SendCloseRequest(game.id));
    ASSERT_TRUE(client.WaitEnded()) << "closing the game window did not end the program";
    EXPECT_FALSE(client.Crashed());
    EXPECT_EQ(client.ExitCode(), 0);
    // Nothing of the broken movie reached the web: the only requests would
    // have come from a working movie.
    EXPECT_EQ(site.Count("/"), 0);
}
#endif

INSTANTIATE_TEST_SUITE_P(Files, BrokenMovie, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace
