// The FTDI I2C cable: the EKLZ I2C transaction (write the frame to address 04h, wait while the
// device holds the bus, read the answer from address 05h) run bit by bit on an FTDI adapter's
// CBUS pins, with the device's power on DTR and its start mode on RTS as on the FTDI serial
// cable. The adapter is chosen by the serial number in the port name.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "driver/connections/FTDevice.h"
#include "driver/connections/FTI2CBus.h"
#include "driver/connections/I2CDevice.h"
#include "driver/protocol/CrConnection.h"

namespace cronal {

class TConnectionFTI2C : public ICrConnection {
public:
    TConnectionFTI2C();
    ~TConnectionFTI2C() override;

    void Open() override;
    void Close() override;
    void Reset() override;
    void CancelIO() override;
    void RestartDevice() override;
    std::string GetName() override;
    std::string GetText() override;  // "<port name>, <signal delay> мкс."
    void UpdatePortNames() override;
    std::string GetPortNames() override;
    void Write(const ByteString& data) override;
    ByteString Read(int32_t count) override;  // nothing to read without a transaction: empty
    void SendCommand(TCrCommandRec& command) override;
    void SetDeviceMode(int32_t mode) override;
    void SetPowerMode(int32_t mode) override;
    ISerialPortPtr GetSerialPort() override;  // "Invalid connection type"
    TConnectionParams GetParams() override;
    void SetParams(const TConnectionParams& params) override;
    TPropertyValue GetProperty(int32_t index) override;
    ByteString ReadAnswer(int32_t mode, int32_t timeout) override;
    ByteString RepeatAnswer(int32_t mode, int32_t timeout, ByteString& txData) override;

    int32_t DeviceMode() const { return deviceMode_; }
    TI2CDevice& I2CDevice() { return *i2c_; }

private:
    void CheckCancelled() const;
    void Delay(int32_t milliseconds);
    // Frame out and the bus released within releaseWait ms; gives the ms the device worked.
    int32_t WriteTransaction(const ByteString& data, int32_t releaseWait, bool* acknowledged);
    ByteString ReadTransaction(int32_t mode);
    uint8_t ReadLoggedByte();

    TFTDevicePtr device_;
    std::shared_ptr<TFTI2CBus> bus_;
    int32_t deviceMode_ = 0;
    std::string portNames_;
    std::unique_ptr<TI2CDevice> i2c_;
    std::atomic<bool> cancelled_ = false;
    TConnectionParams params_;
};

}  // namespace cronal
