// The whole program: a login movie that logs in at once, a game movie that
// reports the host it was given and then exits; the program ends by itself.
#include "Paths.h"
#include "tests/player/SwfWriter.h"
#include "tests/support/EventWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using testsupport::DistPath;

// A file that cannot be opened gives an empty array.
QByteArray Fixture(const QString& name) {
    QFile file(testsupport::SourcePath(QStringLiteral("tests/gamewindow/fixtures/") + name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray Built(const QString& name) {
    QFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/movies/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The login movie that logs in at once, as an ActionScript 2 movie.
QByteArray SwfLoginAtOnce(const QByteArray& hostUrl) {
    // The "welcome" sent as MSG comes back in the game movie's request, which the test checks at
    // its end.
    const QByteArray actions = swf::GetUrl(QStringLiteral("FSCommand:HOST"), QString::fromUtf8(hostUrl)) +
                               swf::GetUrl(QStringLiteral("FSCommand:MSG"), QStringLiteral("welcome")) +
                               swf::GetUrl(QStringLiteral("FSCommand:userName"), QStringLiteral("tester"));
    return swf::Movie(8, 409, 300, qRgb(0, 0, 0), actions, swf::Form::Zlib);
}

} // namespace

// Both movies HTML, or both SWF movies with the runtime in the program folder
// as an operator copies it.
class Program : public ::testing::TestWithParam<bool> {};

TEST_P(Program, LogsInShowsTheGameAndEndsByItselfOnTheMoviesExit) {
    const bool swf = GetParam();
    // Where the game movie reports in: the login movie's "HOST".
    QTcpServer host;
    // Port 0 lets the system pick a free port, so the host address can be built only after this
    // call.
    ASSERT_TRUE(host.listen(QHostAddress::LocalHost, 0));
    QList<QByteArray> requests;
    QObject::connect(&host, &QTcpServer::newConnection, [&] {
        // One signal can stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket* socket = host.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                // Keeps the request line alone; trimmed removes the carriage return that splitting
                // at the newline leaves.
                requests.append(socket->readAll().split('\n').value(0).trimmed());
                socket->write("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
                // Closes only after the pending reply has been written.
                socket->disconnectFromHost();
            });
        }
    });
    const QByteArray hostUrl = "http://127.0.0.1:" + QByteArray::number(host.serverPort()) + "/";

    QTemporaryDir folder;
    const QString dir = folder.path() + QLatin1Char('/');
    // A copy, not a link: the program looks for its movies beside its own executable, and a link
    // would resolve to the folder it points to.
    ASSERT_TRUE(QFile::copy(DistPath(QStringLiteral("Orvane")), dir + QStringLiteral("Orvane")));
    ASSERT_TRUE(
        QFile::copy(DistPath(QStringLiteral("libHikPlayM4.so")), dir + QStringLiteral("libHikPlayM4.so")));
    QFile::setPermissions(dir + QStringLiteral("Orvane"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (swf) {
        ASSERT_TRUE(QFile::link(DistPath(QStringLiteral("ruffle")), dir + QStringLiteral("ruffle")));
        ASSERT_TRUE(Write(dir + QStringLiteral("login.dll"), SwfLoginAtOnce(hostUrl)));
        ASSERT_TRUE(Write(dir + QStringLiteral("desk.dll"), Built(QStringLiteral("exit-soon.swf"))));
    } else {
        // The fixture holds a placeholder because the port differs from run to run.
        ASSERT_TRUE(Write(dir + QStringLiteral("login.dll"),
                          Fixture(QStringLiteral("login-at-once.html")).replace("__HOST__", hostUrl)));
        ASSERT_TRUE(Write(dir + QStringLiteral("desk.dll"), Fixture(QStringLiteral("exit-soon.html"))));
    }

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(dir + QStringLiteral("Orvane"), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The wait has to process events, since the host server lives in this thread. A plain
    // waitForFinished would leave the game movie's request unanswered.
    const bool ended =
        testsupport::WaitForEvents([&] { return program.state() == QProcess::NotRunning; }, 60000);
    // A failed ASSERT leaves the test at once, so a program that is still running is killed before
    // it.
    if (!ended) {
        program.kill();
        program.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "the program did not end by itself";
    // The exit code has a meaning only after a normal exit, so the status is checked too.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // Gives a late second request time to arrive, which the exact count below would then show.
    QTest::qWait(100);
    // Must be an ASSERT, because the next line reads the first entry.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0], "GET /desk-loaded?msg=welcome HTTP/1.1");
}

// The parameter false runs as "html" and true as "swf".
INSTANTIATE_TEST_SUITE_P(Kinds, Program, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "swf" : "html"); });

int main(int argc, char** argv) {
    // The sockets and the event waits need an application object. One without a GUI is enough, as
    // the windows belong to the child process.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
