// Runs eklz-emu as a child process on a fresh pseudo-terminal for the length of one test: the
// emulator prints where it listens on its first output line; the destructor stops it (and the
// child also gets SIGTERM if the test process dies first).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace cronal::test {

class TEmulatorProcess {
public:
    TEmulatorProcess(const std::string& program, const std::vector<std::string>& args) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);

        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(126);
            ::dup2(out[1], STDOUT_FILENO);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
        where_ = ReadFirstLine();
    }

    ~TEmulatorProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            // It stops at once on SIGTERM; a hung child is killed rather than waited for forever.
            for (int i = 0; i < 500 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (::waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
        }
        if (out_ >= 0) ::close(out_);
    }

    TEmulatorProcess(const TEmulatorProcess&) = delete;
    TEmulatorProcess& operator=(const TEmulatorProcess&) = delete;

    // The pseudo-terminal path (or tcp://host:port) the emulator serves.
    const std::string& Where() const { return where_; }

private:
    std::string ReadFirstLine() {
        std::string line;
        for (;;) {
            pollfd p{out_, POLLIN, 0};
            // Only a guard against a program that never starts, not a measure of its speed.
            if (::poll(&p, 1, 30000) <= 0) throw std::runtime_error("eklz-emu did not say where it listens");
            char c;
            if (::read(out_, &c, 1) != 1) throw std::runtime_error("eklz-emu ended before it started listening");
            if (c == '\n') return line;
            line.push_back(c);
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    std::string where_;
};

}  // namespace cronal::test
