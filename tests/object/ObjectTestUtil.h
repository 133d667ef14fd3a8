// Helpers for the driver object's tests: the emulator as a child process, a TCP port nobody
// answers on, a port nobody listens on, the driver's log read back, and small file helpers.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/TempDir.h"

extern char** environ;

namespace cronal::testing {

#ifdef EKLZ_EMU_PATH
// eklz-emu started with the given options; Address() is the first line it prints (a port
// name). The emulator is stopped when the object goes, however the test ends.
class EmulatorProcess {
public:
    explicit EmulatorProcess(const std::vector<std::string>& options, const std::string& logFile = "/dev/null") {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        std::vector<std::string> args{EKLZ_EMU_PATH};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = ::posix_spawn(&pid_, EKLZ_EMU_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            throw std::runtime_error("cannot start " EKLZ_EMU_PATH);
        }
        stdout_ = out[0];
        address_ = ReadLine(10000);
        if (address_.empty()) {
            Stop();
            throw std::runtime_error("eklz-emu printed no address");
        }
    }
    ~EmulatorProcess() { Stop(); }
    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;

    const std::string& Address() const { return address_; }

    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            for (int i = 0; i < 300; ++i) {
                if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (pid_ > 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                pid_ = -1;
            }
        }
        if (stdout_ >= 0) ::close(stdout_);
        stdout_ = -1;
    }

private:
    std::string ReadLine(int timeoutMs) {
        std::string line;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd p{stdout_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return {};
            char c;
            if (::read(stdout_, &c, 1) != 1) return {};
            if (c == '\n') return line;
            line.push_back(c);
        }
    }

    pid_t pid_ = -1;
    int stdout_ = -1;
    std::string address_;
};

// One command to a running emulator's control socket (its --control PATH); the reply line.
inline std::string EmulatorControl(const std::string& socketPath, const std::string& command) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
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
#endif  // EKLZ_EMU_PATH

// A TCP port that accepts connections (the kernel does, from its backlog) and never answers:
// a serial line with nothing on it. Received() tells what hosts wrote to it.
class SilentTcpPort {
public:
    SilentTcpPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0)
            throw std::runtime_error("listen");
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        name_ = "tcp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    }
    ~SilentTcpPort() {
        for (int client : clients_) ::close(client);
        ::close(fd_);
    }
    SilentTcpPort(const SilentTcpPort&) = delete;
    SilentTcpPort& operator=(const SilentTcpPort&) = delete;
    const std::string& PortName() const { return name_; }

    // Every byte written to the port so far, over all connections (without waiting: a write the
    // host has finished is in the kernel's buffer by the time its call returns).
    const std::string& Received() {
        for (int client; (client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;)
            clients_.push_back(client);
        char buffer[512];
        for (int client : clients_) {
            for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
                received_.append(buffer, static_cast<size_t>(n));
        }
        return received_;
    }

private:
    int fd_ = -1;
    std::string name_;
    std::vector<int> clients_;
    std::string received_;
};

// A TCP port name nobody listens on: opening it is refused at once.
inline std::string ClosedTcpPortName() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return "tcp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

// The log files written into a folder, read back from a mark on.
class LogWatch {
public:
    explicit LogWatch(std::string dir) : dir_(std::move(dir)) {}
    void Mark() { mark_ = All().size(); }
    // Everything written since the last Mark.
    std::string Since() const {
        std::string all = All();
        return mark_ <= all.size() ? all.substr(mark_) : all;
    }
    // All log files of the folder, in name order (one per day).
    std::string All() const {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(dir_.c_str())) {
            while (dirent* e = ::readdir(d)) {
                std::string name = e->d_name;
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0) names.push_back(name);
            }
            ::closedir(d);
        }
        std::sort(names.begin(), names.end());
        std::string text;
        for (const std::string& name : names) text += ReadFile(dir_ + "/" + name);
        return text;
    }

private:
    std::string dir_;
    size_t mark_ = 0;
};

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The settings file with every element, each given as text.
struct SettingsFile {
    std::string PortName = "COM1";
    std::string BaudRate = "9600";
    std::string ByteTimeout = "1000";
    std::string SignalDelay = "20";
    std::string RetryCount = "3";
    std::string LogEnabled = "0";
    std::string DeviceOnTime = "1500";
    std::string DeviceOffTime = "500";
    std::string CommandTimeout = "1";
    std::string ConnectionIndex = "0";

    std::string Xml() const {
        return "<?xml version=\"1.0\"?>\n<root>\n  <ConnectionParams>\n"
               "    <PortName>" + PortName + "</PortName>\n"
               "    <BaudRate>" + BaudRate + "</BaudRate>\n"
               "    <ByteTimeout>" + ByteTimeout + "</ByteTimeout>\n"
               "    <SignalDelay>" + SignalDelay + "</SignalDelay>\n"
               "    <RetryCount>" + RetryCount + "</RetryCount>\n"
               "    <LogEnabled>" + LogEnabled + "</LogEnabled>\n"
               "    <DeviceOnTime>" + DeviceOnTime + "</DeviceOnTime>\n"
               "    <DeviceOffTime>" + DeviceOffTime + "</DeviceOffTime>\n"
               "    <CommandTimeout>" + CommandTimeout + "</CommandTimeout>\n"
               "    <ConnectionIndex>" + ConnectionIndex + "</ConnectionIndex>\n"
               "  </ConnectionParams>\n</root>\n";
    }
    void Write(const std::string& path) const { WriteFile(path, Xml()); }
};

}  // namespace cronal::testing
