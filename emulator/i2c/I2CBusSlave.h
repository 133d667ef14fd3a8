// The EKLZ as a slave on a two-wire bus, bit by bit. Whatever plays the bus master (the simulated
// LPT cable, a simulated FTDI adapter) hands in the levels it drives on SCL and SDA and gets back
// the levels on the bus: the wired-AND of the master's lines and the device's. The slave answers at
// 7-bit address 02h: a write transaction (04h, then one command frame) goes to the emulator when
// the master sends STOP, and from then on the device holds SCL and SDA low while it works; a read
// transaction (05h) reads the answer from its STX, FF past its end. Every byte read is expected to
// be acknowledged; a byte left without one ends the read.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "common/Types.h"
#include "emulator/EmuCore.h"
#include "emulator/EmuEndpoint.h"

namespace cronal::emu {

// Levels of the two lines; true is high (released, pulled up).
struct TI2CLines {
    bool SCL = true;
    bool SDA = true;
    bool operator==(const TI2CLines&) const = default;
};

// What the slave has seen on the bus, for tests and benchmarks.
struct TI2CSlaveCounts {
    uint64_t Starts = 0;
    uint64_t Stops = 0;
    ByteString AddressBytes;    // every address byte after a START, ours or not
    uint64_t BytesWritten = 0;  // data bytes acknowledged in write transactions
    uint64_t BytesSent = 0;     // bytes put on the bus in read transactions
    uint64_t Frames = 0;        // write transactions handed to the device
};

class TI2CBusSlave {
public:
    static constexpr uint8_t kDefaultAddress = 0x02;
    // Longest write transaction the device takes: a frame with 255 data bytes. A byte beyond it
    // is not acknowledged.
    static constexpr size_t kMaxFrame = 3 + 255;

    explicit TI2CBusSlave(std::shared_ptr<TEklzEmulator> emu);

    // The master drives the lines (a change of both at once is taken as SDA first when SCL
    // rises and SCL first when it falls); gives the levels on the bus after the slave's answer.
    TI2CLines Drive(TI2CLines master);
    // The master reads the lines: the levels on the bus now (the device may have let a line go
    // since the last call).
    TI2CLines Sense();
    TI2CLines MasterLines() const;

    // The 7-bit address the slave answers at; a device at another address never acknowledges.
    void SetAddress(uint8_t address);
    // A device whose firmware hangs: from now on it holds SDA low with SCL free, and once the
    // master has read SCL high it lets SDA go and holds SCL low until ClearFaults.
    void Hang();
    void ClearFaults();

    TI2CSlaveCounts Counts() const;
    TEklzEmulator& Emulator() { return device_.Emulator(); }

private:
    enum class TState { Idle, Receive, AckOut, Transmit, AckIn, Ignore, Busy };
    enum class TTransaction { None, Write, Read };
    enum class THang { None, HoldData, HoldClock };

    void Step(TI2CLines master);
    void Settle();
    TI2CLines SlaveLines() const;
    TI2CLines Bus() const;
    void OnStart();
    void OnStop();
    void OnClockRise(bool sda);
    void OnClockFall();
    void LoadByte();

    mutable std::mutex mutex_;
    TEmuI2CSlave device_;
    uint8_t address_ = kDefaultAddress;
    TI2CLines master_;
    TI2CLines bus_;
    TState state_ = TState::Idle;
    TTransaction transaction_ = TTransaction::None;
    bool addressByte_ = false;
    int bits_ = 0;
    uint8_t shift_ = 0;
    bool sdaOut_ = true;
    bool masterAck_ = false;
    ByteString frame_;
    THang hang_ = THang::None;
    TI2CSlaveCounts counts_;
};

}  // namespace cronal::emu
