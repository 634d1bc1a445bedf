#pragma once
// What the kernel reports of a process in /proc: memory, threads, open files,
// its parent. A pid of 0 means this process.
#include <sys/types.h>

#include <vector>

namespace testsupport {

// A field of /proc/PID/status in its own unit (kB for memory, a count for
// "Threads"); -1 when the process or the field is not there.
long StatusField(pid_t pid, const char* field);
// A field of /proc/PID/smaps_rollup in kB ("Pss", "Rss"); -1 when not there.
long RollupField(pid_t pid, const char* field);
// The parent's pid, -1 when the process is gone.
pid_t ParentOf(pid_t pid);

// The process and all its descendants, the process first.
std::vector<pid_t> ProcessTree(pid_t pid);

struct OpenFiles {
    int fds = 0;
    int sockets = 0;
};
OpenFiles CountOpenFiles(pid_t pid);

} // namespace testsupport
