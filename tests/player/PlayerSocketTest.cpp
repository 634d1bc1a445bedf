// XMLSocket (ActionScript 2 and 3) and flash.net.Socket of SWF movies in
// the player, through the client's bridge, against real TCP servers on
// loopback: an endpoint the site allows, one it does not list, and one it
// lists where nothing listens. The movies report what they got through
// fscommand.
#include "MovieTestSupport.h"
#include "player/MovieSockets.h"
#include "sockets/BridgeLimits.h"
#include "tests/sockets/OpeningFlood.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace {

using namespace movietest;

enum class Movie { As2Xml, As3Xml, As3Socket };
enum class Reach { Allowed, Unlisted, NothingListening };

struct SocketCase {
    const char* name;
    Movie movie;
    Reach reach;
};

// The endpoints of every test: the site lists the live server by its
// address only, and a port where nothing listens.
struct Servers {
    QTcpServer live;
    quint16 deadPort = 0;
    QList<QTcpSocket*> peers;
    QByteArray received;

    Servers() {
        live.listen(QHostAddress::LocalHost, 0);
        QTcpServer dead;
        dead.listen(QHostAddress::LocalHost, 0);
        deadPort = dead.serverPort();
        QObject::connect(&live, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* peer = live.nextPendingConnection()) {
                peers.append(peer);
                QObject::connect(peer, &QTcpSocket::readyRead, [this, peer] { received += peer->readAll(); });
            }
        });
    }
};

QString Escaped(QString text) {
    return text.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;").replace('"', "&quot;");
}

QByteArray AllBytes() {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes += char(i);
    return bytes + QByteArray(16, '\0') + bytes;
}

// The servers of the whole program: the bridge is made once, at the first
// SWF movie, with the endpoints set before it.
Servers* PlayerSocketServers() {
    static Servers* servers = [] {
        auto* made = new Servers;
        moviesockets::SetEndpoints({{"127.0.0.1", made->live.serverPort()}, {"127.0.0.1", made->deadPort}});
        return made;
    }();
    return servers;
}

class PlayerSocket : public ::testing::TestWithParam<SocketCase> {
  protected:
    static void SetUpTestSuite() {
        servers = PlayerSocketServers();
        fixtures = new FixtureDir;
    }
    static void TearDownTestSuite() { delete fixtures; }
    void SetUp() override {
        servers->peers.clear();
        servers->received.clear();
        player.resize(200, 100);
        player.show();
        log.Attach(player);
        const bool as2 = GetParam().movie == Movie::As2Xml;
        const QString path =
            fixtures->dir + (as2 ? QStringLiteral("/socket-as2.dll") : QStringLiteral("/socket-as3.dll"));
        if (!QFile::exists(path)) {
            if (as2)
                fixtures->Write(QStringLiteral("movie/socket-as2.dll"), swf::XmlSocketProbeMovie());
            else
                QFile::copy(BuiltMoviePath(QStringLiteral("socket-probe.swf")), path);
        }
        player.SetMovie(path);
        ASSERT_TRUE(log.WaitFor("ready")) << "the socket probe never came up";
    }
    bool Xml() const { return GetParam().movie != Movie::As3Socket; }
    void Open(const QString& host, quint16 port) {
        player.CallFunction(
            Invoke(QStringLiteral("open"),
                   {Xml() ? QStringLiteral("xml") : QStringLiteral("socket"), host, QString::number(port)}));
    }
    static bool Connected(const QString& answer) { return answer == "ok" || answer == "true"; }
    QString AllData() const {
        QString all;
        for (const auto& [command, args] : log.commands)
            if (command == "data")
                all += Xml() ? args + QLatin1Char('|') : args;
        return all;
    }

    static inline Servers* servers = nullptr;
    static inline FixtureDir* fixtures = nullptr;
    WebMoviePlayer player;
    CommandLog log;
};

TEST_P(PlayerSocket, ReachesOnlyWhatTheSiteAllows) {
    const SocketCase& c = GetParam();
    if (c.reach == Reach::Unlisted) {
        // The site lists the server as 127.0.0.1, not as localhost.
        Open(QStringLiteral("localhost"), servers->live.serverPort());
        ASSERT_TRUE(log.WaitFor("connect"));
        EXPECT_FALSE(Connected(log.Last("connect"))) << log.Last("connect").toStdString();
        EXPECT_TRUE(servers->peers.isEmpty());
        return;
    }
    if (c.reach == Reach::NothingListening) {
        Open(QStringLiteral("127.0.0.1"), servers->deadPort);
        ASSERT_TRUE(testsupport::WaitForEvents(
            [&] { return log.Count("connect") > 0 && !Connected(log.Last("connect")); }, WaitMs))
            << "connect: " << log.Last("connect").toStdString() << ", close seen " << log.Count("close");
        // The failed connect and nothing else: never connected, never closed.
        EXPECT_EQ(log.Count("connect"), 1);
        EXPECT_EQ(log.Count("close"), 0);
        return;
    }

    Open(QStringLiteral("127.0.0.1"), servers->live.serverPort());
    ASSERT_TRUE(log.WaitFor("connect"));
    ASSERT_TRUE(Connected(log.Last("connect"))) << log.Last("connect").toStdString();
    ASSERT_TRUE(testsupport::WaitForEvents([&] { return servers->peers.size() == 1; }, WaitMs));

    // Movie to server.
    QByteArray up;
    if (Xml()) {
        const QString message = QStringLiteral("<bet zone=\"1\" amount='10'>caf\u00e9 &amp; more</bet>");
        player.CallFunction(Invoke(QStringLiteral("send"), {Escaped(message)}));
        up = message.toUtf8() + '\0';
    } else {
        up = AllBytes();
        player.CallFunction(Invoke(QStringLiteral("send"), {QString::fromLatin1(up.toHex())}));
    }
    ASSERT_TRUE(testsupport::WaitForEvents([&] { return servers->received.size() >= up.size(); }, WaitMs));
    EXPECT_EQ(servers->received, up);

    // Server to movie.
    QTcpSocket* peer = servers->peers[0];
    QString want;
    if (Xml()) {
        static const char Rounds[] = "<round n=\"1\" phase=\"bets\"/>\0<round n=\"2\">\xc3\xa9</round>";
        peer->write(QByteArray(Rounds, sizeof Rounds));
        want = QStringLiteral("<round n=\"1\" phase=\"bets\"/>|<round n=\"2\">\u00e9</round>|");
    } else {
        peer->write(AllBytes());
        want = QString::fromLatin1(AllBytes().toHex()).toUpper();
    }
    ASSERT_TRUE(testsupport::WaitForEvents([&] { return AllData().size() >= want.size(); }, WaitMs))
        << AllData().toStdString();
    EXPECT_EQ(AllData(), want);

    // The server closes: the movie hears of it.
    peer->disconnectFromHost();
    EXPECT_TRUE(log.WaitFor("close")) << "the movie was not told the server closed";

    // Again, and now the movie closes: the server hears of it.
    Open(QStringLiteral("127.0.0.1"), servers->live.serverPort());
    ASSERT_TRUE(log.WaitFor("connect", 2));
    ASSERT_TRUE(testsupport::WaitForEvents([&] { return servers->peers.size() == 2; }, WaitMs));
    bool serverSawClose = false;
    QObject::connect(servers->peers[1], &QTcpSocket::disconnected, [&] { serverSawClose = true; });
    player.CallFunction(Invoke(QStringLiteral("end"), {}));
    ASSERT_TRUE(log.WaitFor("ended"));
    EXPECT_TRUE(testsupport::WaitForEvents([&] { return serverSawClose; }, WaitMs));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerSocket,
    ::testing::Values(SocketCase{"As2XmlSocketAllowed", Movie::As2Xml, Reach::Allowed},
                      SocketCase{"As2XmlSocketUnlisted", Movie::As2Xml, Reach::Unlisted},
                      SocketCase{"As2XmlSocketNothingListening", Movie::As2Xml, Reach::NothingListening},
                      SocketCase{"As3XmlSocketAllowed", Movie::As3Xml, Reach::Allowed},
                      SocketCase{"As3XmlSocketUnlisted", Movie::As3Xml, Reach::Unlisted},
                      SocketCase{"As3XmlSocketNothingListening", Movie::As3Xml, Reach::NothingListening},
                      SocketCase{"As3SocketAllowed", Movie::As3Socket, Reach::Allowed},
                      SocketCase{"As3SocketUnlisted", Movie::As3Socket, Reach::Unlisted},
                      SocketCase{"As3SocketNothingListening", Movie::As3Socket, Reach::NothingListening}),
    [](const auto& info) { return std::string(info.param.name); });

// A server that sends as fast as it can: the movie gets every byte in order,
// and the client's own thread keeps turning meanwhile (the bridge has a
// thread of its own; the page reads as fast as the runtime takes it).
TEST(PlayerSocketFlood, AServerFloodReachesTheMovieWholeAndTheClientKeepsTurning) {
    FixtureDir fixtures;
    Servers& servers = *PlayerSocketServers();
    servers.peers.clear();
    WebMoviePlayer player;
    CommandLog log;
    ASSERT_TRUE(ShowSocketProbe(fixtures, QStringLiteral("flood.dll"), player, log));
    player.CallFunction(Invoke(QStringLiteral("open"), {QStringLiteral("socket"), QStringLiteral("127.0.0.1"),
                                                        QString::number(servers.live.serverPort())}));
    ASSERT_TRUE(log.WaitFor("connect"));
    ASSERT_EQ(log.Last("connect"), "ok");
    ASSERT_TRUE(testsupport::WaitForEvents([&] { return servers.peers.size() == 1; }, WaitMs));

    // Twice what the bridge queues each way, so that its reading waits on the
    // page; the probe writes every byte back as hex, which a loaded machine
    // does at a few hundred KiB a second.
    constexpr int Total = 2 * 1024 * 1024 + 12345;
    QByteArray flood(Total, '\0');
    for (int i = 0; i < Total; ++i)
        flood[i] = char((i * 7 + i / 4096) % 256);
    servers.peers[0]->write(flood);
    int turns = 0;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] { ++turns; });
    turn.start(20);
    const auto received = [&] {
        qsizetype hexChars = 0;
        for (const auto& [command, args] : log.commands)
            hexChars += command == "data" ? args.size() : 0;
        return hexChars / 2;
    };
    ASSERT_TRUE(testsupport::WaitForEvents([&] { return received() >= Total; }, 300000)) << received();
    QString all;
    for (const auto& [command, args] : log.commands)
        if (command == "data")
            all += args;
    EXPECT_EQ(all, QString::fromLatin1(flood.toHex()).toUpper());
    EXPECT_GT(turns, 0) << "the client's thread did not turn while the flood came in";
}

// A local process floods the bridge's port with openings that trickle and
// come back as soon as they are let go, more than the movie's slots and the
// openings' cap together: the movie's connect, as the engine makes it, still
// goes through, and its bytes reach the server.
TEST(PlayerSocketFlood, OpeningsFloodingTheBridgeDoNotKeepTheMovieOut) {
    FixtureDir fixtures;
    Servers& servers = *PlayerSocketServers();
    servers.peers.clear();
    servers.received.clear();
    WebMoviePlayer player;
    CommandLog log;
    ASSERT_TRUE(ShowSocketProbe(fixtures, QStringLiteral("opening-flood.dll"), player, log));
    // The bridge runs now; its port is all the flood knows.
    const QJsonArray proxies = moviesockets::Grant(QStringLiteral("orvane://flood-port"));
    ASSERT_FALSE(proxies.isEmpty());
    const quint16 port = quint16(QUrl(proxies[0].toObject()[QStringLiteral("proxyUrl")].toString()).port());
    sockettest::OpeningFlood flood(port, socketbridge::MaxConnections + socketbridge::MaxOpenings);
    ASSERT_TRUE(testsupport::WaitForEvents([&] { return flood.reopened.load() > 0; }, WaitMs));

    for (int round = 1; round <= 3; ++round) {
        player.CallFunction(
            Invoke(QStringLiteral("open"), {QStringLiteral("socket"), QStringLiteral("127.0.0.1"),
                                            QString::number(servers.live.serverPort())}));
        ASSERT_TRUE(log.WaitFor("connect", round));
        ASSERT_EQ(log.Last("connect"), "ok") << "round " << round;
        ASSERT_TRUE(testsupport::WaitForEvents([&] { return servers.peers.size() == round; }, WaitMs));
        player.CallFunction(Invoke(QStringLiteral("send"), {QStringLiteral("0a0b0c")}));
        ASSERT_TRUE(testsupport::WaitForEvents([&] { return servers.received.size() == 3 * round; }, WaitMs));
        player.CallFunction(Invoke(QStringLiteral("end"), {}));
        ASSERT_TRUE(log.WaitFor("ended", round));
    }
    EXPECT_EQ(servers.received, QByteArray("\x0a\x0b\x0c\x0a\x0b\x0c\x0a\x0b\x0c"));
}

// An HTML movie's host serves the SWF page too (a movie may play SWF files
// of its folder), but never with the bridge's addresses in it.
TEST(PlayerSocketPages, AnHtmlMoviesHostNeverCarriesTheBridge) {
    FixtureDir fixtures;
    const QString path = fixtures.Write(
        QStringLiteral("movie/look.dll"),
        "<!DOCTYPE html><script>var r = new XMLHttpRequest(); r.open('GET', '/.orvane/swf.html?movie=x.swf');"
        "r.onload = function () { fscommand('page', (r.responseText.indexOf('orvane-sockets') >= 0 ? 'list ' "
        ": '') +"
        " (r.responseText.indexOf('ws://') >= 0 ? 'bridge' : 'none')); }; r.send();</script>");
    WebMoviePlayer player;
    player.resize(200, 100);
    player.show();
    CommandLog log;
    log.Attach(player);
    player.SetMovie(path);
    ASSERT_TRUE(log.WaitFor("page"));
    // The page is the SWF page (its data element is there), with an empty list.
    EXPECT_EQ(log.Last("page"), "list none");
}

} // namespace
