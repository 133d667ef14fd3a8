// In-process ends of the emulator for tests and for the simulated adapters built on top of it:
// TEmuEndpoint is a serial line (bytes both ways, DTR for power, RTS for the start mode, the host's
// speed); TEmuI2CSlave is the device on an I2C bus at 7-bit address 0x02, at transaction level.
#pragma once

#include <cstdint>
#include <memory>

#include "emulator/EmuCore.h"

namespace cronal::emu {

class TEmuEndpoint {
public:
    explicit TEmuEndpoint(std::shared_ptr<TEklzEmulator> emu);

    // Host to device.
    void Write(const ByteString& bytes);
    // Device to host: what is there now, or wait up to timeoutMs for count bytes (fewer on time-out).
    ByteString ReadAvailable(size_t max = SIZE_MAX);
    ByteString Read(size_t count, int timeoutMs);

    // The host's line speed (0: not checked), DTR (device power) and RTS (programming mode at power-on).
    void SetBaudRate(int baud) { emu_->SetHostBaud(baud); }
    void SetDTR(bool on) { emu_->SetPowerLine(on); }
    void SetRTS(bool on) { emu_->SetModeLine(on); }

    TEklzEmulator& Emulator() { return *emu_; }

private:
    std::shared_ptr<TEklzEmulator> emu_;
};

class TEmuI2CSlave {
public:
    static constexpr uint8_t kWriteAddress = 0x04;
    static constexpr uint8_t kReadAddress = 0x05;

    explicit TEmuI2CSlave(std::shared_ptr<TEklzEmulator> emu) : emu_(std::move(emu)) {}

    // Whether the device acknowledges an address byte.
    bool Acknowledges(uint8_t address) const { return address == kWriteAddress || address == kReadAddress; }
    // A complete write transaction: the bytes after the address (one frame).
    void Write(const ByteString& frame) { emu_->I2CWrite(frame); }
    // True while the device works on a command and holds the clock line low.
    bool Busy() { return emu_->I2CBusy(); }
    // A read transaction starts at the beginning of the last answer; past its end the bus reads FF.
    void StartRead() { emu_->I2CStartRead(); }
    uint8_t ReadByte() { return emu_->I2CReadByte(); }

    TEklzEmulator& Emulator() { return *emu_; }

private:
    std::shared_ptr<TEklzEmulator> emu_;
};

}  // namespace cronal::emu
