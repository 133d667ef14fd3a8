/*
 * Starts eklz-emu as a child process and talks to it while it runs. Each constructor builds the
 * argument list, and Spawn forks and execs the program with its standard output on a pipe and its
 * error output in the log. Spawn then blocks until the first output line gives the listening
 * address, which is kept in where_. Control and FramesReceived send one-line commands to the
 * control socket. Stop, also run by the destructor, ends and reaps the child and caches its exit
 * status.
 */
#include "tests/support/Emulator.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace cronal::test {

TEmulator::TEmulator(const std::string& program, TTransport transport, const std::vector<std::string>& extra)
    : dir_(std::make_unique<TempDir>()) {
    // Both paths are set before Spawn runs, because Spawn's failure message reads the log through
    // logPath_ and Control later uses controlPath_.
    controlPath_ = dir_->Path() + "/control";
    logPath_ = dir_->Path() + "/emulator.log";
    std::vector<std::string> args = {program};
    if (transport == TTransport::Tcp) {
        // Port 0 lets the emulator take any free port; the port it took comes back in the first
        // output line.
        args.insert(args.end(), {"--tcp", "127.0.0.1:0"});
    } else {
        args.push_back("--pty");
    }
    // Every --control in extra overwrites the path, so the last one wins; a trailing --control
    // with no path after it is ignored.
    for (size_t i = 0; i + 1 < extra.size(); ++i)
        if (extra[i] == "--control") controlPath_ = extra[i + 1];
    // The default --control is added only when extra named none, so the emulator is never given
    // two sockets.
    if (controlPath_ == dir_->Path() + "/control") args.insert(args.end(), {"--control", controlPath_});
    args.insert(args.end(), extra.begin(), extra.end());
    // The log is truncated, so each object's Log() holds only this run.
    Spawn(args, logPath_, false);
}

// There is no temporary folder here; dir_ stays null, and without a --control option controlPath_
// stays empty, so Control returns the cannot-connect reply without trying.
TEmulator::TEmulator(const std::string& program, const std::vector<std::string>& options, const std::string& logFile)
    : logPath_(logFile) {
    std::vector<std::string> args = {program};
    args.insert(args.end(), options.begin(), options.end());
    for (size_t i = 0; i + 1 < options.size(); ++i)
        if (options[i] == "--control") controlPath_ = options[i + 1];
    Spawn(args, logFile, true);
}

TEmulator::~TEmulator() { Stop(); }

TEmulator::TTransport TEmulator::TransportNamed(const std::string& name) {
    if (name == "tcp") return TTransport::Tcp;
    if (name == "pty") return TTransport::Pty;
    throw std::invalid_argument("no transport named " + name);
}

int TEmulator::TcpPort() const {
    if (where_.rfind("tcp://", 0) != 0) return 0;
    return std::atoi(where_.substr(where_.rfind(':') + 1).c_str());
}

// Each call opens a new connection, writes the command plus a newline, and reads one byte at a
// time until a newline or end of stream; the reply is returned without its newline.
std::string EmulatorControl(const std::string& socketPath, const std::string& command) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The copy stops one byte short of sun_path, so the zero-initialised addr always keeps a
    // terminating zero.
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    // A failed socket() is checked only here, after addr is filled; on either failure the
    // descriptor is closed before the throw.
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot reach the emulator's control socket " + socketPath);
    }
    const std::string line = command + "\n";
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        ::close(fd);
        throw std::runtime_error("cannot write to " + socketPath);
    }
    std::string reply;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') reply.push_back(c);
    ::close(fd);
    return reply;
}

// The thrown error becomes an ERR reply, so callers can compare text instead of catching.
std::string TEmulator::Control(const std::string& command) const {
    if (controlPath_.empty()) return "ERR cannot connect to the control socket";
    try {
        return EmulatorControl(controlPath_, command);
    } catch (const std::runtime_error&) {
        return "ERR cannot connect to the control socket";
    }
}

// The code is printed as two uppercase hex digits: 0x2A sends "counter 2A". A reply of "OK 17"
// gives 17, and any reply not starting with "OK " gives -1.
long TEmulator::FramesReceived(int code) const {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", code);
    std::string reply = Control(std::string("counter ") + hex);
    if (reply.rfind("OK ", 0) != 0) return -1;
    return std::stol(reply.substr(3));
}

std::string TEmulator::Log() const { return logPath_.empty() ? std::string() : ReadFile(logPath_); }

// After the first Stop, pid_ is -1, so any later call, the destructor's included, only returns the
// cached status.
int TEmulator::Stop() {
    if (pid_ <= 0) return exitStatus_;
    ::kill(pid_, SIGTERM);
    int status = 0;
    bool ended = false;
    // It stops at once on SIGTERM; a hung emulator is killed rather than waited for forever.
    for (int i = 0; i < 500 && !ended; ++i) {
        ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        stoppedOnTerm_ = false;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    // A child ended by a signal, SIGKILL included, reports -1.
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exitStatus_;
}

void TEmulator::Spawn(const std::vector<std::string>& args, const std::string& logFile, bool appendLog) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the exec'd emulator, except the copy that dup2 puts on
    // its standard output, which does not carry the flag.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // The flags and the parent's pid are worked out before fork, so the child needs no work beyond
    // plain system calls.
    const int logFlags = O_WRONLY | O_CREAT | (appendLog ? O_APPEND : O_TRUNC);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Only async-signal-safe calls from here to exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took hold, the child has already been re-parented and
        // the death signal would never come, so it quits.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(out[1], STDOUT_FILENO);
        if (!logFile.empty()) {
            int log = ::open(logFile.c_str(), logFlags, 0644);
            // If the log cannot be opened, the emulator's error output stays on this process's.
            if (log >= 0) ::dup2(log, STDERR_FILENO);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The first line of its output says where it listens; the time limit only guards against a
    // program that never starts.
    std::string line;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Each read waits at most the time left of the 30 seconds; end of output or a timeout ends the
    // loop without a newline.
    while (line.empty() || line.back() != '\n') {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{out[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) break;
        char c;
        if (::read(out[0], &c, 1) != 1) break;
        line.push_back(c);
    }
    ::close(out[0]);
    // A line without a newline means the emulator ended or stalled; it is stopped, and its log
    // goes into the error.
    if (line.empty() || line.back() != '\n') {
        Stop();
        throw std::runtime_error("eklz-emu did not start: " + Log());
    }
    line.pop_back();
    where_ = line;
}

}  // namespace cronal::test
