// The serial port of an FTDI adapter: ISerialPort over a TFTDevice shared with the FTDI serial
// cable, so that the driver's raw serial methods also work on that cable. The port name is the
// adapter's serial number. Its own Open sets only the rate, the lines and the time-outs. The
// cancel flag is the adapter's, shared with the cable: the driver's CancelIO ends a read that
// waits here, as it ends the cable's.
#pragma once

#include <cstdint>
#include <string>

#include "driver/connections/FTDevice.h"
#include "driver/connections/SerialPort.h"

namespace cronal {

class TFTSerialPort : public ISerialPort {
public:
    explicit TFTSerialPort(TFTDevicePtr device);

    void Open() override;
    void Close() override;
    void Purge() override;
    void Reset() override;
    void Flush() override {}
    void CancelIO() override;
    void CheckCancelled() override;
    bool Opened() override;
    void Write(const ByteString& data) override;
    // Exactly count bytes within the read time-out (0: what is there), else the no-link error;
    // CancelIO ends it with the abort error.
    ByteString Read(int32_t count) override;
    void SetDTR(bool value) override;
    void SetRTS(bool value) override;
    int32_t GetBaudRate() override { return baudRate_; }
    bool GetDTR() override { return dtr_; }
    bool GetRTS() override { return rts_; }
    void SetBaudRate(int32_t value) override;
    std::string GetPortName() override { return portName_; }
    void SetPortName(const std::string& value) override;
    // Sets both adapter time-outs at once; the adapter must be open.
    void SetTimeout(int32_t value) override;
    // Only the two constants are used: read and write time-out.
    void SetTimeouts(int32_t readIntervalTimeout, int32_t readTotalTimeoutMultiplier,
                     int32_t readTotalTimeoutConstant, int32_t writeTotalTimeoutMultiplier,
                     int32_t writeTotalTimeoutConstant) override;

private:
    TFTDevicePtr device_;
    std::string portName_;
    int32_t baudRate_ = 0;
    bool dtr_ = false;
    bool rts_ = false;
    int32_t readTimeout_ = 0;
    int32_t writeTimeout_ = 0;
};

}  // namespace cronal
