// A connection this build cannot drive yet (the LPT and FTDI cables): it keeps its place in the
// engine's table with its name and properties, and every operation that would reach the device
// fails with a clear message.
#pragma once

#include <cstdint>
#include <string>

#include "driver/protocol/CrConnection.h"

namespace cronal {

class TConnectionUnavailable : public ICrConnection {
public:
    TConnectionUnavailable(std::string name, bool capBaudRate, bool capSignalDelay, int32_t interfaceType);

    static constexpr const char* UnavailableText = "Подключение не поддерживается в этой сборке";

    void Open() override;  // raises Exception(UnavailableText)
    void Close() override {}
    void Reset() override {}
    void CancelIO() override {}
    void RestartDevice() override {}
    std::string GetName() override { return name_; }
    std::string GetText() override;
    void UpdatePortNames() override {}
    std::string GetPortNames() override { return std::string(); }
    void Write(const ByteString& data) override;
    ByteString Read(int32_t count) override;
    void SendCommand(TCrCommandRec& command) override;
    void SetDeviceMode(int32_t mode) override {}
    void SetPowerMode(int32_t mode) override {}
    ISerialPortPtr GetSerialPort() override;  // I2C kinds: "Invalid connection type"
    TConnectionParams GetParams() override { return params_; }
    void SetParams(const TConnectionParams& params) override { params_ = params; }
    TPropertyValue GetProperty(int32_t index) override;
    ByteString ReadAnswer(int32_t mode, int32_t timeout) override;
    ByteString RepeatAnswer(int32_t mode, int32_t timeout, ByteString& txData) override;

private:
    [[noreturn]] void RaiseUnavailable() const;

    std::string name_;
    bool capBaudRate_;
    bool capSignalDelay_;
    int32_t interfaceType_;
    TConnectionParams params_;
};

}  // namespace cronal
