/*
 * Builds the line operations TI2CMaster needs on an II2CBus. Each bus call first checks the cancel
 * flag and, when a trace hook is set, passes it one line. SCLHigh waits out clock stretching, and
 * WriteBytes sends again a byte that got no acknowledge.
 */
#include "driver/connections/I2CDevice.h"

#include "driver/protocol/DriverError.h"

namespace cronal {

TI2CDevice::TI2CDevice(II2CBusPtr bus) : bus_(std::move(bus)) {}

void TI2CDevice::CheckCancelled() const {
    if (cancelled_) RaiseCancelled();
}

void TI2CDevice::SetSCL(bool value) {
    CheckCancelled();
    if (trace_) trace_(std::string("-> SCL=") + (value ? "1" : "0"));
    bus_->SetSCL(value);
}

void TI2CDevice::SetSDA(bool value) {
    CheckCancelled();
    if (trace_) trace_(std::string("-> SDA=") + (value ? "1" : "0"));
    bus_->SetSDA(value);
}

bool TI2CDevice::ReadSCL() {
    CheckCancelled();
    const bool level = bus_->GetSCL();
    // The read is traced after the bus call, so the hook sees the level actually read.
    if (trace_) trace_(std::string("<- SCL=") + (level ? "1" : "0"));
    return level;
}

bool TI2CDevice::ReadSDA() {
    CheckCancelled();
    const bool level = bus_->GetSDA();
    if (trace_) trace_(std::string("<- SDA=") + (level ? "1" : "0"));
    return level;
}

void TI2CDevice::SDAHigh() { SetSDA(true); }
void TI2CDevice::SDALow() { SetSDA(false); }
void TI2CDevice::SCLLow() { SetSCL(false); }

void TI2CDevice::SCLHigh() {
    SetSCL(true);
    if (!WaitFor(&TI2CDevice::ReadSCL, true)) RaiseNoLink();
}

bool TI2CDevice::WriteByte(uint8_t value) { return SendByte(value); }

void TI2CDevice::WriteBytes(const ByteString& data) {
    for (char byte : data) {
        // attempt counts sends, not retries. After the third miss, ++attempt makes 4, which is
        // above WriteAttempts (3), so it is no link, and the bytes after this one are never sent.
        int attempt = 1;
        while (!WriteByte(static_cast<uint8_t>(byte))) {
            if (++attempt > WriteAttempts) RaiseNoLink();
        }
    }
}

}  // namespace cronal
