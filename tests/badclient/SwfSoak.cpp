// The whole client with the demo's SWF movies for a long run, driven with X
// input as a person would: the SWF login signs in over http through the
// client, the SWF table takes its rounds from the site's table feed over its
// socket through the bridge, a channel button is clicked every second, a
// report window opens every ten seconds and closes with its button, the video
// server restarts every 15 s and the site with its feed every minute. The
// client's process tree (memory, threads, descriptors, sockets) is measured
// once warmed up, every minute and at the end; the run fails when they grew
// beyond the tolerance (and, in a run of 40 minutes or more, when memory
// still grew over its second half), when the table stopped hearing its feed,
// when a report did not open or when the program ended.
//   badclient_swf_soak [SECONDS]
// The table asks for its feed on the demo's fixed ports, so the run takes
// those (tools/run-soak.sh --client --swf gives it a network of its own).
#include "ClientHarness.h"
#include "ProcFs.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <cstdio>
#include <optional>

using namespace badclient;

namespace {

// The demo's site and its table feed (movies/swf/Desk.hx asks for it there).
constexpr char SiteAddress[] = "127.0.0.1";
constexpr quint16 SitePort = 8082;
constexpr quint16 FeedPort = 8083;
constexpr char VideoAddress[] = "127.0.0.1";
constexpr quint16 VideoPort = 5050;

constexpr int SwitchEveryMs = 1000;
constexpr int ReportEveryMs = 10000;
constexpr int VideoRestartEveryMs = 15000;
constexpr int SiteRestartEveryMs = 60000;
constexpr int SampleEveryMs = 60000;
// The same work as the run before the first figures: the runtime's and the
// engine's caches fill during the first minute.
constexpr int WarmUpMs = 90000;
// The feed sends a round every 20 s; the table answers each.
constexpr int FeedSilenceMs = 45000;
// The table's retry after its feed went is 3 s; a restart of the site takes
// about a second.
constexpr int FeedBackMs = 20000;

// The runtime's heap only grows, in steps, until its working size: that takes
// the first ten to twenty minutes. A run of at least SettledRunS is judged
// again over its second half, where the tree's memory must stay within
// SettledSlackKb (about 2 % of it): a leak of 10 kB a switch or 100 kB a
// report would pass it in half an hour.
constexpr int SettledRunS = 40 * 60;
constexpr long SettledSlackKb = 16 * 1024;

// Centres of the table movie's buttons and the login movie's user field
// (movies/swf/Desk.hx, Login.hx), in window pixels.
constexpr QPoint ChannelButtons[] = {{812, 51}, {870, 51}, {928, 51}, {986, 51},
                                     {812, 91}, {870, 91}, {928, 91}, {986, 91}};
constexpr QPoint TableLogButton(841, 207);
constexpr QPoint HistoryButton(821, 247);
constexpr QPoint UserField(205, 122);

bool Answers(const char* address, quint16 port) {
    QTcpSocket probe;
    probe.connectToHost(QLatin1String(address), port);
    return probe.waitForConnected(500);
}

// A server program of the program folder, started and stopped again.
class Server {
  public:
    // Its output goes to output (appended), so that an hour's run prints
    // only the soak's own lines.
    Server(QString program, QStringList args, const char* address, quint16 port, QString output)
        : program_(std::move(program)), args_(std::move(args)), address_(address), port_(port),
          output_(std::move(output)) {}
    ~Server() { Stop(); }
    bool Start() {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(output_, QIODevice::Append);
        process_.start(program_, args_);
        return process_.waitForStarted(10000) &&
               QTest::qWaitFor(
                   [this] { return process_.state() == QProcess::NotRunning || Answers(address_, port_); },
                   10000) &&
               process_.state() != QProcess::NotRunning;
    }
    void Stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

  private:
    QString program_;
    QStringList args_;
    const char* address_;
    quint16 port_;
    QString output_;
    QProcess process_;
};

// Lines of a server's request log that start with prefix.
int CountLines(const QString& path, const QByteArray& prefix) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    int n = 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        n += line.startsWith(prefix) ? 1 : 0;
    return n;
}

bool CopyFolder(const QString& folder, const QString& to) {
    const QString from = QFileInfo(folder).absoluteFilePath();
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(file, target))
            return false;
    }
    return true;
}

// What a process of the tree is: the program, or the engine's helper of
// that type ("zygote", "utility", ...); the zygote's children, which keep
// its command line, are the renderers.
QString TypeOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("gone");
    for (const QByteArray& arg : file.readAll().split('\0'))
        if (arg.startsWith("--type="))
            return QString::fromLatin1(arg.mid(7));
    return QStringLiteral("program");
}

QString KindOf(qint64 pid) {
    const QString type = TypeOf(pid);
    if (type == u"zygote" && TypeOf(testsupport::ParentOf(pid)) == u"zygote")
        return QStringLiteral("renderer");
    return type;
}

void Print(const char* when, qint64 pid) {
    const TreeFigures f = SampleTree(pid);
    QStringList each;
    for (qint64 p : ProcessTree(pid))
        each << QStringLiteral("%1 %2 kB").arg(KindOf(p)).arg(ResidentKb(p));
    std::printf("%s: %d processes, RSS %ld kB, PSS %ld kB, threads %ld, descriptors %ld, sockets %ld (%s)\n",
                when, f.processes, f.rssKb, f.pssKb, f.threads, f.fds, f.sockets,
                qPrintable(each.join(", ")));
    std::fflush(stdout);
}

bool Xdotool(const QStringList& args) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    return tool.waitForFinished(20000) && tool.exitCode() == 0;
}

// Signs in with the demo account: the login movie takes input once the
// runtime has loaded it, which a loaded machine stretches to seconds, so the
// typing is tried again until the game window comes.
bool LogIn(TopWindow* game) {
    TopWindow login;
    if (!WaitForWindow(LoginSize, &login, 60000))
        return false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        QTest::qWait(3000);
        const QPoint field = login.geometry.topLeft() + UserField;
        // xdotool's "type" takes every word after it as text: one call each.
        const auto type = [](const char* text) {
            return Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"),
                            QLatin1String(text)});
        };
        const auto key = [](const char* name) {
            return Xdotool({QStringLiteral("key"), QLatin1String(name)});
        };
        Click(field);
        QTest::qWait(300);
        key("ctrl+a");
        type("demo");
        key("Tab");
        key("ctrl+a");
        type("demo");
        key("Return");
        if (WaitForWindow(GameSize, game, 15000))
            return true;
    }
    return false;
}

class Soak {
  public:
    explicit Soak(ProgramFolder& folder)
        : siteLog_(folder.Path(QStringLiteral("site.log"))),
          videoLog_(folder.Path(QStringLiteral("video.log"))),
          site_(DistPath(QStringLiteral("orvane-demo-site")),
                {QStringLiteral("--listen"), QLatin1String(SiteAddress), QStringLiteral("--port"),
                 QString::number(SitePort), QStringLiteral("--feed-port"), QString::number(FeedPort),
                 QStringLiteral("--log"), siteLog_},
                SiteAddress, SitePort, folder.Path(QStringLiteral("site.out"))),
          video_(DistPath(QStringLiteral("orvane-video-server")),
                 {QStringLiteral("--listen"), QLatin1String(VideoAddress), QStringLiteral("--port"),
                  QString::number(VideoPort), QStringLiteral("--log"), videoLog_},
                 VideoAddress, VideoPort, folder.Path(QStringLiteral("video.out"))) {}

    bool StartServers() { return site_.Start() && video_.Start(); }
    int FeedConnects() const { return CountLines(siteLog_, "XMLSOCKET connect"); }
    int FeedSeen() const { return CountLines(siteLog_, "XMLSOCKET seen "); }
    int ReportRequests() const { return CountLines(siteLog_, "GET /casino/"); }
    int Logins() const { return CountLines(siteLog_, "POST /casino/login.jsp"); }
    int VideoRequests() const { return CountLines(videoLog_, ""); }

    // Runs the table's work for ms: switches, reports, restarts, and the
    // feed's watch. False at the first thing that did not happen.
    bool Work(const TopWindow& game, Client& client, qint64 ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            if (!client.Running()) {
                std::fprintf(stderr, "soak: the program ended\n");
                return false;
            }
            const qint64 now = total_.elapsed();
            if (now >= nextSwitch_) {
                nextSwitch_ = now + SwitchEveryMs;
                Click(game.geometry.topLeft() + ChannelButtons[switches_++ % std::size(ChannelButtons)]);
            }
            if (now >= nextReport_) {
                nextReport_ = now + ReportEveryMs;
                if (!Report(game))
                    return false;
            }
            if (now >= nextVideoRestart_) {
                nextVideoRestart_ = now + VideoRestartEveryMs;
                video_.Stop();
                QTest::qWait(300);
                if (!video_.Start()) {
                    std::fprintf(stderr, "soak: the video server did not start again\n");
                    return false;
                }
                ++videoRestarts_;
            }
            if (now >= nextSiteRestart_) {
                nextSiteRestart_ = now + SiteRestartEveryMs;
                if (!RestartSite())
                    return false;
            }
            const int seen = FeedSeen();
            if (seen != lastSeen_) {
                lastSeen_ = seen;
                lastSeenAt_ = now;
            } else if (now - lastSeenAt_ > FeedSilenceMs) {
                std::fprintf(stderr, "soak: the table showed no round of its feed for %d s\n",
                             FeedSilenceMs / 1000);
                return false;
            }
            QTest::qWait(200);
        }
        return true;
    }

    void PrintCounts() const {
        std::printf(
            "soak: %lld s, %d logins, %d channel clicks, %d video requests, %d video server restarts, "
            "%d site restarts, %d reports opened and closed (%d report requests), %d feed connects, "
            "%d rounds seen\n",
            total_.elapsed() / 1000, Logins(), switches_, VideoRequests(), videoRestarts_, siteRestarts_,
            reports_, ReportRequests(), FeedConnects(), FeedSeen());
        std::fflush(stdout);
    }
    int Reports() const { return reports_; }
    int Switches() const { return switches_; }
    int SiteRestarts() const { return siteRestarts_; }

  private:
    bool Report(const TopWindow& game) {
        const bool log = reports_ % 2 == 0;
        const int asked = ReportRequests();
        Click(game.geometry.topLeft() + (log ? TableLogButton : HistoryButton));
        if (!WaitForWindow(log ? LogSize : HistorySize, nullptr, 20000)) {
            std::fprintf(stderr, "soak: report %d did not open\n", reports_);
            return false;
        }
        // The page came from the site before the window is closed.
        if (!QTest::qWaitFor([&] { return ReportRequests() > asked; }, 20000) || !CloseReportWindows(20000)) {
            std::fprintf(stderr, "soak: report %d did not load or close\n", reports_);
            return false;
        }
        ++reports_;
        return true;
    }

    bool RestartSite() {
        const int connects = FeedConnects();
        site_.Stop();
        QTest::qWait(500);
        if (!site_.Start()) {
            std::fprintf(stderr, "soak: the site did not start again\n");
            return false;
        }
        ++siteRestarts_;
        // The table finds its feed gone and connects again through the bridge.
        if (!QTest::qWaitFor([&] { return FeedConnects() > connects; }, FeedBackMs)) {
            std::fprintf(stderr, "soak: the table did not reach its feed again after the site's restart\n");
            return false;
        }
        return true;
    }

    QString siteLog_, videoLog_;
    Server site_, video_;
    QElapsedTimer total_ = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    qint64 nextSwitch_ = 0, nextReport_ = 0, nextVideoRestart_ = VideoRestartEveryMs,
           nextSiteRestart_ = SiteRestartEveryMs;
    int switches_ = 0, reports_ = 0, videoRestarts_ = 0, siteRestarts_ = 0;
    int lastSeen_ = 0;
    qint64 lastSeenAt_ = 0;
};

bool LayOut(ProgramFolder& folder) {
    const QString swf = DistPath(QStringLiteral("../movies-swf/"));
    const QByteArray site = QByteArray("http://") + SiteAddress + ':' + QByteArray::number(SitePort) + '/';
    return folder.Ok() &&
           QFile::copy(swf + QStringLiteral("login.dll"), folder.Path(QStringLiteral("login.dll"))) &&
           QFile::copy(swf + QStringLiteral("desk.dll"), folder.Path(QStringLiteral("desk.dll"))) &&
           CopyFolder(DistPath(QStringLiteral("ruffle")), folder.Path(QStringLiteral("ruffle"))) &&
           folder.Write(QStringLiteral("login-site.js"), "window.ORVANE_LOGIN_SITE = \"" + site + "\";\n") &&
           folder.WriteSettings(site, VideoAddress,
                                {QStringLiteral("--site"), QStringLiteral("demo"), QStringLiteral("--socket"),
                                 QStringLiteral("%1:%2").arg(QLatin1String(SiteAddress)).arg(FeedPort)});
}

int Run(int seconds) {
    if (Answers(SiteAddress, SitePort) || Answers(SiteAddress, FeedPort) ||
        Answers(VideoAddress, VideoPort)) {
        std::fprintf(stderr, "soak: the demo's ports are taken; run it in a network of its own "
                             "(tools/run-soak.sh --client --swf)\n");
        return 2;
    }
    ProgramFolder folder;
    if (!LayOut(folder)) {
        std::fprintf(stderr, "soak: cannot lay out the program folder\n");
        return 2;
    }
    Soak soak(folder);
    if (!soak.StartServers()) {
        std::fprintf(stderr, "soak: the demo site or the video server did not start\n");
        return 2;
    }
    Client client(folder);
    TopWindow game;
    if (!client.Started() || !LogIn(&game)) {
        std::fprintf(stderr, "soak: the SWF login did not lead to the game window\n");
        return 1;
    }
    if (!QTest::qWaitFor([&] { return soak.FeedSeen() > 0; }, 60000)) {
        std::fprintf(stderr, "soak: the SWF table never showed a round of its feed\n");
        return 1;
    }
    bool ok = soak.Work(game, client, WarmUpMs);
    const TreeFigures start = SampleTree(client.Pid());
    Print("warmed up", client.Pid());
    QElapsedTimer clock;
    clock.start();
    std::optional<TreeFigures> half;
    qint64 halfAtS = 0;
    while (ok && clock.elapsed() < seconds * 1000LL) {
        ok = soak.Work(game, client, std::min<qint64>(SampleEveryMs, seconds * 1000LL - clock.elapsed()));
        char when[32];
        std::snprintf(when, sizeof when, "at %lld s", clock.elapsed() / 1000);
        Print(when, client.Pid());
        if (!half && clock.elapsed() >= seconds * 500LL) {
            half = SampleTree(client.Pid());
            halfAtS = clock.elapsed() / 1000;
        }
    }
    // Still for a moment, then the figures.
    QTest::qWait(3000);
    const TreeFigures end = SampleTree(client.Pid());
    Print("end", client.Pid());
    soak.PrintCounts();
    bool settled = true;
    if (half) {
        std::printf("second half, from %lld s: RSS %+ld kB, PSS %+ld kB, threads %+ld, descriptors %+ld, "
                    "sockets %+ld\n",
                    halfAtS, end.rssKb - half->rssKb, end.pssKb - half->pssKb, end.threads - half->threads,
                    end.fds - half->fds, end.sockets - half->sockets);
        std::fflush(stdout);
        settled = seconds < SettledRunS || end.rssKb <= half->rssKb + SettledSlackKb;
        if (!settled)
            std::fprintf(stderr, "soak: the tree grew by more than %ld kB over the second half\n",
                         SettledSlackKb);
    }

    const bool flat = StayedWithinTolerance(start, end);
    // Switches come faster than the receiver connects at times, and fold
    // into one request; still, most clicks must have reached the server.
    const bool switched = soak.VideoRequests() >= soak.Switches() / 2;
    if (!switched)
        std::fprintf(stderr, "soak: too few channel clicks reached the video server\n");
    const bool fed = soak.FeedConnects() > soak.SiteRestarts();
    if (!fed)
        std::fprintf(stderr, "soak: the table did not reconnect to its feed after every restart\n");

    if (!SendCloseRequest(game.id) || !client.WaitEnded() || client.Crashed() || client.ExitCode() != 0) {
        std::fprintf(stderr, "soak: the program did not end cleanly on its close request\n");
        ok = false;
    }
    return ok && flat && settled && switched && fed ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 600;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: badclient_swf_soak [SECONDS]\n");
        return 2;
    }
    return Run(seconds);
}
