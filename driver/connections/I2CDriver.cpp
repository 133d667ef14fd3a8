/*
 * Drives the cable's two lines through the parallel port. Each drive change stores the line's
 * state, writes the whole control register from both stored states and spins the signal delay.
 * Each sense reads the status register and undoes the line's inversion. TI2CMaster builds start,
 * stop and bytes on these, and the cancel flag is checked before every port access.
 */
#include "driver/connections/I2CDriver.h"

#include <chrono>

#include "driver/connections/GiveIO.h"
#include "driver/protocol/DriverError.h"

namespace cronal {

namespace {

constexpr uint32_t StatusOffset = 1;
constexpr uint32_t ControlOffset = 2;

}  // namespace

void BusyWait(int32_t microseconds) {
    // The default delay of 0 returns at once without reading the clock.
    if (microseconds <= 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
    while (std::chrono::steady_clock::now() < until) {
    }
}

TI2CDriver::TI2CDriver(IPortAccessPtr port) : port_(port ? std::move(port) : std::make_shared<TGiveIO>()) {}

TI2CDriver::~TI2CDriver() = default;

void TI2CDriver::Open() { port_->Open(baseAddress_); }

void TI2CDriver::Close() {
    port_->Close();
    cancelled_ = false;
}

void TI2CDriver::CheckCancelled() const {
    if (cancelled_) RaiseCancelled();
}

uint8_t TI2CDriver::ControlValue() const {
    // From all ones, a line's bit is cleared when its pin is to be high after the port's
    // inversion: SCL and SDA high (released) clear bits 0 and 1.
    uint8_t value = 0xFF;
    for (const TI2CSignal* signal : {&sclDrive_, &sdaDrive_}) {
        // Both drives are inverted, so a line to be high clears its bit. With SCL high and SDA low
        // this gives 0xFF & ~0x01 = 0xFE.
        if (signal->State == signal->Inverted) value &= static_cast<uint8_t>(~signal->Mask);
    }
    return value;
}

void TI2CDriver::WriteControl() {
    CheckCancelled();
    port_->WritePort(baseAddress_ + ControlOffset, ControlValue());
    BusyWait(signalDelay_);
}

bool TI2CDriver::ReadSignal(const TI2CSignal& signal) {
    CheckCancelled();
    // The sense signals are not inverted, so the result is the bit itself: a status of 0x20 gives
    // SCL high, and 0x10 gives SDA high.
    const bool set = (port_->ReadPort(baseAddress_ + StatusOffset) & signal.Mask) != 0;
    return set != signal.Inverted;
}

void TI2CDriver::SetDrive(TI2CSignal& signal, bool high) {
    signal.State = high;
    WriteControl();
}

void TI2CDriver::SDAHigh() { SetDrive(sdaDrive_, true); }
void TI2CDriver::SDALow() { SetDrive(sdaDrive_, false); }
void TI2CDriver::SCLLow() { SetDrive(sclDrive_, false); }

void TI2CDriver::SCLHigh() {
    SetDrive(sclDrive_, true);
    if (!WaitFor(&TI2CDriver::ReadSCL, true)) RaiseNoLink();
}

bool TI2CDriver::ReadSDA() { return ReadSignal(sdaSense_); }
bool TI2CDriver::ReadSCL() { return ReadSignal(sclSense_); }

void TI2CDriver::WriteByte(uint8_t value) {
    // Unlike TI2CDevice, a single missing acknowledge is no link at once, with no retry.
    // WriteBytes therefore stops at the first byte that is not acknowledged.
    if (!SendByte(value)) RaiseNoLink();
}

void TI2CDriver::WriteBytes(const ByteString& data) {
    for (char byte : data) WriteByte(static_cast<uint8_t>(byte));
}

}  // namespace cronal
