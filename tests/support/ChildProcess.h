#pragma once
// A program started by a test: its output to a pipe, a file, nowhere or the
// test's own; read line by line or whole; stopped with a signal, with a
// limit on every wait. The child is killed and reaped when the object goes.
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

enum class Sink {
    Pipe,    // standard output only: read with ReadLine / ReadAll
    File,    // kept in a private file: read with Out / Err
    Discard, // /dev/null
    Inherit, // the test's own
};

struct ExitStatus {
    bool exited = false;   // ended by itself with a status
    int status = -1;       // its exit status when it exited
    int signal = 0;        // the signal that ended it, 0 if none
    bool timedOut = false; // it outlived the limit and was killed
    // The shell's form: the status, or 128 plus the signal; -1 when unknown.
    int Code() const { return exited ? status : signal != 0 ? 128 + signal : -1; }
};

class ChildProcess {
  public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args, Sink out = Sink::Pipe,
                 Sink err = Sink::Inherit);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    bool Running();

    // The next line of standard output (without its '\n'), or nothing when
    // none is complete before the limit or the output ends.
    std::optional<std::string> ReadLine(std::chrono::milliseconds limit);
    // Standard output until it ends or the limit passes.
    std::string ReadAll(std::chrono::milliseconds limit);
    // Closes this end of the pipe: what the child writes later is not
    // waited for (a write then fails with EPIPE, or SIGPIPE, in the child).
    void StopReading();
    // What went to the private files so far.
    std::string Out() const;
    std::string Err() const;

    // Waits for the end; a child that outlives the limit is killed.
    ExitStatus Wait(std::chrono::milliseconds limit);
    // Sends the signal, then waits as Wait does.
    ExitStatus Stop(int signal, std::chrono::milliseconds limit);

  private:
    pid_t pid_ = -1;
    int outFd_ = -1; // read end of the stdout pipe
    std::string pending_;
    std::string outFile_, errFile_;
    std::optional<ExitStatus> ended_;
};

struct RunResult {
    ExitStatus exit;
    std::string out, err;
};

// Runs a program to its end with both outputs captured in files (so that a
// chatty child never blocks on a full pipe); killed after the limit.
RunResult RunToEnd(const std::string& program, const std::vector<std::string>& args,
                   std::chrono::milliseconds limit);

} // namespace testsupport
