/*
 * Drives a real game window for the tests and records what its movie sends. A program folder
 * supplies the movie as desk.dll, and a session builds the window on that folder and wraps the
 * movie's command handler, so each command is logged, handled by the window and then announced to
 * the test. Input goes in through the movie's "send" callback or through xdotool, and the results
 * come back asynchronously, so tests wait on the recorded commands. Helper servers run as child
 * processes that last as long as their objects.
 */
#include "GameWindowSupport.h"
#include "tests/support/EventWait.h"

#include "player/WebMoviePlayer.h"
#include "reports/uHistory.h"
#include "reports/uLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

namespace gamewin {

QString FixturePath(const QString& name) {
    // The SWF twins of the fixtures are compiled in the build, beside the tests.
    if (name.endsWith(QStringLiteral(".swf")))
        return QCoreApplication::applicationDirPath() + QStringLiteral("/movies/") + name;
    return testsupport::SourcePath(QStringLiteral("tests/gamewindow/fixtures/") + name);
}

ProgramFolder::ProgramFolder(const QString& deskFixture) {
    QFile::copy(FixturePath(deskFixture), Path() + QStringLiteral("desk.dll"));
}

bool ProgramFolder::WriteSettings(const QString& url, const QString& line) {
    return QProcess::execute(DistPath(QStringLiteral("orvane-settings")),
                             {QStringLiteral("write"), dir.path(), QStringLiteral("--url"), url,
                              QStringLiteral("--line"), line}) == 0;
}

GameSession::GameSession(GameWindowSetup setup) {
    main = std::make_unique<TFrmMain>(std::move(setup));
    FrmMain = main.get();
    log = std::make_unique<TFrmLog>(main.get());
    FrmLog = log.get();
    history = std::make_unique<TFrmHistory>(main.get());
    FrmHistory = history.get();
    // The window's own handler is kept and called from the wrapper, so this must come after the
    // window has been constructed. The command is recorded first and stays on record even if the
    // handler throws; afterCommand is then not called.
    auto handle = main->vFlash->OnFSCommand;
    main->vFlash->OnFSCommand = [this, handle](const QString& command, const QString& args) {
        commands.emplace_back(command, args);
        handle(command, args);
        if (afterCommand)
            afterCommand(command);
    };
}

GameSession::~GameSession() {
    // Each global is cleared before its window goes, so nothing can reach a destroyed window
    // through it. The reports were made with the main window and go before it.
    FrmHistory = nullptr;
    history.reset();
    FrmLog = nullptr;
    log.reset();
    main.reset();
}

bool GameSession::ShowAndWaitReady() {
    main->show();
    return WaitForCount(QStringLiteral("ready"), 1) && QTest::qWaitForWindowExposed(main.get());
}

void GameSession::Send(const QString& command, const QString& args) {
    // The ampersand must be replaced first: "<" becomes "&lt;", and the other order would turn
    // that into "&amp;lt;".
    auto escape = [](QString text) {
        return text.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
            .replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    };
    // The two-argument arg fills both places in one pass, so a "%2" inside command stays as text.
    main->vFlash->CallFunction(
        QStringLiteral("<invoke name=\"send\" returntype=\"xml\"><arguments><string>%1</string>"
                       "<string>%2</string></arguments></invoke>")
            .arg(escape(command), escape(args)));
}

int GameSession::Count(const QString& command) const {
    int n = 0;
    for (const auto& c : commands)
        n += c.first == command;
    return n;
}

std::vector<QString> GameSession::Got() const {
    std::vector<QString> got;
    for (const auto& c : commands)
        if (c.first == QStringLiteral("got"))
            got.push_back(c.second);
    return got;
}

bool GameSession::WaitForCount(const QString& command, int count, int timeoutMs) {
    // The count runs from the start of the session, not from this call: after ShowAndWaitReady,
    // the next "ready" has to be awaited with 2.
    return testsupport::WaitForEvents([&] { return Count(command) >= count; }, timeoutMs);
}

bool XClick(QPoint screen, int button, int repeat) {
    // Blocks until xdotool ends. True means only that the tool succeeded; the application handles
    // the click later, in its event loop.
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QString::number(screen.x()),
                              QString::number(screen.y()), QStringLiteral("click"),
                              QStringLiteral("--repeat"), QString::number(repeat), QStringLiteral("--delay"),
                              QStringLiteral("60"), QString::number(button)}) == 0;
}

ServerProcess::ServerProcess(const QString& program, const QStringList& args) {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // A program that cannot start is not reported here; WaitListening then returns 0.
    process_.start(DistPath(program), args);
}

ServerProcess::~ServerProcess() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// Collects output for up to 100 waits of 200 ms, about 20 seconds for a silent process, and gives
// up early once the process has ended with nothing left to read.
int ServerProcess::WaitListening(const QString& marker) {
    QByteArray seen;
    const QRegularExpression port(QStringLiteral(":(\\d+)/?\\s*$"));
    for (int tries = 0; tries < 100; ++tries) {
        if (!process_.waitForReadyRead(200) && process_.state() == QProcess::NotRunning)
            return 0;
        seen += process_.readAll();
        for (const QByteArray& line : seen.split('\n')) {
            const QString text = QString::fromUtf8(line);
            if (!text.contains(marker))
                continue;
            const auto match = port.match(text.trimmed());
            if (match.hasMatch())
                return match.captured(1).toInt();
        }
    }
    return 0;
}

} // namespace gamewin
