// The plain RS-232 cable: the EKLZ on a serial port, one framed command per exchange with the
// ACK/NAK handshake, the answer frame found by its STX, dump pages read with their 512 bytes.
#pragma once

#include <cstdint>
#include <string>

#include "driver/connections/SerialHandshake.h"
#include "driver/connections/SerialPort.h"
#include "driver/protocol/CrConnection.h"

namespace cronal {

class TConnectionRS : public ICrConnection, protected ISerialLine {
public:
    // The connection owns its port; without one given it makes a TSerialPort.
    explicit TConnectionRS(ISerialPortPtr port = nullptr);
    ~TConnectionRS() override = default;

    void Open() override;
    void Close() override;
    void Reset() override;
    void CancelIO() override;
    void RestartDevice() override;
    std::string GetName() override;
    std::string GetText() override;  // "<port>, <baud rate>"
    void UpdatePortNames() override;
    std::string GetPortNames() override;
    void Write(const ByteString& data) override;  // logs, purges, writes
    ByteString Read(int32_t count) override;      // reads, logs
    void SendCommand(TCrCommandRec& command) override;
    void SetDeviceMode(int32_t mode) override;
    void SetPowerMode(int32_t mode) override;
    ISerialPortPtr GetSerialPort() override;
    TConnectionParams GetParams() override;
    void SetParams(const TConnectionParams& params) override;
    TPropertyValue GetProperty(int32_t index) override;
    ByteString ReadAnswer(int32_t mode, int32_t timeout) override;
    ByteString RepeatAnswer(int32_t mode, int32_t timeout, ByteString& txData) override;

protected:
    // Called before each write of the frame in SendCommand: the plain cable sets the byte
    // time-outs here.
    void BeforeWrite() override;
    void BeforeAnswer(int32_t timeout) override;
    void BeforePage() override;
    void BeforeProbe(int32_t wait) override;
    const TConnectionParams& LineParams() const override;
    // Byte time-outs B: every byte within B + 1 ms.
    void SetByteTimeouts(int32_t byteTimeout);
    // Answer time-outs B, T: n bytes within n + T ms.
    void SetAnswerTimeouts(int32_t byteTimeout, int32_t timeout);
    uint8_t ReadByte() override;

    ISerialPortPtr port_;
    TConnectionParams params_;
};

}  // namespace cronal
