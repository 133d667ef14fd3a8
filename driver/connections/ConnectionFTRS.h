// The FTDI serial cable: the EKLZ on an FTDI USB adapter used as a UART, with the byte protocol
// of the RS-232 cables and the power and mode lines of the ISP cable (DTR powers the device, RTS
// high starts it in programming mode). The adapter is chosen by the serial number in the port
// name ("0. <description>, №<serial>", or the bare serial number).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "driver/connections/FTDevice.h"
#include "driver/connections/FTSerialPort.h"
#include "driver/connections/SerialHandshake.h"
#include "driver/protocol/CrConnection.h"

namespace cronal {

class TConnectionFTRS : public ICrConnection, private ISerialLine {
public:
    TConnectionFTRS();
    ~TConnectionFTRS() override;

    void Open() override;
    void Close() override;
    void Reset() override;
    void CancelIO() override;
    void RestartDevice() override;
    std::string GetName() override;
    std::string GetText() override;  // "<port name>, <baud rate>, <byte time-out>"
    void UpdatePortNames() override;
    std::string GetPortNames() override;
    void Write(const ByteString& data) override;
    ByteString Read(int32_t count) override;
    void SendCommand(TCrCommandRec& command) override;
    void SetDeviceMode(int32_t mode) override;
    void SetPowerMode(int32_t mode) override;
    ISerialPortPtr GetSerialPort() override;
    TConnectionParams GetParams() override;
    void SetParams(const TConnectionParams& params) override;
    TPropertyValue GetProperty(int32_t index) override;
    ByteString ReadAnswer(int32_t mode, int32_t timeout) override;
    ByteString RepeatAnswer(int32_t mode, int32_t timeout, ByteString& txData) override;

    int32_t DeviceMode() const { return deviceMode_; }

private:
    void CheckCancelled() const;
    uint8_t ReadByte() override;
    void BeforeAnswer(int32_t timeout) override;
    void BeforePage() override;
    void BeforeProbe(int32_t wait) override;
    const TConnectionParams& LineParams() const override;
    // Waits in 20 ms steps, at least one, and answers CancelIO at each step.
    void Delay(int32_t milliseconds);

    int32_t deviceMode_ = 0;
    TFTDevicePtr device_;  // also holds the cancel flag, which the port shares
    std::string portNames_;
    std::shared_ptr<TFTSerialPort> port_;
    TConnectionParams params_;
};

}  // namespace cronal
