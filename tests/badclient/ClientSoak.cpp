// The whole client for a long run: the game movie switches the channel every
// 200 ms, the report windows open and close with their buttons, the video
// server restarts now and then. The client's process tree (memory, threads,
// descriptors, sockets) is measured once settled and at the end; the run fails when
// they grew beyond the tolerance, when the window stopped answering, or when
// the program ended.
//   badclient_soak [SECONDS]    (under a private X server: tools/run-soak.sh --client)
#include "ClientHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QUrlQuery>
#include <cstdio>

using namespace badclient;

namespace {

constexpr const char* VideoAddress = "127.0.0.9";
constexpr int SwitchMs = 200;
constexpr int ReportEveryMs = 5000;
constexpr int RestartEveryMs = 15000;
constexpr int SettleMs = 8000;

class VideoServer {
  public:
    explicit VideoServer(QString log) : log_(std::move(log)) {}
    ~VideoServer() { Stop(); }
    bool Start() {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(DistPath(QStringLiteral("orvane-video-server")),
                       {QStringLiteral("--listen"), QLatin1String(VideoAddress), QStringLiteral("--port"),
                        QStringLiteral("5050"), QStringLiteral("--log"), log_});
        // Listening is seen from outside: the receiver's next turn connects.
        return process_.waitForStarted(10000) &&
               !QTest::qWaitFor([this] { return process_.state() == QProcess::NotRunning; }, 500);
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
    int Requests() const {
        QFile file(log_);
        return file.open(QIODevice::ReadOnly) ? static_cast<int>(file.readAll().count('\n')) : 0;
    }

  private:
    QString log_;
    QProcess process_;
};

void Print(const char* when, const TreeFigures& f) {
    std::printf("%s: %d processes, RSS %ld kB, PSS %ld kB, threads %ld, descriptors %ld, sockets %ld\n", when,
                f.processes, f.rssKb, f.pssKb, f.threads, f.fds, f.sockets);
}

bool OpenAndCloseReport(HttpPeer& site, int turn) {
    const bool log = turn % 2 == 0;
    site.Queue(log ? "showLog" : "showHistory", log ? "B1" : "2");
    return WaitForWindow(log ? LogSize : HistorySize, nullptr, 20000) && CloseReportWindows(20000);
}

int Run(int seconds) {
    HttpPeer site;
    ProgramFolder folder;
    if (!folder.Ok() || !folder.Write(QStringLiteral("login.dll"), LoginAtOnce(site.Url())) ||
        !folder.Write(QStringLiteral("desk.dll"), ControlMovie()) ||
        !folder.WriteSettings(site.Url(), VideoAddress)) {
        std::fprintf(stderr, "soak: cannot lay out the program folder\n");
        return 2;
    }
    VideoServer video(folder.Path(QStringLiteral("video.log")));
    if (!video.Start()) {
        std::fprintf(stderr, "soak: the video server did not start (is %s:5050 taken?)\n", VideoAddress);
        return 2;
    }
    Client client(folder);
    TopWindow game;
    if (!client.Started() || !WaitForWindow(GameSize, &game) || !site.WaitForCount("/got?c=setHost", 1)) {
        std::fprintf(stderr, "soak: the game window did not come up\n");
        return 1;
    }
    site.Queue("playGame", "1");
    site.Queue("cycle", QByteArray::number(SwitchMs));
    // Settled: the receiver connected, both report windows were made once.
    bool ok = QTest::qWaitFor([&] { return video.Requests() > 0; }, 20000);
    if (!ok)
        std::fprintf(stderr, "soak: the receiver never reached the video server\n");
    ok = ok && OpenAndCloseReport(site, 0) && OpenAndCloseReport(site, 1) && site.Ping();
    QTest::qWait(SettleMs);
    const TreeFigures start = SampleTree(client.Pid());
    Print("start", start);

    QElapsedTimer clock;
    clock.start();
    int reports = 0, restarts = 0, pings = 0, failures = 0;
    qint64 nextReport = ReportEveryMs, nextRestart = RestartEveryMs;
    while (ok && clock.elapsed() < seconds * 1000LL) {
        if (!client.Running()) {
            std::fprintf(stderr, "soak: the program ended\n");
            ok = false;
            break;
        }
        if (clock.elapsed() >= nextReport) {
            nextReport += ReportEveryMs;
            if (OpenAndCloseReport(site, reports))
                ++reports;
            else
                ++failures, std::fprintf(stderr, "soak: report %d did not open and close\n", reports);
        }
        if (clock.elapsed() >= nextRestart) {
            nextRestart += RestartEveryMs;
            video.Stop();
            QTest::qWait(300);
            if (video.Start())
                ++restarts;
            else
                ++failures, std::fprintf(stderr, "soak: the video server did not start again\n");
        }
        if (site.Ping(20000))
            ++pings;
        else
            ++failures, std::fprintf(stderr, "soak: no answer\n");
        QTest::qWait(500);
    }
    site.Queue("cycle", "0");
    const int before = site.Count("/switches");
    site.Queue("switches");
    ok = ok && site.WaitForCount("/switches", before + 1) && client.Running();
    const int switches = QUrlQuery(QUrl::fromEncoded(site.Last("/switches")).query())
                             .queryItemValue(QStringLiteral("n"))
                             .toInt();
    QTest::qWait(2000);
    const TreeFigures end = SampleTree(client.Pid());
    Print("end", end);
    std::printf("soak: %lld s, %d channel switches, %d video requests, %d server restarts, %d reports opened "
                "and closed, %d pings answered, %d failures\n",
                clock.elapsed() / 1000, switches, video.Requests(), restarts, reports, pings, failures);

    const bool flat = StayedWithinTolerance(start, end);
    // The receiver follows the latest channel at its own pace, so switches
    // that come faster than it connects fold into one request; still, the
    // server must have seen a new request every two seconds on average.
    const bool switched = switches >= seconds * 1000 / SwitchMs / 2 && video.Requests() >= seconds / 2;
    if (!switched)
        std::fprintf(stderr, "soak: too few switches reached the video server\n");

    if (!SendCloseRequest(game.id) || !client.WaitEnded() || client.Crashed() || client.ExitCode() != 0) {
        std::fprintf(stderr, "soak: the program did not end cleanly on its close request\n");
        ok = false;
    }
    return ok && failures == 0 && flat && switched ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 600;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: badclient_soak [SECONDS]\n");
        return 2;
    }
    return Run(seconds);
}
