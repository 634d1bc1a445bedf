/*
 * Runs the demo site program as a child process and talks to it over loopback TCP. The constructor
 * asks for port 0, then reads the child's standard output through a pipe to learn which port it
 * got; BaseUrl builds on that number. Standard error goes to a temporary file, which Errors reads
 * and the destructor deletes. Stop ends and reaps the child and resets pid_, so the destructor can
 * call it again without effect. RunToEnd starts a separate process and leaves this state alone,
 * and RawExchange needs nothing but a port.
 */
#include "DemoSiteProcess.h"

#include "video/UniqueFd.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Fd = uMain::UniqueFd;

// Returns -1 if the start fails; otherwise the caller must reap the child. The first argument has
// to be a path, because posix_spawn doesn't search PATH. A negative stdoutFd sends the output to
// /dev/null.
pid_t Spawn(const std::vector<std::string>& args, int stdoutFd, const std::string& errorFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // These pointers refer to the strings in args, and the list must end with a null.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// mkstemp creates the file and fills in the name. Only the name is needed, as Spawn opens the file
// again; the caller deletes it.
std::string TempName(const char* stem) {
    std::string pattern = std::string("/tmp/") + stem + "XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd >= 0)
        close(fd);
    return pattern;
}

// Whether the text holds a whole answer whose length its head gives, so a
// server that keeps the connection open need not be waited for.
bool CompleteAnswer(const std::string& answer) {
    const std::size_t end = answer.find("\r\n\r\n");
    if (end == std::string::npos)
        return false;
    // Header names are case-insensitive, so the head is lowered. The body is left out and can't be
    // mistaken for a header.
    std::string head = answer.substr(0, end);
    for (char& c : head)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t length = head.find("\r\ncontent-length:");
    if (length == std::string::npos)
        return false;
    // 17 is the length of the searched text and 4 that of the blank line. With the head ending at
    // 60 and a declared length of 5, the answer is complete at 69 bytes.
    return answer.size() - end - 4 >= std::strtoull(head.c_str() + length + 17, nullptr, 10);
}

// Blocks until the child ends; death by a signal gives -1, as does a failed wait.
int ExitStatus(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

std::string DemoSiteProcess::Program() {
    const char* dist = std::getenv("ORVANE_DIST_DIR");
    return std::string(dist ? dist : ".") + "/orvane-demo-site";
}

DemoSiteProcess::DemoSiteProcess(const std::vector<std::string>& extraArgs)
    : errorFile_(TempName("demo-site-err")) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    Fd readEnd(pipeFds[0]);
    {
        // Closed at the end of this block, so that only the child holds the write end. Otherwise
        // the read below would see no end of file if the child died early.
        Fd writeEnd(pipeFds[1]);
        std::vector<std::string> args{Program(), "--listen", "127.0.0.1", "--port", "0"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        pid_ = Spawn(args, writeEnd.Get(), errorFile_);
    }
    if (pid_ < 0)
        return;
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{readEnd.Get(), POLLIN, 0};
        // Short waits let the loop check its 20-second deadline while the child is silent.
        if (poll(&p, 1, 200) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = read(readEnd.Get(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t colon = line.rfind(':');
    // Searching backwards from position 0 tests for a prefix. The port is what follows the last
    // colon, and atoi stops at the line's end.
    if (line.rfind("Listening on http://127.0.0.1:", 0) == 0 && colon != std::string::npos)
        port_ = std::atoi(line.c_str() + colon + 1);
}

DemoSiteProcess::~DemoSiteProcess() {
    Stop();
    std::remove(errorFile_.c_str());
}

std::string DemoSiteProcess::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

bool DemoSiteProcess::Running() {
    return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
}

std::string DemoSiteProcess::Errors() const {
    std::ifstream in(errorFile_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits for as long as the child takes to react to SIGTERM. The result is its exit code, or -1 if
// the signal itself killed it.
int DemoSiteProcess::Stop() {
    if (pid_ <= 0)
        return -1;
    kill(pid_, SIGTERM);
    const int status = ExitStatus(pid_);
    pid_ = -1;
    return status;
}

int DemoSiteProcess::RunToEnd(const std::vector<std::string>& args) {
    const std::string errors = TempName("demo-site-run");
    std::vector<std::string> all{Program()};
    all.insert(all.end(), args.begin(), args.end());
    const pid_t pid = Spawn(all, -1, errors);
    const int status = pid > 0 ? ExitStatus(pid) : -1;
    std::remove(errors.c_str());
    return status;
}

// Sends the bytes as they are, so a test can try malformed requests. The timeout covers only the
// reading, and what has arrived by then is returned even if incomplete.
std::string RawExchange(int port, const std::string& bytes, int timeoutMs) {
    Fd sock(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(sock.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return "<connect failed>";
    for (std::size_t sent = 0; sent < bytes.size();) {
        // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE
        // and end the test process.
        const ssize_t n = send(sock.Get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break; // the server may hang up on an oversized request early
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{sock.Get(), POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = recv(sock.Get(), buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(n));
        if (CompleteAnswer(answer))
            break;
    }
    return answer;
}
