// The login window as the program shows it: this test program lies in a
// folder of its own beside a copy of the bundled login movie, which the
// window loads as "login.dll" beside its program once it has been painted.
#include "../player/MovieTestSupport.h"
#include "app/uLogin.h"
#include "player/WebMoviePlayer.h"
#include "tests/support/EventWait.h"

#include <QCoreApplication>
#include <QScreen>
#include <gtest/gtest.h>

using namespace movietest;

TEST(LoginWindow, PropertiesAndTheBundledMovieOnScreen) {
    TFrmLogin login;
    login.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&login));
    EXPECT_EQ(login.windowTitle(), "Orvane");
    EXPECT_EQ(login.geometry().size(), QSize(409, 300)) << "client area";
    EXPECT_EQ(login.minimumSize(), QSize(409, 300)) << "not resizable";
    EXPECT_EQ(login.maximumSize(), QSize(409, 300)) << "not resizable";
    const Qt::WindowFlags flags = login.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_EQ(login.vFlash->geometry(), QRect(0, 0, 409, 300));
    const QRect screen = login.screen()->geometry();
    EXPECT_LE(std::abs(login.frameGeometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(login.frameGeometry().center().y() - screen.center().y()), 1);
    ASSERT_TRUE(testsupport::WaitForEvents([&] { return login.vFlash->HasMovie(); }, WaitMs));
    EXPECT_EQ(login.vFlash->Movie(), QCoreApplication::applicationDirPath() + "/login.dll");
    EXPECT_EQ(login.vFlash->Stage(), QSize(409, 300));

    // The Login button is gold, the background dark green.
    QImage shot;
    auto gold = [](QRgb p) { return qRed(p) > 180 && qGreen(p) > 130 && qBlue(p) < 120; };
    EXPECT_TRUE(testsupport::WaitForEvents(
        [&] {
            shot = login.grab().toImage();
            return gold(shot.pixel(100, 224));
        },
        WaitMs));
    shot.save("/tmp/orvane-login.png");
    const QRgb corner = shot.pixel(30, 60);
    EXPECT_LT(qRed(corner), 60);
    EXPECT_GT(qGreen(corner), qRed(corner));
}
