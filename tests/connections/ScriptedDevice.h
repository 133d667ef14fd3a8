// A device played by hand on the master side of a pseudo-terminal: it reads each message the
// host sends (a whole frame, or a single byte such as ENQ), keeps it, and answers with the next
// reply of its script; once the script is used up it stays silent.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/connections/PtyPair.h"

namespace cronal::test {

class ScriptedDevice {
public:
    ScriptedDevice(const PtyPair& pty, std::vector<std::string> replies)
        : pty_(pty), replies_(std::move(replies)), thread_([this] { Run(); }) {}
    ~ScriptedDevice() {
        stop_ = true;
        thread_.join();
    }
    ScriptedDevice(const ScriptedDevice&) = delete;
    ScriptedDevice& operator=(const ScriptedDevice&) = delete;

    std::vector<std::string> Received() {
        std::lock_guard<std::mutex> guard(lock_);
        return received_;
    }
    size_t CountReceived(const std::string& message) {
        size_t count = 0;
        for (const auto& m : Received()) count += m == message;
        return count;
    }

private:
    void Run() {
        size_t next = 0;
        while (!stop_) {
            std::string first = pty_.Read(1, 20);
            if (first.empty()) continue;
            std::string message = first;
            if (first[0] == '\x02') {
                std::string length = pty_.Read(1);
                message += length;
                if (length.size() == 1) message += pty_.Read(size_t(static_cast<unsigned char>(length[0])) + 1);
            }
            {
                std::lock_guard<std::mutex> guard(lock_);
                received_.push_back(message);
            }
            if (next < replies_.size()) pty_.Write(replies_[next++]);
        }
    }

    const PtyPair& pty_;
    std::vector<std::string> replies_;
    std::mutex lock_;
    std::vector<std::string> received_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace cronal::test
