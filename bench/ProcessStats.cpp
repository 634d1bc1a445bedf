#include "bench/ProcessStats.h"

#include <sys/resource.h>
#include <time.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace bench {
namespace {

// The value in KiB of a "Name:   1234 kB" line of a /proc file; 0 if absent.
uint64_t ProcField(const char* path, const std::string& name) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, name.size() + 1, name + ":") == 0) {
            std::istringstream fields(line.substr(name.size() + 1));
            uint64_t kib = 0;
            fields >> kib;
            return kib;
        }
    }
    return 0;
}

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

} // namespace

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

double OtherThreadsCpuSeconds() {
    rusage self{};
    getrusage(RUSAGE_THREAD, &self);
    return ProcessCpuSeconds() - (Seconds(self.ru_utime) + Seconds(self.ru_stime));
}

std::map<std::string, double> ThreadCpuSecondsByName() {
    std::map<std::string, double> out;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream in(task.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // "tid (name) state ..." where the name may hold spaces and parentheses.
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14)
                utime = std::stod(field);
            if (i == 15)
                stime = std::stod(field);
        }
        out[stat.substr(open + 1, close - open - 1)] += (utime + stime) / tick;
    }
    return out;
}

uint64_t RssKiB() {
    return ProcField("/proc/self/status", "VmRSS");
}

uint64_t PeakRssKiB() {
    return ProcField("/proc/self/status", "VmHWM");
}

uint64_t PssKiB() {
    return ProcField("/proc/self/smaps_rollup", "Pss");
}

int64_t RealtimeUs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

} // namespace bench
