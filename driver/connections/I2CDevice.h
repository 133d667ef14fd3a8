// The bit-level I2C master over any II2CBus: start, stop, bytes and the bus check of the EKLZ
// I2C transaction. There is no signal delay: every line change and every sense is one bus call.
// The device stretches the clock by holding SCL low, which SCLHigh waits out up to the wait
// limit. A byte left without acknowledge is sent again, at most three times in all.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "common/Types.h"
#include "driver/connections/I2CBus.h"
#include "driver/connections/I2CMaster.h"

namespace cronal {

class TI2CDevice : public TI2CMaster<TI2CDevice> {
public:
    static constexpr int32_t DefaultWaitLimit = 100;  // ms
    static constexpr int WriteAttempts = 3;
    using TTraceHook = std::function<void(const std::string&)>;

    explicit TI2CDevice(II2CBusPtr bus);

    void SDAHigh();
    void SDALow();
    // Releases SCL and waits until it reads high; no link (-1) after the wait limit.
    void SCLHigh();
    void SCLLow();
    bool ReadSDA();
    bool ReadSCL();
    // Eight bits, most significant first, and the acknowledge clock; true when acknowledged.
    bool WriteByte(uint8_t value);
    // Each byte up to three times while it is not acknowledged; the third miss is no link (-1).
    void WriteBytes(const ByteString& data);

    int32_t WaitLimit() const { return waitLimit_; }
    void SetWaitLimit(int32_t value) { waitLimit_ = value; }
    // Any thread: the next bus call raises "Операция отменена" until Reset.
    void CancelIO() { cancelled_ = true; }
    void Reset() { cancelled_ = false; }
    // Receives "-> SCL=1", "<- SDA=0" and the like before every bus call; none by default.
    void SetTraceHook(TTraceHook hook) { trace_ = std::move(hook); }

    // Waiting for a line polls at full speed for a short while, then gives the processor away
    // between reads.
    static constexpr auto SpinPeriod = std::chrono::milliseconds(2);
    static constexpr auto PollPause = std::chrono::microseconds(200);

private:
    void CheckCancelled() const;
    void SetSCL(bool value);
    void SetSDA(bool value);

    II2CBusPtr bus_;
    int32_t waitLimit_ = DefaultWaitLimit;
    std::atomic<bool> cancelled_ = false;
    TTraceHook trace_;
};

}  // namespace cronal
