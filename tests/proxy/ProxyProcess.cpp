#include "ProxyProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace proxytest {
namespace {

pid_t spawnProxy(const std::vector<std::string>& args, int& stdoutRead, bool quiet) {
    std::vector<char*> argv;
    std::string program = ORVANE_FAULT_PROXY;
    argv.push_back(program.data());
    std::vector<std::string> copies(args);
    for (auto& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        throw std::runtime_error("cannot start " + program);
    }
    stdoutRead = pipeFds[0];
    return pid;
}

int waitExit(pid_t pid, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() >= until)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

ProxyProcess::ProxyProcess(const std::vector<std::string>& args) {
    pid_ = spawnProxy(args, stdoutFd_, false);
    std::string line;
    auto fail = [&](const std::string& why) {
        stop(SIGKILL, 5000);
        close(stdoutFd_);
        throw std::runtime_error(why + line);
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{stdoutFd_, POLLIN, 0};
        char c[64];
        ssize_t n = 0;
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0 ||
            (n = read(stdoutFd_, c, sizeof c)) <= 0) {
            fail("the proxy did not report its port; it printed: ");
        }
        line.append(c, static_cast<std::size_t>(n));
    }
    if (line.rfind("listening ", 0) != 0)
        fail("unexpected first line: ");
    port_ = std::stoi(line.substr(10));
}

ProxyProcess::~ProxyProcess() {
    // A clean stop must end with status 0; a sanitizer finding in the proxy
    // (which ends it with another status) then fails the test that ran it.
    if (pid_ > 0) {
        int status = stop(SIGTERM, 10000);
        if (status != 0)
            ADD_FAILURE() << "the proxy ended with status " << status << " on SIGTERM";
    }
    if (stdoutFd_ >= 0)
        close(stdoutFd_);
}

bool ProxyProcess::running() {
    if (pid_ <= 0)
        return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

int ProxyProcess::stop(int signal, int timeoutMs) {
    if (pid_ <= 0)
        return -1;
    kill(pid_, signal);
    int status = waitExit(pid_, timeoutMs);
    if (status < 0) {
        kill(pid_, SIGKILL);
        waitExit(pid_, 5000);
    }
    pid_ = -1;
    return status;
}

int runProxyToEnd(const std::vector<std::string>& args) {
    int out = -1;
    pid_t pid = spawnProxy(args, out, true);
    close(out);
    int status = waitExit(pid, 20000);
    if (status < 0) {
        kill(pid, SIGKILL);
        waitExit(pid, 5000);
    }
    return status;
}

} // namespace proxytest
