// Helpers for the driver object's tests: a TCP port nobody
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

#include "tests/support/Emulator.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace cronal::test {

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

}  // namespace cronal::test
