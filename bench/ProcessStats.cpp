#include "bench/ProcessStats.h"

#include "ProcFs.h"

#include <sys/resource.h>
#include <time.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace bench {
namespace {

uint64_t KiB(long value) {
    return value > 0 ? static_cast<uint64_t>(value) : 0;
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

uint64_t OtherThreadsWakeups() {
    rusage all{};
    rusage self{};
    getrusage(RUSAGE_SELF, &all);
    getrusage(RUSAGE_THREAD, &self);
    return static_cast<uint64_t>(all.ru_nvcsw - self.ru_nvcsw);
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
    return KiB(testsupport::StatusField(0, "VmRSS"));
}

uint64_t PeakRssKiB() {
    return KiB(testsupport::StatusField(0, "VmHWM"));
}

uint64_t PssKiB() {
    return KiB(testsupport::RollupField(0, "Pss"));
}

int64_t RealtimeUs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

} // namespace bench
