// Access to the registers of a parallel port: the LPT I2C cable drives its two lines through the
// control register and senses them through the status register. TGiveIO reaches a real port;
// tests put a simulated port with an I2C device behind it in its place.
#pragma once

#include <cstdint>
#include <memory>

namespace cronal {

class IPortAccess {
public:
    virtual ~IPortAccess() = default;

    // Obtains access to the port whose registers are at base (data), base + 1 (status) and
    // base + 2 (control). Does nothing when the port at that base is open already.
    virtual void Open(uint32_t baseAddress) = 0;
    // Gives the port back; does nothing when it is closed.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // One byte from or to a register of the open port; a closed port raises "Файл не открыт".
    virtual uint8_t ReadPort(uint32_t address) = 0;
    virtual void WritePort(uint32_t address, uint8_t value) = 0;
};

using IPortAccessPtr = std::shared_ptr<IPortAccess>;

}  // namespace cronal
