// The serial port's line on a Linux tty: opened exclusively, raw 8N1 at the port's rate, with DTR
// and RTS where the device has modem lines.
#pragma once

#include <atomic>
#include <string>

#include "driver/connections/SerialChannel.h"

namespace cronal {

class TTtyChannel final : public ISerialChannel {
public:
    // The device path of a tty port name: a path as it is, "COMn" the n-th serial port
    // /dev/ttyS{n-1}, a bare name taken from /dev.
    static std::string DevicePath(const std::string& portName);

    // The pause after closing a tty before it is opened again (waited for at that open).
    void SetClosePause(int32_t milliseconds) { closePause_ = milliseconds; }

    int Open(const std::string& portName, ISerialWaiter& waiter) override;
    void Close(int fd, const std::string& portName) override;
    void ApplySettings(int fd, const std::string& portName, const TSerialLine& line) override;
    void SetModemLine(int fd, const std::string& portName, TModemLine line, bool value,
                      bool mustExist) override;
    ssize_t Receive(int fd, char* buffer, size_t count) override;
    ssize_t Send(int fd, const char* data, size_t count) override;
    bool LostOnHangUp() const override { return false; }
    bool IsConnectionLost(int) const override { return false; }
    void Purge(int fd) override;
    void Flush(int fd, const std::string& portName) override;

private:
    std::atomic<int32_t> closePause_{0};
    std::string closedTty_;  // the tty this channel closed last, and when
    TSerialTime closedAt_{};
};

}  // namespace cronal
