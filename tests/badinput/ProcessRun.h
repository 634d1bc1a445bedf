#pragma once
// Runs a program to its end with its output captured, killing it when it
// outlives a generous limit.
#include <string>
#include <vector>

namespace badinput {

struct RunResult {
    bool exited = false; // ended by itself (not killed, not signalled)
    int status = -1;     // exit status when it exited
    int signal = 0;      // the signal that ended it, 0 if none
    std::string out;
};

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, int limitMs);

// The process's resident set in kB, from /proc/self/status.
long ResidentKb();
// Open file descriptors of this process.
int OpenFds();

} // namespace badinput
