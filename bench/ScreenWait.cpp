// Watches the screen as a person would for the whole-client benchmarks: polls
// the mean colour of a screen area every 10 ms until it comes within a
// tolerance of a wanted colour, and meanwhile notes when a request log file
// first grows. Prints "ready" once it has its starting point, then
//   log_us=<CLOCK_REALTIME µs of the log's first growth, 0 if none>
//   picture_us=<CLOCK_REALTIME µs the colour was first seen, 0 if never>
//   colour=<R G B last seen>
//
// Usage: orvane_bench_screenwait --rect X Y W H --rgb R G B [--tol N]
//                                [--log FILE] [--timeout SECONDS]
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <time.h>

namespace {
struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
struct ImageDestroyer {
    void operator()(XImage* i) const { XDestroyImage(i); }
};

long long RealtimeUs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

long long FileSize(const std::string& path) {
    struct stat st {};
    return path.empty() || stat(path.c_str(), &st) != 0 ? -1 : static_cast<long long>(st.st_size);
}

struct Options {
    int x = 0, y = 0, w = 0, h = 0;
    int rgb[3] = {0, 0, 0};
    int tolerance = 30;
    std::string log;
    double timeout = 10;
};

bool ParseInt(const char* text, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < -100000 || v > 100000)
        return false;
    out = static_cast<int>(v);
    return true;
}

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const int left = argc - i - 1;
        if (a == "--rect" && left >= 4) {
            if (!ParseInt(argv[i + 1], o.x) || !ParseInt(argv[i + 2], o.y) || !ParseInt(argv[i + 3], o.w) ||
                !ParseInt(argv[i + 4], o.h))
                return false;
            i += 4;
        } else if (a == "--rgb" && left >= 3) {
            for (int c = 0; c < 3; ++c)
                if (!ParseInt(argv[i + 1 + c], o.rgb[c]))
                    return false;
            i += 3;
        } else if (a == "--tol" && left >= 1) {
            if (!ParseInt(argv[++i], o.tolerance))
                return false;
        } else if (a == "--log" && left >= 1) {
            o.log = argv[++i];
        } else if (a == "--timeout" && left >= 1) {
            o.timeout = std::atof(argv[++i]);
        } else {
            return false;
        }
    }
    return o.w > 0 && o.h > 0 && o.timeout > 0;
}

// Mean colour of the area; false when the area cannot be read (off screen).
bool MeanColour(Display* d, const Options& o, int out[3]) {
    std::unique_ptr<XImage, ImageDestroyer> image(XGetImage(d, DefaultRootWindow(d), o.x, o.y,
                                                            static_cast<unsigned>(o.w),
                                                            static_cast<unsigned>(o.h), AllPlanes, ZPixmap));
    if (!image)
        return false;
    const unsigned long rm = image->red_mask, gm = image->green_mask, bm = image->blue_mask;
    const auto shiftOf = [](unsigned long mask) {
        int s = 0;
        while (mask != 0 && (mask & 1UL) == 0) {
            mask >>= 1;
            ++s;
        }
        return s;
    };
    const int rs = shiftOf(rm), gs = shiftOf(gm), bs = shiftOf(bm);
    const auto scale = [](unsigned long v, unsigned long mask, int shift) {
        const unsigned long max = mask >> shift;
        return max == 0 ? 0.0 : double(v) * 255.0 / double(max);
    };
    double sum[3] = {0, 0, 0};
    for (int row = 0; row < o.h; ++row)
        for (int col = 0; col < o.w; ++col) {
            const unsigned long p = XGetPixel(image.get(), col, row);
            sum[0] += scale((p & rm) >> rs, rm, rs);
            sum[1] += scale((p & gm) >> gs, gm, gs);
            sum[2] += scale((p & bm) >> bs, bm, bs);
        }
    const double n = double(o.w) * o.h;
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<int>(sum[c] / n + 0.5);
    return true;
}

// X errors (an area partly off screen) are not fatal here: the poll goes on.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: orvane_bench_screenwait --rect X Y W H --rgb R G B [--tol N] [--log FILE] "
                     "[--timeout SECONDS]\n");
        return 2;
    }
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) {
        std::fprintf(stderr, "orvane_bench_screenwait: no display\n");
        return 1;
    }
    XSetErrorHandler(IgnoreXError);

    const long long logStart = FileSize(o.log);
    std::printf("ready\n");
    std::fflush(stdout);

    long long logUs = 0, pictureUs = 0;
    int seen[3] = {-1, -1, -1};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.timeout);
    while (std::chrono::steady_clock::now() < deadline) {
        if (logUs == 0 && FileSize(o.log) > logStart)
            logUs = RealtimeUs();
        const long long before = RealtimeUs();
        if (MeanColour(display.get(), o, seen)) {
            bool near = true;
            for (int c = 0; c < 3; ++c)
                near = near && std::abs(seen[c] - o.rgb[c]) <= o.tolerance;
            if (near) {
                // The picture was on screen when the grab began at the latest.
                pictureUs = before;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (logUs == 0 && FileSize(o.log) > logStart)
        logUs = RealtimeUs();
    std::printf("log_us=%lld\npicture_us=%lld\ncolour=%d %d %d\n", logUs, pictureUs, seen[0], seen[1],
                seen[2]);
    return pictureUs != 0 ? 0 : 3;
}
