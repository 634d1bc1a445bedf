#pragma once
// Shared by the game window tests: a program folder with a test movie as
// desk.dll, a game window with its report windows as the program makes them,
// the commands its movie sent, real X input, and the demo servers on loopback.
#include "Paths.h"
#include "game/uMain.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TFrmLog;
class TFrmHistory;

namespace gamewin {

inline constexpr int WaitMs = 20000;

using testsupport::DistPath;
QString FixturePath(const QString& name);

// A program folder: desk.dll is the given fixture; s.ini optional.
struct ProgramFolder {
    QTemporaryDir dir;
    explicit ProgramFolder(const QString& deskFixture);
    QString Path() const { return dir.path() + QLatin1Char('/'); }
    // Writes s.ini with the settings tool: base address and video server line.
    bool WriteSettings(const QString& url, const QString& line);
};

// A game window, then FrmLog and FrmHistory, as the program creates them, and
// a record of every command its movie sends (before the window handles it).
struct GameSession {
    std::unique_ptr<TFrmMain> main;
    std::unique_ptr<TFrmLog> log;
    std::unique_ptr<TFrmHistory> history;
    std::vector<std::pair<QString, QString>> commands;
    // Called after the window handled a command, with that command.
    std::function<void(const QString&)> afterCommand;

    explicit GameSession(GameWindowSetup setup);
    ~GameSession();

    // Shows the window and waits for the movie's "ready".
    bool ShowAndWaitReady();
    // Makes the movie send a command, through its "send" callback.
    void Send(const QString& command, const QString& args);
    int Count(const QString& command) const;
    // The arguments of every "got" (an mCommand call), in order.
    std::vector<QString> Got() const;
    bool WaitForCount(const QString& command, int count, int timeoutMs = WaitMs);
};

inline QPoint Corner(const TFrmMain& w) {
    return w.geometry().topLeft();
}

// What the test movie reports for a clear-bet call of zone.
inline QString ClearBet(const QString& zone) {
    return QStringLiteral("[\"clearbet\",\"%1\",\"0\"]").arg(zone);
}

// xdotool against this test's private display.
// Moves the X pointer to a screen point and clicks there; with repeat 2 the
// clicks come 60 ms apart, within any double-click time.
bool XClick(QPoint screen, int button, int repeat = 1);

// A tool from the program folder, running until the object goes; Start
// waits for the line it prints when it listens and returns its port.
class ServerProcess {
  public:
    ServerProcess(const QString& program, const QStringList& args);
    ~ServerProcess();
    // The port read from the first line that contains marker, or 0.
    int WaitListening(const QString& marker);

  private:
    QProcess process_;
};

} // namespace gamewin
