// The serial port's line on a raw TCP serial server ("tcp://host:port": ser2net, the emulator's
// --tcp). The server keeps its own line settings; there are no modem lines.
#pragma once

#include <string>

#include "driver/connections/SerialChannel.h"

namespace cronal {

class TTcpChannel final : public ISerialChannel {
public:
    static constexpr const char* Prefix = "tcp://";
    // How long connecting to a TCP serial server may take.
    static constexpr int64_t ConnectTimeoutMs = 5000;

    static bool IsNetworkName(const std::string& portName);

    int Open(const std::string& portName, ISerialWaiter& waiter) override;
    void Close(int fd, const std::string& portName) override;
    void ApplySettings(int, const std::string&, const TSerialLine&) override {}
    void SetModemLine(int fd, const std::string& portName, TModemLine line, bool value,
                      bool mustExist) override;
    ssize_t Receive(int fd, char* buffer, size_t count) override;
    ssize_t Send(int fd, const char* data, size_t count) override;
    bool LostOnHangUp() const override { return true; }
    bool IsConnectionLost(int error) const override;
    void Purge(int fd) override;
    void Flush(int, const std::string&) override {}  // TCP hands the bytes on by itself
};

}  // namespace cronal
