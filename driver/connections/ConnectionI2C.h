// The LPT I2C cable ("Кабель LPT, I2C"): the EKLZ on its I2C interface, driven bit by bit through
// a parallel port with the PC as bus master. The device answers at 7-bit address 02h. A command is
// one write transaction (address byte 04h, then the whole frame); the device holds the bus while
// it works and lets it go when its answer is ready, which a read transaction (address byte 05h)
// then reads from its STX. The same transactions run on the FTDI I2C cable.
#pragma once

#include <cstdint>
#include <string>

#include "driver/connections/I2CDriver.h"
#include "driver/protocol/CrConnection.h"

namespace cronal {

// The EKLZ on its I2C bus.
constexpr uint8_t EklzI2CWriteAddress = 0x04;
constexpr uint8_t EklzI2CReadAddress = 0x05;

class TConnectionI2C : public ICrConnection {
public:
    // Without a port given the cable reaches the real parallel port (TGiveIO).
    explicit TConnectionI2C(IPortAccessPtr port = nullptr);
    ~TConnectionI2C() override;

    // Base address and signal delay from the parameters, then the port. A port name whose base
    // is not 378h or 278h is refused before any port is touched.
    void Open() override;
    void Close() override;  // also clears the cancel flag
    void Reset() override;
    void CancelIO() override;
    void RestartDevice() override {}  // no power line
    std::string GetName() override;
    std::string GetText() override;  // "LPT, 378h, 20 мкс."
    void UpdatePortNames() override {}
    std::string GetPortNames() override;  // "378h, LPT1" and "278h, LPT2", each ended by CR LF
    // One write transaction carrying the data, with a second for the device to let the bus go.
    void Write(const ByteString& data) override;
    ByteString Read(int32_t count) override;  // nothing to read without a transaction: empty
    void SendCommand(TCrCommandRec& command) override;
    void SetDeviceMode(int32_t mode) override {}
    void SetPowerMode(int32_t mode) override {}
    ISerialPortPtr GetSerialPort() override;  // "Invalid connection type"
    TConnectionParams GetParams() override;
    void SetParams(const TConnectionParams& params) override;
    TPropertyValue GetProperty(int32_t index) override;
    // The read transaction; the answer is waiting when the device has let the bus go, so the
    // time-out plays no part.
    ByteString ReadAnswer(int32_t mode, int32_t timeout) override;
    // Reads the answer again; nothing is written to ask for it.
    ByteString RepeatAnswer(int32_t mode, int32_t timeout, ByteString& txData) override;

    // The base address a port name gives: its first three characters as a hex number
    // ("378h, LPT1" gives 378h). EConvertError when they are not hex digits.
    static uint32_t PortBaseAddress(const std::string& portName);

    TI2CDriver& Driver() { return driver_; }

private:
    // Bus check, start, the write address and the data, stop, and the bus check that waits up to
    // releaseWait ms for the device to finish. Gives the milliseconds from the last data byte to
    // the release; sets *acknowledged once the device has taken every byte.
    int32_t WriteTransaction(const ByteString& data, int32_t releaseWait, bool* acknowledged);
    ByteString ReadTransaction(int32_t mode);
    uint8_t ReadLoggedByte();

    TI2CDriver driver_;
    TConnectionParams params_;
};

}  // namespace cronal
