#include "driver/connections/I2CDevice.h"

#include <chrono>
#include <thread>

#include "driver/protocol/DriverError.h"

namespace cronal {

namespace {

// Waiting for a line polls at full speed for a short while, then gives the processor away
// between reads.
constexpr auto SpinPeriod = std::chrono::milliseconds(2);
constexpr auto PollPause = std::chrono::microseconds(200);

}  // namespace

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
    if (trace_) trace_(std::string("<- SCL=") + (level ? "1" : "0"));
    return level;
}

bool TI2CDevice::ReadSDA() {
    CheckCancelled();
    const bool level = bus_->GetSDA();
    if (trace_) trace_(std::string("<- SDA=") + (level ? "1" : "0"));
    return level;
}

bool TI2CDevice::WaitFor(bool scl, bool level) {
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    const auto limit = std::chrono::milliseconds(waitLimit_);
    for (;;) {
        if ((scl ? ReadSCL() : ReadSDA()) == level) return true;
        const auto waited = Clock::now() - started;
        if (waited > limit) return false;
        if (waited > SpinPeriod) std::this_thread::sleep_for(PollPause);
    }
}

void TI2CDevice::SDAHigh() { SetSDA(true); }
void TI2CDevice::SDALow() { SetSDA(false); }
void TI2CDevice::SCLLow() { SetSCL(false); }

void TI2CDevice::SCLHigh() {
    SetSCL(true);
    if (!WaitFor(true, true)) RaiseNoLink();
}

void TI2CDevice::Start() {
    SDAHigh();
    SCLHigh();
    SDALow();
    SCLLow();
}

void TI2CDevice::Stop() {
    SCLLow();
    SDALow();
    SCLHigh();
    SDAHigh();
}

bool TI2CDevice::WriteByte(uint8_t value) {
    for (int bit = 7; bit >= 0; --bit) {
        if (value & (1u << bit))
            SDAHigh();
        else
            SDALow();
        SCLHigh();
        SCLLow();
    }
    SDAHigh();
    SCLHigh();
    const bool acknowledged = !ReadSDA();
    SCLLow();
    return acknowledged;
}

void TI2CDevice::WriteBytes(const ByteString& data) {
    for (char byte : data) {
        int attempt = 1;
        while (!WriteByte(static_cast<uint8_t>(byte))) {
            if (++attempt > WriteAttempts) RaiseNoLink();
        }
    }
}

uint8_t TI2CDevice::ReadByte() {
    SCLLow();
    SDAHigh();
    uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit) {
        SCLHigh();
        value = static_cast<uint8_t>((value << 1) | (ReadSDA() ? 1 : 0));
        SCLLow();
    }
    SDALow();
    SCLHigh();
    SCLLow();
    SDAHigh();
    return value;
}

void TI2CDevice::BusCheck() {
    SDAHigh();
    SCLHigh();
    if (!WaitFor(false, true) && !ClearBus()) RaiseNoLink();
    if (!WaitFor(true, true)) throw Exception("Необходимо перезапустить ЭКЛЗ");
}

bool TI2CDevice::ClearBus() {
    // A read that ended half-way (cancelled, or no STX in time) can leave the device in the
    // middle of sending a byte, holding SDA low for a 0 bit until it is clocked on. Up to nine
    // clocks let it finish the byte and see no acknowledge; a STOP then puts it back to waiting
    // for a START.
    for (int clock = 0; clock < 9 && !ReadSDA(); ++clock) {
        SCLLow();
        SCLHigh();
    }
    if (!ReadSDA()) return false;
    Stop();
    return ReadSDA();
}

}  // namespace cronal
