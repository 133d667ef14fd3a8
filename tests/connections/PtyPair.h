// A pseudo-terminal pair for tests that play the device by hand: the port under test opens the
// slave by its path, the test reads and writes the master.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace cronal::test {

class PtyPair {
public:
    PtyPair() {
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) std::abort();
        slavePath_ = name;
        // Raw until the port under test sets its own settings, so nothing the test writes early
        // is cooked by the line discipline.
        termios tio{};
        ::tcgetattr(slave_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave_, TCSANOW, &tio);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair() {
        CloseMaster();
        if (slave_ >= 0) ::close(slave_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    int Master() const { return master_; }

    // The device hangs up.
    void CloseMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    void Write(const std::string& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t rc = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (rc > 0) {
                done += size_t(rc);
            } else {
                pollfd p{master_, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
    }

    // Up to `count` bytes, waiting at most timeoutMs for all of them.
    std::string Read(size_t count, int timeoutMs = 2000) const {
        std::string data;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (data.size() < count) {
            char buf[1024];
            ssize_t rc = ::read(master_, buf, std::min(sizeof(buf), count - data.size()));
            if (rc > 0) {
                data.append(buf, size_t(rc));
                continue;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            until - std::chrono::steady_clock::now()).count();
            if (left <= 0) break;
            pollfd p{master_, POLLIN, 0};
            ::poll(&p, 1, int(left));
        }
        return data;
    }

    // The line settings the slave side runs with, as the master sees them.
    termios SlaveSettings() const {
        termios tio{};
        ::tcgetattr(master_, &tio);
        return tio;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace cronal::test
