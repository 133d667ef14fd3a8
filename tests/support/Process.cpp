/*
 * Runs test programs as child processes. RunProgram and TChildProcess both build a TExecImage
 * before fork, then fork and call ExecChild. ExecChild ties the child's life to its parent, points
 * standard input at /dev/null and the outputs at the given pipes, and execs. RunProgram collects
 * both outputs with poll until they close or its time limit passes, then reaps the child.
 * TChildProcess keeps the pipes open, gathers error output into err_ on demand, reaps the child
 * through Running, WaitFor or Wait, and kills what still runs when it is destroyed.
 */
#include "tests/support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

// The current process's environment, which TExecImage merges with the extra variables.
extern char** environ;

namespace cronal::test {

namespace {

// The argument and environment vectors of a child, made before fork: between fork and exec only
// async-signal-safe calls are made.
struct TExecImage {
    std::vector<std::string> Args, Env;
    std::vector<char*> Argv, Envp;

    // With PATH=/bin in environ and extra {{"LANG","C"},{"PATH",""}}, Env becomes {"LANG=C"}. The
    // map sorts variables by name and keeps one value per name, and an environ entry with no '='
    // is dropped.
    TExecImage(const std::vector<std::string>& args, const TEnvironment& extra) : Args(args) {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const char* eq = std::strchr(*e, '=');
            if (eq != nullptr) env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
        }
        for (const auto& [name, value] : extra) {
            if (value.empty()) env.erase(name);
            else env[name] = value;
        }
        for (const auto& [name, value] : env) Env.push_back(name + "=" + value);
        // Argv and Envp point into the strings held by Args and Env, so an image is only passed by
        // reference and never changed once built.
        for (std::string& a : Args) Argv.push_back(a.data());
        Argv.push_back(nullptr);
        for (std::string& e : Env) Envp.push_back(e.data());
        Envp.push_back(nullptr);
    }
};

// In the child: dies with its parent, then runs the program; 127 when it cannot.
[[noreturn]] void ExecChild(const TExecImage& image, pid_t parent, int out, int err, size_t addressSpace) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    // /dev/null always becomes standard input, and it becomes standard output or error output when
    // the caller passed -1 for that stream.
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, STDIN_FILENO);
    ::dup2(out >= 0 ? out : devnull, STDOUT_FILENO);
    ::dup2(err >= 0 ? err : devnull, STDERR_FILENO);
    // The limit is set just before exec, so it binds the new program and not this setup; 0 sets
    // none.
    if (addressSpace != 0) {
        rlimit memory{addressSpace, addressSpace};
        ::setrlimit(RLIMIT_AS, &memory);
    }
    ::execve(image.Argv[0], image.Argv.data(), image.Envp.data());
    ::_exit(127);
}

// A child killed by SIGKILL (9) gives 137, the value a shell reports.
int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

TRunResult RunProgram(const std::vector<std::string>& args, const TEnvironment& env, const TRunLimits& limits) {
    TExecImage image(args, env);
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // If the second pipe fails, the first pair is closed so it does not leak.
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        throw std::runtime_error("pipe failed");
    }
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // ExecChild never returns, so only the parent runs past this line.
    if (pid == 0) ExecChild(image, parent, out[1], err[1], limits.AddressSpace);
    ::close(out[1]);
    ::close(err[1]);
    TRunResult r;
    // Both pipes are served by one poll loop, so a child that fills one pipe while the other is
    // idle does not stall the run. The parent's write ends are already closed, so each read
    // returns 0 once the child side closes.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    // The deadline is used only when Seconds > 0; otherwise poll is called with -1 and waits
    // without limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.Seconds);
    char buf[4096];
    while (open > 0) {
        int wait = -1;
        if (limits.Seconds > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // On timeout the child is killed and reading stops; the waitpid below reaps it, so
            // ExitCode reads 137.
            if (left.count() <= 0) {
                ::kill(pid, SIGKILL);
                break;
            }
            wait = static_cast<int>(left.count());
        }
        // EINTR just repeats the loop; any other poll error abandons reading.
        if (::poll(fds, 2, wait) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            // End of stream or an error closes that descriptor and sets it to -1, which poll then
            // skips.
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? r.Out : r.Err).append(buf, static_cast<size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Closes the pipes still open after a timeout or a poll failure.
    for (pollfd& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.ExitCode = ExitCode(status);
    return r;
}

// The error pipe is always made and the output pipe only on request; otherwise out stays {-1, -1},
// so ExecChild sends standard output to /dev/null.
TChildProcess::TChildProcess(const std::vector<std::string>& args, const TEnvironment& env, bool captureOut) {
    TExecImage image(args, env);
    int err[2], out[2] = {-1, -1};
    if (::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (captureOut && ::pipe2(out, O_CLOEXEC) != 0) {
        ::close(err[0]);
        ::close(err[1]);
        throw std::runtime_error("pipe failed");
    }
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // This child runs with no address-space limit.
    if (pid_ == 0) ExecChild(image, parent, out[1], err[1], 0);
    ::close(err[1]);
    // Only the read ends stay in the parent, so end of stream arrives once the child closes its
    // ends.
    err_fd_ = err[0];
    if (captureOut) {
        ::close(out[1]);
        out_fd_ = out[0];
    }
}

// Blocks until the child closes standard output; it returns "" when output is not captured or was
// already read to its end.
std::string TChildProcess::ReadOutToEnd() {
    std::string text;
    if (out_fd_ < 0) return text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out_fd_, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    ::close(out_fd_);
    out_fd_ = -1;
    return text;
}

// SIGKILL comes before waitpid, so the destructor never blocks on a live child; a reaped child has
// pid_ -1 and gets no signal.
TChildProcess::~TChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (err_fd_ >= 0) ::close(err_fd_);
    if (out_fd_ >= 0) ::close(out_fd_);
}

// After the child is reaped this does nothing, so no signal reaches a pid that may have been
// reused.
void TChildProcess::Signal(int signal) const {
    if (pid_ > 0) ::kill(pid_, signal);
}

bool TChildProcess::ReadErrUntil(const std::function<bool(const std::string&)>& done,
                                 std::chrono::milliseconds quiet) {
    char buf[1024];
    // done sees everything read so far, earlier calls included, so a condition already met returns
    // true without reading.
    while (!done(err_)) {
        if (err_fd_ < 0) return false;
        pollfd p{err_fd_, POLLIN, 0};
        // quiet bounds each wait for a byte, not the whole call; a child that keeps writing keeps
        // this reading.
        if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) return false;
        ssize_t n = ::read(err_fd_, buf, sizeof buf);
        // End of stream or an error closes the pipe, and later calls return false unless done
        // already holds.
        if (n <= 0) {
            ::close(err_fd_);
            err_fd_ = -1;
            return false;
        }
        err_.append(buf, static_cast<size_t>(n));
    }
    return true;
}

void TChildProcess::ReadErrToEnd(std::chrono::milliseconds quiet) {
    // The predicate never holds, so this reads until end of stream or silence and drops the false
    // result.
    ReadErrUntil([](const std::string&) { return false; }, quiet);
}

// Reads until end of stream, which comes at once only when every writer of the pipe has closed it.
void TChildProcess::DrainErr() {
    if (err_fd_ < 0) return;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(err_fd_, buf, sizeof buf)) > 0) err_.append(buf, static_cast<size_t>(n));
    ::close(err_fd_);
    err_fd_ = -1;
}

// With WNOHANG, waitpid returns 0 while the child runs. Once it is reaped, its status goes into
// status_ and pid_ becomes -1, so later calls return false at once.
bool TChildProcess::Running() {
    if (pid_ <= 0) return false;
    if (::waitpid(pid_, &status_, WNOHANG) != pid_) return true;
    pid_ = -1;
    return false;
}

// Checks every 20 ms, so it can return up to 20 ms after the child ends.
bool TChildProcess::WaitFor(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A child already reaped by Running keeps the status recorded then.
int TChildProcess::Wait() {
    if (pid_ > 0) {
        ::waitpid(pid_, &status_, 0);
        pid_ = -1;
    }
    return status_;
}

}  // namespace cronal::test
