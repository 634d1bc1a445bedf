// orvane_bench_video: measures the live video pipeline as the game window runs
// it (receiver, StreamBuf, video start and stop, the real decoder library
// showing its pictures through the video surface) against a running orvane-video-server. Prints one
// "key=value" line per figure for tools/run-bench.sh.
//
//   orvane_bench_video --port N [--switches 20] [--starts 5] [--latency-seconds 60]
//                      [--idle-seconds 10] [--rss-switches 100]
//   orvane_bench_video --port N --capture FILE --seconds S
//   orvane_bench_video --port N --play-seconds S [--channel 1]
//     plays one channel for S seconds after its start, as a player compared
//     with others would: start-up and steady CPU apart, pictures drawn,
//     dropped and late
//     --trace FILE: every 10 ms, the age of the picture on the panel since the
//     server encoded it ("realtime_us age_ms drawn behind_ms marks", drawn 1
//     when a new picture came since the last line; behind_ms the library's
//     estimate of how far behind steady play it is, when drawn plus the time
//     since; marks the panel's marks over it, 1 frozen, 2 behind), for a link
//     that stalls or drops
//   --panel WxH (default 248x190, the game window's default panel) for both
#include "SurfacePanel.h"
#include "bench/Percentiles.h"
#include "bench/ProcessStats.h"
#include "bench/StreamCapture.h"
#include "common/ThreadName.h"
#include "contracts/HikPlayMpeg4.h"
#include "video/VideoPipeline.h"

#include <QGuiApplication>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// The game window's default video panel.
constexpr int DefaultPanelWidth = 248;
constexpr int DefaultPanelHeight = 190;
constexpr double FramePeriodMs = 40;
constexpr int64_t PtsWrap = int64_t{1} << 33;
constexpr const char* MeasuringThreadName = "bench-driver";

std::map<std::string, std::string> ParseArgs(int argc, char** argv) {
    std::map<std::string, std::string> args;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strncmp(argv[i], "--", 2) == 0)
            args[argv[i] + 2] = argv[i + 1];
    }
    return args;
}

double Number(const std::map<std::string, std::string>& args, const char* key, double fallback) {
    const auto it = args.find(key);
    return it == args.end() ? fallback : std::atof(it->second.c_str());
}

void Print(const char* key, double value) {
    std::printf("%s=%.6f\n", key, value);
    std::fflush(stdout);
}

void PrintSummary(const std::string& prefix, const bench::Summary& s) {
    Print((prefix + "_count").c_str(), static_cast<double>(s.count));
    Print((prefix + "_median").c_str(), s.median);
    Print((prefix + "_p95").c_str(), s.p95);
    Print((prefix + "_worst").c_str(), s.worst);
    Print((prefix + "_best").c_str(), s.best);
}

HikPlayStatistics Stats() {
    HikPlayStatistics s{};
    Hik_PlayM4_GetStatistics(0, &s);
    return s;
}

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

double MsSince(int64_t fromUs, int64_t toUs) {
    return static_cast<double>(toUs - fromUs) / 1000.0;
}

// One start of a channel, timed in its stages, all on CLOCK_REALTIME.
struct StartTiming {
    bool ok = false;
    double playVideoMs = 0;    // the call itself (its stop and its 100 ms wait)
    double untilAttemptMs = 0; // the receiver's waits until it starts connecting
    double attemptToChunkMs = 0;
    double chunkToPictureMs = 0;
    double totalMs = 0;
};

StartTiming StartChannel(uMain::VideoPipeline& pipeline, uint8_t channel) {
    const uMain::ReceiverCounters& counters = pipeline.ClientThread()->Counters();
    const int attempts = counters.connectAttempts.load();
    int chunksAtAttempt = 0;
    StartTiming t;
    const int64_t start = bench::RealtimeUs();
    pipeline.PlayVideo(channel);
    const int64_t returned = bench::RealtimeUs();
    int64_t attempt = 0;
    int64_t chunk = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        const int64_t now = bench::RealtimeUs();
        // Chunks of the old channel keep coming until the receiver drops that
        // connection, so only chunks after the new attempt count.
        if (!attempt && counters.connectAttempts.load() > attempts) {
            attempt = now;
            chunksAtAttempt = counters.chunks.load();
        }
        if (attempt && !chunk && counters.chunks.load() > chunksAtAttempt)
            chunk = now;
        const HikPlayStatistics s = Stats();
        if (s.firstDrawnRealtimeUs != 0) {
            attempt = attempt ? attempt : now;
            chunk = chunk ? chunk : now;
            t.ok = true;
            t.playVideoMs = MsSince(start, returned);
            t.untilAttemptMs = MsSince(start, attempt);
            t.attemptToChunkMs = MsSince(attempt, chunk);
            t.chunkToPictureMs = MsSince(chunk, s.firstDrawnRealtimeUs);
            t.totalMs = MsSince(start, s.firstDrawnRealtimeUs);
            break;
        }
        SleepMs(1);
    }
    return t;
}

void ReportStarts(const std::string& prefix, const std::vector<StartTiming>& starts) {
    std::vector<double> total, play, waits, rest, toChunk, toPicture;
    int failed = 0;
    for (const StartTiming& t : starts) {
        if (!t.ok) {
            ++failed;
            continue;
        }
        total.push_back(t.totalMs);
        play.push_back(t.playVideoMs);
        waits.push_back(t.untilAttemptMs);
        rest.push_back(t.totalMs - t.untilAttemptMs);
        toChunk.push_back(t.attemptToChunkMs);
        toPicture.push_back(t.chunkToPictureMs);
    }
    Print((prefix + "_failed").c_str(), failed);
    PrintSummary(prefix + "_total_ms", bench::Summarize(total));
    PrintSummary(prefix + "_playvideo_ms", bench::Summarize(play));
    PrintSummary(prefix + "_fixed_waits_ms", bench::Summarize(waits));
    PrintSummary(prefix + "_rest_ms", bench::Summarize(rest));
    PrintSummary(prefix + "_connect_to_first_chunk_ms", bench::Summarize(toChunk));
    PrintSummary(prefix + "_first_chunk_to_picture_ms", bench::Summarize(toPicture));
}

int64_t Age90k(int64_t realtimeUs, int64_t pts90k) {
    const int64_t at90k = (realtimeUs * 9 / 100) % PtsWrap;
    return ((at90k - pts90k) % PtsWrap + PtsWrap) % PtsWrap;
}

// Plays on for `seconds`, sampling each newly drawn picture's age since the
// server encoded it, and the CPU time of the pipeline's threads (all but
// this measuring one) over the same span; with a trace, also the age of the
// picture on the panel at each look, which keeps growing while it is frozen,
// and the panel's `marks`.
void MeasureSteadyState(double seconds, std::FILE* trace = nullptr, const std::function<int()>& marks = {}) {
    struct Sample {
        double atS;
        double latencyMs;
    };
    std::vector<Sample> samples;
    const HikPlayStatistics first = Stats();
    const double cpuStart = bench::OtherThreadsCpuSeconds();
    const uint64_t wakeupsStart = bench::OtherThreadsWakeups();
    const auto threadsStart = bench::ThreadStatsByName();
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    int64_t lastSeen = first.lastDrawnRealtimeUs;
    while (Clock::now() < end) {
        const HikPlayStatistics s = Stats();
        const bool drawn = s.lastDrawnRealtimeUs != lastSeen && s.lastDrawnPts90k >= 0;
        if (drawn) {
            lastSeen = s.lastDrawnRealtimeUs;
            const int64_t age90k = Age90k(s.lastDrawnRealtimeUs, s.lastDrawnPts90k);
            samples.push_back({std::chrono::duration<double>(Clock::now() - start).count(),
                               static_cast<double>(age90k) / 90.0});
        }
        if (trace && s.lastDrawnPts90k >= 0) {
            const int64_t nowUs = bench::RealtimeUs();
            std::fprintf(trace, "%lld %.1f %d %.1f %d\n", static_cast<long long>(nowUs),
                         static_cast<double>(Age90k(nowUs, s.lastDrawnPts90k)) / 90.0, drawn ? 1 : 0,
                         static_cast<double>(s.lastDrawnBehindUs + (nowUs - s.lastDrawnRealtimeUs)) / 1000.0,
                         marks ? marks() : 0);
        }
        SleepMs(10);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = bench::OtherThreadsCpuSeconds() - cpuStart;
    const uint64_t wakeups = bench::OtherThreadsWakeups() - wakeupsStart;
    const auto threadsEnd = bench::ThreadStatsByName();
    const HikPlayStatistics last = Stats();

    std::vector<double> all, head, tail;
    for (const Sample& s : samples) {
        all.push_back(s.latencyMs);
        if (s.atS < 10)
            head.push_back(s.latencyMs);
        if (s.atS >= wall - 10)
            tail.push_back(s.latencyMs);
    }
    Print("steady_seconds", wall);
    PrintSummary("latency_ms", bench::Summarize(all));
    Print("latency_first10s_median_ms", bench::Summarize(head).median);
    // Late: shown more than one frame period after the usual delay.
    const double usual = bench::Summarize(all).median;
    Print("playing_late", static_cast<double>(std::count_if(all.begin(), all.end(), [usual](double ms) {
              return ms > usual + FramePeriodMs;
          })));
    Print("playing_dropped", static_cast<double>((last.framesDecoded - first.framesDecoded) -
                                                 std::min(last.framesDecoded - first.framesDecoded,
                                                          last.framesDrawn - first.framesDrawn)));
    Print("latency_last10s_median_ms", bench::Summarize(tail).median);
    Print("playing_fps", static_cast<double>(last.framesDrawn - first.framesDrawn) / wall);
    Print("playing_decoded_fps", static_cast<double>(last.framesDecoded - first.framesDecoded) / wall);
    Print("playing_kbit_per_s", static_cast<double>(last.bytesTaken - first.bytesTaken) * 8 / 1000 / wall);
    Print("playing_decode_errors", static_cast<double>(last.decodeErrors - first.decodeErrors));
    Print("playing_picture_width", last.width);
    Print("playing_picture_height", last.height);
    Print("playing_cpu_seconds_per_second", cpu / wall);
    Print("playing_wakeups_per_second", static_cast<double>(wakeups) / wall);
    // Every thread but the measuring one: the video threads, the toolkit's
    // thread that paints the panel (it keeps the program's name) and the
    // toolkit's helpers.
    for (const auto& [name, stats] : threadsEnd) {
        if (name == MeasuringThreadName)
            continue;
        const auto before = threadsStart.find(name);
        const bench::ThreadStats was = before == threadsStart.end() ? bench::ThreadStats{} : before->second;
        std::string key = name;
        for (char& c : key)
            if (c == ' ' || c == '=')
                c = '_';
        Print(("playing_thread_cpu_percent_" + key).c_str(),
              (stats.cpuSeconds - was.cpuSeconds) / wall * 100);
        Print(("playing_thread_wakeups_per_second_" + key).c_str(),
              static_cast<double>(stats.wakeups - was.wakeups) / wall);
    }
}

void PrintMemory(const char* stage) {
    const std::string prefix = stage;
    Print((prefix + "_rss_kib").c_str(), static_cast<double>(bench::RssKiB()));
    Print((prefix + "_pss_kib").c_str(), static_cast<double>(bench::PssKiB()));
    Print((prefix + "_peak_rss_kib").c_str(), static_cast<double>(bench::PeakRssKiB()));
}

struct PanelSize {
    int width = DefaultPanelWidth;
    int height = DefaultPanelHeight;
};

PanelSize Panel(const std::map<std::string, std::string>& args) {
    PanelSize size;
    const auto it = args.find("panel");
    if (it != args.end() && std::sscanf(it->second.c_str(), "%dx%d", &size.width, &size.height) != 2)
        throw std::runtime_error("bad --panel: " + it->second);
    return size;
}

// One channel, played as another player would play it: what the start costs,
// then the steady figures.
int RunPlay(const std::map<std::string, std::string>& args, uint16_t port, testsupport::SurfacePanel& panel) {
    const double seconds = Number(args, "play-seconds", 20);
    const auto channel = static_cast<uint8_t>(Number(args, "channel", 1));
    const double cpuStart = bench::OtherThreadsCpuSeconds();
    const auto wallStart = Clock::now();
    Hik_PlayM4_InitDDraw(panel.WindowId());
    const std::vector<std::string> servers(9, "127.0.0.1");
    uMain::ReceiverConfig receiver;
    receiver.port = port;
    uMain::VideoPipeline pipeline(servers, panel, Hik_PlayM4_GetFileHeadLength(), receiver);
    pipeline.StartReceiver();
    const StartTiming start = StartChannel(pipeline, channel);
    Print("first_start_ok", start.ok);
    Print("start_rest_ms", start.totalMs - start.untilAttemptMs);
    // Start-up: everything until a second after the first picture.
    SleepMs(1000);
    Print("startup_cpu_seconds", bench::OtherThreadsCpuSeconds() - cpuStart);
    Print("startup_wall_seconds", std::chrono::duration<double>(Clock::now() - wallStart).count());
    const uint64_t shownBefore = panel.PicturesShown();
    std::FILE* trace = nullptr;
    if (args.count("trace") && !(trace = std::fopen(args.at("trace").c_str(), "w")))
        throw std::runtime_error("cannot write " + args.at("trace"));
    MeasureSteadyState(seconds, trace, [&panel] { return panel.Marks(); });
    if (trace)
        std::fclose(trace);
    Print("shown_per_second", static_cast<double>(panel.PicturesShown() - shownBefore) / seconds);
    PrintMemory("mem_playing");
    pipeline.StopVideo();
    pipeline.Shutdown();
    return 0;
}

int RunPipeline(const std::map<std::string, std::string>& args, uint16_t port,
                testsupport::SurfacePanel& panel) {
    const int switches = static_cast<int>(Number(args, "switches", 20));
    const int starts = static_cast<int>(Number(args, "starts", 5));
    const double steadySeconds = Number(args, "latency-seconds", 60);
    const double idleSeconds = Number(args, "idle-seconds", 10);
    const int rssSwitches = static_cast<int>(Number(args, "rss-switches", 100));

    Hik_PlayM4_InitDDraw(panel.WindowId());
    const int headLen = Hik_PlayM4_GetFileHeadLength();
    const std::vector<std::string> servers(9, "127.0.0.1");
    uMain::ReceiverConfig receiver;
    receiver.port = port;
    uMain::VideoPipeline pipeline(servers, panel, headLen, receiver);
    pipeline.StartReceiver();
    PrintMemory("mem_before_video");

    // The first start, then a few seconds of play: the baseline for memory.
    const StartTiming firstStart = StartChannel(pipeline, 1);
    Print("first_start_ok", firstStart.ok);
    SleepMs(3000);
    PrintMemory("mem_after_first_switch");

    std::vector<StartTiming> fromPlaying;
    for (int i = 0; i < switches; ++i) {
        fromPlaying.push_back(StartChannel(pipeline, static_cast<uint8_t>(i % 8 + 1)));
        SleepMs(1000);
    }
    ReportStarts("switch", fromPlaying);

    // Starts from stopped video meet the receiver in its idle turn.
    std::vector<StartTiming> fromStopped;
    for (int i = 0; i < starts; ++i) {
        pipeline.StopVideo();
        SleepMs(1000 + 37 * i);
        fromStopped.push_back(StartChannel(pipeline, static_cast<uint8_t>(i % 8 + 1)));
        SleepMs(500);
    }
    ReportStarts("start", fromStopped);

    MeasureSteadyState(steadySeconds);
    PrintMemory("mem_playing");

    pipeline.StopVideo();
    SleepMs(1000);
    const double idleCpuStart = bench::OtherThreadsCpuSeconds();
    const auto idleStart = Clock::now();
    SleepMs(static_cast<int>(idleSeconds * 1000));
    const double idleWall = std::chrono::duration<double>(Clock::now() - idleStart).count();
    Print("stopped_cpu_seconds_per_second", (bench::OtherThreadsCpuSeconds() - idleCpuStart) / idleWall);

    int failedSwitches = 0;
    for (int i = 0; i < rssSwitches; ++i)
        failedSwitches += !StartChannel(pipeline, static_cast<uint8_t>(i % 8 + 1)).ok;
    SleepMs(3000);
    Print("rss_switches", rssSwitches);
    Print("rss_switches_failed", failedSwitches);
    PrintMemory("mem_after_switches");

    const auto stopStart = Clock::now();
    pipeline.StopVideo();
    pipeline.Shutdown();
    Print("stop_and_shutdown_ms",
          std::chrono::duration<double, std::milli>(Clock::now() - stopStart).count());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const auto args = ParseArgs(argc, argv);
    const auto port = static_cast<uint16_t>(Number(args, "port", 0));
    if (port == 0) {
        std::fprintf(stderr, "usage: orvane_bench_video --port N [--capture FILE --seconds S] [options]\n");
        return 2;
    }
    try {
        if (args.count("capture")) {
            const double seconds = Number(args, "seconds", 20);
            const uint64_t bytes = bench::CaptureStream(port, 1, seconds, args.at("capture"));
            Print("capture_seconds", seconds);
            Print("capture_bytes", static_cast<double>(bytes));
            return 0;
        }
        // The toolkit paints the panel on this thread while the benchmark
        // runs on its own, as the game window's thread and the video
        // threads do in the program.
        QGuiApplication app(argc, argv);
        const PanelSize size = Panel(args);
        testsupport::SurfacePanel panel(size.width, size.height);
        int result = 1;
        std::thread body([&] {
            common::NameCurrentThread(MeasuringThreadName);
            try {
                result =
                    args.count("play-seconds") ? RunPlay(args, port, panel) : RunPipeline(args, port, panel);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "orvane_bench_video: %s\n", e.what());
            }
            QMetaObject::invokeMethod(
                &app, [] { QGuiApplication::quit(); }, Qt::QueuedConnection);
        });
        app.exec();
        body.join();
        return result;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane_bench_video: %s\n", e.what());
        return 1;
    }
}
