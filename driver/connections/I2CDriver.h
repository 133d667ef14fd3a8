// The bit-level I2C master of the LPT I2C cable. The cable drives SCL from STROBE (control bit 0,
// pin 1) and SDA from AUTOFEED (control bit 1, pin 14), both inverted by the port, and senses SCL
// on PAPER END (status bit 5, pin 12) and SDA on SELECT (status bit 4, pin 13). Every line change
// is one write of the control register followed by the signal delay; the device stretches the
// clock by holding SCL low, which SCLHigh waits out up to the wait limit.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "common/Types.h"
#include "driver/connections/I2CMaster.h"
#include "driver/connections/PortAccess.h"

namespace cronal {

// One line of the cable: its bit in the register and whether the port inverts it.
struct TI2CSignal {
    uint8_t Mask = 0;
    bool State = false;  // high
    bool Inverted = false;
};

class TI2CDriver : public TI2CMaster<TI2CDriver> {
public:
    static constexpr uint32_t DefaultBaseAddress = 0x378;
    static constexpr int32_t DefaultWaitLimit = 100;  // ms

    // Without a port given the driver reaches the real one (TGiveIO).
    explicit TI2CDriver(IPortAccessPtr port = nullptr);
    ~TI2CDriver();
    TI2CDriver(const TI2CDriver&) = delete;
    TI2CDriver& operator=(const TI2CDriver&) = delete;

    // Opens the port at the base address; Close also clears the cancel flag.
    void Open();
    void Close();
    // Any thread: the next line write or sense read raises "Операция отменена" until Reset.
    void CancelIO() { cancelled_ = true; }
    void Reset() { cancelled_ = false; }
    bool Cancelled() const { return cancelled_; }

    // Line operations; each change is one control write.
    void SDAHigh();
    void SDALow();
    // Releases SCL and waits until it reads high (the device may hold it); no link after the
    // wait limit.
    void SCLHigh();
    void SCLLow();
    bool ReadSDA();
    bool ReadSCL();

    // Eight bits, most significant first, then the acknowledge clock; no acknowledge raises
    // no link (-1).
    void WriteByte(uint8_t value);
    void WriteBytes(const ByteString& data);

    // The value the control register gets for the present drive states.
    uint8_t ControlValue() const;

    uint32_t BaseAddress() const { return baseAddress_; }
    void SetBaseAddress(uint32_t value) { baseAddress_ = value; }
    int32_t WaitLimit() const { return waitLimit_; }  // ms
    void SetWaitLimit(int32_t value) { waitLimit_ = value; }
    int32_t SignalDelay() const { return signalDelay_; }  // µs after every control write
    void SetSignalDelay(int32_t value) { signalDelay_ = value; }

    IPortAccess& Port() { return *port_; }

    // A level wait spins at first, since the device usually lets go of a line within microseconds;
    // a longer wait (the device working on a command) polls with short pauses, so that a thread
    // raised to real-time priority does not hold a processor for the whole of it.
    static constexpr auto SpinPeriod = std::chrono::milliseconds(1);
    static constexpr auto PollPause = std::chrono::microseconds(50);

private:
    void CheckCancelled() const;
    void WriteControl();
    bool ReadSignal(const TI2CSignal& signal);
    void SetDrive(TI2CSignal& signal, bool high);

    IPortAccessPtr port_;
    TI2CSignal sclSense_{0x20, false, false};
    TI2CSignal sdaSense_{0x10, false, false};
    TI2CSignal sclDrive_{0x01, false, true};
    TI2CSignal sdaDrive_{0x02, false, true};
    uint32_t baseAddress_ = DefaultBaseAddress;
    int32_t waitLimit_ = DefaultWaitLimit;
    int32_t signalDelay_ = 0;
    std::atomic<bool> cancelled_ = false;
};

// Spins for the given number of microseconds on the steady clock (nothing for 0 or less).
void BusyWait(int32_t microseconds);

}  // namespace cronal
