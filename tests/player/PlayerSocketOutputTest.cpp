// What the client prints while the bridge refuses a SWF movie's connects:
// the program's standard output and error (and with them the engine's helper
// processes', which inherit both) go to a file from the first line of main,
// messages name their source file too, and afterwards no part of the
// bridge's secret is in the file. The refusals: every slot of the movie's
// taken (503), an endpoint where nothing listens (502).
#include "MovieTestSupport.h"
#include "app/OrvaneApplication.h"
#include "app/PrepareProcess.h"
#include "player/MovieSockets.h"
#include "sockets/BridgeLimits.h"
#include "tests/sockets/RawWebSocket.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

using namespace movietest;

// Where standard output and error go for the whole run.
std::string& CapturePath() {
    static std::string path;
    return path;
}

QByteArray Captured() {
    std::fflush(stdout);
    std::fflush(stderr);
    QFile file(QString::fromStdString(CapturePath()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

constexpr char FillerOrigin[] = "orvane://filler";

TEST(PlayerSocketOutput, RefusedConnectsLeaveNoPartOfTheSecretInWhatTheClientPrinted) {
    QTcpServer live;
    ASSERT_TRUE(live.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> peers;
    QObject::connect(&live, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* peer = live.nextPendingConnection())
            peers.append(peer);
    });
    quint16 deadPort = 0;
    {
        QTcpServer dead;
        dead.listen(QHostAddress::LocalHost, 0);
        deadPort = dead.serverPort();
    }
    moviesockets::SetEndpoints({{"127.0.0.1", live.serverPort()}, {"127.0.0.1", deadPort}});
    qWarning("output capture begins");

    FixtureDir fixtures;
    WebMoviePlayer player;
    CommandLog log;
    ASSERT_TRUE(ShowSocketProbe(fixtures, QStringLiteral("socket-output.dll"), player, log));

    // The bridge runs now; a page of the test's own, granted too, learns the
    // address and takes every slot of the movie's.
    const QJsonArray proxies = moviesockets::Grant(QLatin1String(FillerOrigin));
    ASSERT_EQ(proxies.size(), 2);
    const QUrl address(proxies[0].toObject()[QStringLiteral("proxyUrl")].toString());
    const QByteArray secret = address.path().section(QLatin1Char('/'), 1, 1).toLatin1();
    ASSERT_EQ(secret.size(), 64);
    std::vector<std::unique_ptr<sockettest::RawWebSocket>> fillers;
    // A few at a time, as a movie opens its sockets: more openings at once
    // than their own cap would push each other out.
    for (int i = 0; i < socketbridge::MaxConnections; ++i) {
        fillers.push_back(std::make_unique<sockettest::RawWebSocket>());
        fillers.back()->Open(address, QLatin1String(FillerOrigin));
        if (i % 4 == 3)
            ASSERT_TRUE(testsupport::WaitForEvents([&] { return peers.size() == i + 1; }, WaitMs));
    }

    const auto open = [&](quint16 port) {
        player.CallFunction(
            Invoke(QStringLiteral("open"),
                   {QStringLiteral("socket"), QStringLiteral("127.0.0.1"), QString::number(port)}));
    };
    open(live.serverPort());
    ASSERT_TRUE(log.WaitFor("connect", 1));
    EXPECT_NE(log.Last("connect"), "ok") << "the movie got a slot past the cap";
    open(deadPort);
    ASSERT_TRUE(log.WaitFor("connect", 2));
    EXPECT_NE(log.Last("connect"), "ok");
    // A slot let go: the movie's next connect goes through, so the refusals
    // were the bridge's answers and not a bridge that was down.
    fillers.front()->socket.abort();
    ASSERT_TRUE(testsupport::WaitForEvents(
        [&] {
            for (QTcpSocket* peer : peers)
                if (peer->state() == QAbstractSocket::UnconnectedState)
                    return true;
            return false;
        },
        WaitMs));
    open(live.serverPort());
    ASSERT_TRUE(log.WaitFor("connect", 3));
    EXPECT_EQ(log.Last("connect"), "ok");
    // Whatever the engine and its helpers still print about the refusals.
    QTest::qWait(2000);

    const QByteArray output = Captured();
    EXPECT_TRUE(output.contains("output capture begins")) << "the capture saw nothing";
    for (qsizetype at = 0; at + 16 <= secret.size(); at += 4) {
        const QByteArray piece = secret.mid(at, 16);
        const qsizetype found = output.indexOf(piece);
        EXPECT_LT(found, 0) << "part of the secret was printed: "
                            << output.mid(std::max<qsizetype>(0, found - 120), 240).toStdString();
    }
}

} // namespace

int main(int argc, char** argv) {
    // Before anything can print: standard output and error into a file,
    // which the helper processes inherit.
    char path[] = "/tmp/orvane-output-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return 2;
    CapturePath() = path;
    const int out = dup(1);
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
    // Every message names where it came from as well (an engine's message
    // names the address it failed on as its source).
    setenv("QT_MESSAGE_PATTERN", "%{category} %{file}:%{line} %{function} %{message}", 1);

    int rc = 0;
    {
        PrepareProcess();
        OrvaneApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    // What was printed, for the test's log; the file goes.
    const QByteArray output = Captured();
    if (write(out, output.constData(), std::size_t(output.size())) < 0)
        rc = rc ? rc : 3;
    unlink(path);
    return rc;
}
