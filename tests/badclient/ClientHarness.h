#pragma once
// The whole client as a person runs it: a copy of the program folder with
// test movies, the program as a child process, a web server of the test on
// loopback that the movies talk to, and the windows on this test's private
// X display.
#include "Paths.h"

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <vector>

namespace badclient {

inline constexpr int WaitMs = 45000;

// Sizes of the client's windows: the login, the game and the two reports.
inline constexpr QSize LoginSize(409, 300);
inline constexpr QSize GameSize(1024, 768);
inline constexpr QSize LogSize(405, 435);
inline constexpr QSize HistorySize(921, 647);

using testsupport::DistPath;
QByteArray Fixture(const QString& name);

// A web server on 127.0.0.1. Report pages (paths under /casino/) are answered
// as the test asks: at once, after a delay, or with an error status. The
// movie's own requests are answered at once: "/next" hands out the queued
// commands one by one ("name\nargs", empty when none is queued).
class HttpPeer : public QObject {
  public:
    HttpPeer();
    QByteArray Url() const; // "http://127.0.0.1:PORT/"
    void Queue(const QByteArray& command, const QByteArray& args = {});
    void SetReportAnswer(int delayMs, int status) {
        reportDelayMs_ = delayMs;
        reportStatus_ = status;
    }
    // Request targets received whose path starts with prefix.
    int Count(const QByteArray& prefix) const;
    QByteArray Last(const QByteArray& prefix) const;
    bool WaitForCount(const QByteArray& prefix, int count, int timeoutMs = WaitMs);
    // Queues a "LoadOK", which the client answers by calling the movie's
    // mCommand, which the movie reports: the client's main thread answered.
    bool Ping(int timeoutMs = WaitMs);

  private:
    void Answer(class QTcpSocket* socket, const QByteArray& target);
    QTcpServer server_;
    std::vector<QByteArray> targets_;
    std::deque<QByteArray> queue_;
    int reportDelayMs_ = 0;
    int reportStatus_ = 200;
};

// A program folder: the program and the decoder library copied from the
// build, the movies as given (a null QByteArray leaves the file out).
class ProgramFolder {
  public:
    ProgramFolder();
    bool Ok() const { return ok_; }
    QString Path(const QString& name = {}) const { return dir_.path() + QLatin1Char('/') + name; }
    bool Write(const QString& name, const QByteArray& bytes);
    // s.ini through the settings tool: one site with this base address, and
    // every channel from 0 to 255 served by videoHost; extra goes to the
    // tool as it stands ("--socket", "127.0.0.1:8083").
    bool WriteSettings(const QByteArray& url, const QByteArray& videoHost, const QStringList& extra = {});

  private:
    QTemporaryDir dir_;
    bool ok_ = false;
};

// The login movie that logs in at once with the given host, and the game
// movie that takes commands from the host's "/next".
QByteArray LoginAtOnce(const QByteArray& host);
QByteArray ControlMovie();

class Client {
  public:
    explicit Client(const ProgramFolder& folder);
    ~Client(); // kills the program if it still runs
    bool Started() const { return started_; }
    qint64 Pid() const { return process_.processId(); }
    bool Running() const { return process_.state() != QProcess::NotRunning; }
    // Waits for the program's end; false when it still runs at the limit.
    bool WaitEnded(int timeoutMs = WaitMs);
    bool Crashed() const { return process_.exitStatus() != QProcess::NormalExit; }
    int ExitCode() const { return process_.exitCode(); }

  private:
    QProcess process_;
    bool started_ = false;
};

// Resident memory in kB of one process, and of it with all its descendants.
long ResidentKb(qint64 pid);
long TreeResidentKb(qint64 pid);

// The process and all its descendants (the engine's helpers), as listed now.
std::vector<qint64> ProcessTree(qint64 pid);
struct TreeFigures {
    long rssKb = 0;
    long pssKb = 0; // shared pages counted once across the tree
    long threads = 0;
    long fds = 0;
    long sockets = 0; // of the descriptors
    int processes = 0;
};
TreeFigures SampleTree(qint64 pid);

// Whether a soak's tree stayed within the growth allowed between its settled
// start and its end: RSS by 64 MB + 20 %, threads by 8, descriptors by 16,
// sockets by 8. The engine's renderers keep caches that grow and shrink on
// their own; a leak per switch, report or restart would pass these within
// minutes. PSS is not judged: it moves with the pages that other programs on
// the machine share with the tree (the engine's library, mapped by another
// client or a test run), by 130 MB in an hour whose RSS stayed flat. Says on
// standard error what was passed.
bool StayedWithinTolerance(const TreeFigures& start, const TreeFigures& end);

// The mapped top-level windows of the display (the display is this test's
// own, so they are the client's).
struct TopWindow {
    unsigned long id = 0;
    QRect geometry;
};
std::vector<TopWindow> MappedWindows();
// Waits for a mapped window of that size; its id is stored in found.
bool WaitForWindow(QSize size, TopWindow* found, int timeoutMs = WaitMs);
bool WaitForNoWindow(QSize size, int timeoutMs = WaitMs);
// What a window manager sends when the user closes a window.
bool SendCloseRequest(unsigned long window);
// A real click with the X test extension, through xdotool.
bool Click(QPoint screen, int button = 1);
// Clicks the Close button of every report window shown now, once; returns
// how many there were.
int ClickCloseOnReports();
// Clicks the Close button of every report window shown until none is left.
bool CloseReportWindows(int timeoutMs = WaitMs);

} // namespace badclient
