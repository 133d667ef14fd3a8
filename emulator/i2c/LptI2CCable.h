// The parallel port of a PC with the LPT I2C cable to the EKLZ, as its three registers see it:
// data (offset 0), status (1) and control (2). The cable takes SCL from STROBE (control bit 0) and
// SDA from AUTOFEED (control bit 1), both inverted by the port (a cleared bit puts the line high),
// and brings SCL back on PAPER END (status bit 5) and SDA on SELECT (status bit 4). The status
// inputs the cable leaves open read as pulled up.
#pragma once

#include <cstdint>
#include <memory>

#include "emulator/i2c/I2CBusSlave.h"

namespace cronal::emu {

class TLptI2CCable {
public:
    static constexpr uint8_t kSclDrive = 0x01;
    static constexpr uint8_t kSdaDrive = 0x02;
    static constexpr uint8_t kSclSense = 0x20;
    static constexpr uint8_t kSdaSense = 0x10;
    // Status bits of the open inputs: ERROR and ACK high, BUSY high (which the port inverts), and
    // the three unused low bits set, as most ports read them.
    static constexpr uint8_t kOpenInputs = 0x4F;

    explicit TLptI2CCable(std::shared_ptr<TI2CBusSlave> bus);

    uint8_t Read(uint32_t offset);
    void Write(uint32_t offset, uint8_t value);

    TI2CBusSlave& Bus() { return *bus_; }

private:
    std::shared_ptr<TI2CBusSlave> bus_;
    uint8_t data_ = 0;
    uint8_t control_ = 0x0C;  // both lines released
};

}  // namespace cronal::emu
