#pragma once
// This process's CPU time and memory, as the kernel reports them.
#include <cstdint>
#include <map>
#include <string>

namespace bench {

// User plus system CPU time of every thread of this process, in seconds.
double ProcessCpuSeconds();
// The same, less the calling thread's own: what the process spends besides
// the measuring thread, whose polling would otherwise count as the subject's.
double OtherThreadsCpuSeconds();
// Times the threads of this process besides the calling one went to sleep of
// their own accord (voluntary context switches): each is a wake-up later.
uint64_t OtherThreadsWakeups();
struct ThreadStats {
    double cpuSeconds = 0;
    uint64_t wakeups = 0; // voluntary context switches
};
// CPU seconds and wake-ups of each named thread of this process (threads
// with the same name added up), from /proc/self/task.
std::map<std::string, ThreadStats> ThreadStatsByName();
// Resident set size now and at its peak (VmRSS, VmHWM), in KiB.
uint64_t RssKiB();
uint64_t PeakRssKiB();
// Proportional set size now, in KiB (smaps_rollup).
uint64_t PssKiB();
// CLOCK_REALTIME in microseconds: the clock the decoder library stamps with.
int64_t RealtimeUs();

} // namespace bench
