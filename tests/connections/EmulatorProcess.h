// Runs eklz-emu as a child process for one test or benchmark: on a fresh pseudo-terminal or a free
// TCP port, with its control socket in a temporary folder. The emulator is stopped when the object
// goes, and dies with this process if it ends any other way.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/TempDir.h"

namespace cronal::testing {

class EmulatorProcess {
public:
    // transport: "pty" or "tcp"; extra: further eklz-emu options (--pace, --baud 115200, ...).
    EmulatorProcess(const std::string& program, const std::string& transport,
                    const std::vector<std::string>& extra = {}) {
        controlPath_ = dir_.Path() + "/control";
        logPath_ = dir_.Path() + "/emulator.log";
        std::vector<std::string> args = {program};
        if (transport == "tcp") {
            args.insert(args.end(), {"--tcp", "127.0.0.1:0"});
        } else {
            args.push_back("--pty");
        }
        args.insert(args.end(), {"--control", controlPath_});
        args.insert(args.end(), extra.begin(), extra.end());
        Spawn(args);
    }
    ~EmulatorProcess() { Stop(); }
    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;

    // The port name a host uses: the pseudo-terminal's path or tcp://127.0.0.1:port.
    const std::string& Where() const { return where_; }

    // One control command; the emulator's one-line reply ("OK ...", "ERR ...").
    std::string Control(const std::string& command) const {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, controlPath_.c_str(), sizeof addr.sun_path - 1);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            if (fd >= 0) ::close(fd);
            return "ERR cannot connect to the control socket";
        }
        std::string line = command + "\n";
        [[maybe_unused]] ssize_t written = ::write(fd, line.data(), line.size());
        std::string reply;
        char c;
        while (::read(fd, &c, 1) == 1 && c != '\n') reply.push_back(c);
        ::close(fd);
        return reply;
    }

    // Frames with a correct checksum the emulator received for a command code.
    long FramesReceived(int code) const {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X", code);
        std::string reply = Control(std::string("counter ") + hex);
        if (reply.rfind("OK ", 0) != 0) return -1;
        return std::stol(reply.substr(3));
    }

    // What the emulator logged so far.
    std::string Log() const { return ReadFile(logPath_); }

    // The emulator's process (one thread), for benchmarks that place it on a processor.
    pid_t Pid() const { return pid_; }

    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    void Spawn(const std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            // Only async-signal-safe calls from here to exec.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            int log = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out[1], STDOUT_FILENO);
            if (log >= 0) ::dup2(log, STDERR_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // The first line of its output says where it listens.
        std::string line;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (line.empty() || line.back() != '\n') {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd p{out[0], POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) break;
            char c;
            if (::read(out[0], &c, 1) != 1) break;
            line.push_back(c);
        }
        ::close(out[0]);
        if (line.empty() || line.back() != '\n') {
            Stop();
            throw std::runtime_error("eklz-emu did not start: " + Log());
        }
        line.pop_back();
        where_ = line;
    }

    TempDir dir_;
    std::string controlPath_;
    std::string logPath_;
    std::string where_;
    pid_t pid_ = -1;
};

}  // namespace cronal::testing
