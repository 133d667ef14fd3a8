/*
 * Maps the port's register accesses onto the bus slave: control writes drive the lines, status
 * reads sense them, and the data register only keeps its value.
 */
#include "emulator/i2c/LptI2CCable.h"

namespace cronal::emu {

TLptI2CCable::TLptI2CCable(std::shared_ptr<TI2CBusSlave> bus) : bus_(std::move(bus)) {}

uint8_t TLptI2CCable::Read(uint32_t offset) {
    switch (offset) {
        case 0: return data_;
        case 1: {
            const TI2CLines lines = bus_->Sense();
            return static_cast<uint8_t>(kOpenInputs | (lines.SCL ? kSclSense : 0) | (lines.SDA ? kSdaSense : 0));
        }
        case 2: return control_;
        default: return 0xFF;
    }
}

void TLptI2CCable::Write(uint32_t offset, uint8_t value) {
    if (offset == 0) {
        data_ = value;
    } else if (offset == 2) {
        control_ = value;
        // A set drive bit pulls its line low; 0Ch clears both drive bits, so both lines are
        // released.
        bus_->Drive(TI2CLines{(value & kSclDrive) == 0, (value & kSdaDrive) == 0});
    }
}

}  // namespace cronal::emu
