// The RS-232 cable with power and mode lines: DTR high powers the device, RTS high starts it
// in programming mode. The first command after opening power-cycles the device in working mode.
#pragma once

#include <cstdint>

#include "driver/connections/ConnectionRS.h"

namespace cronal {

class TConnectionRS_ISP : public TConnectionRS {
public:
    explicit TConnectionRS_ISP(ISerialPortPtr port = nullptr);

    void Close() override;          // also forgets the device mode
    void RestartDevice() override;  // DTR low, DeviceOffTime, DTR high, DeviceOnTime
    std::string GetName() override;
    void SetDeviceMode(int32_t mode) override;  // 1 working, 2 programming
    void SetPowerMode(int32_t mode) override;   // 0 power on, 1 power off
    void SetParams(const TConnectionParams& params) override;

    int32_t DeviceMode() const { return deviceMode_; }

protected:
    void BeforeWrite() override;  // the time-outs stay as SetParams or ReadAnswer left them

private:
    // Waits in 20 ms steps, at least one, and answers CancelIO at each step.
    void Delay(int32_t milliseconds);

    int32_t deviceMode_ = 0;
};

}  // namespace cronal
