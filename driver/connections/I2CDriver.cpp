#include "driver/connections/I2CDriver.h"

#include <chrono>
#include <thread>

#include "driver/connections/GiveIO.h"
#include "driver/protocol/DriverError.h"

namespace cronal {

namespace {

constexpr uint32_t StatusOffset = 1;
constexpr uint32_t ControlOffset = 2;

// A level wait spins at first, since the device usually lets go of a line within microseconds;
// a longer wait (the device working on a command) polls with short pauses, so that a thread
// raised to real-time priority does not hold a processor for the whole of it.
constexpr auto SpinPeriod = std::chrono::milliseconds(1);
constexpr auto PollPause = std::chrono::microseconds(50);

}  // namespace

void BusyWait(int32_t microseconds) {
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
    const bool set = (port_->ReadPort(baseAddress_ + StatusOffset) & signal.Mask) != 0;
    return set != signal.Inverted;
}

bool TI2CDriver::WaitFor(const TI2CSignal& signal, bool level) {
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    const auto limit = std::chrono::milliseconds(waitLimit_);
    for (;;) {
        if (ReadSignal(signal) == level) return true;
        const auto waited = Clock::now() - started;
        if (waited > limit) return false;
        if (waited > SpinPeriod) std::this_thread::sleep_for(PollPause);
    }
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
    if (!WaitFor(sclSense_, true)) RaiseNoLink();
}

bool TI2CDriver::ReadSDA() { return ReadSignal(sdaSense_); }
bool TI2CDriver::ReadSCL() { return ReadSignal(sclSense_); }

void TI2CDriver::Start() {
    SDAHigh();
    SCLHigh();
    SDALow();
    SCLLow();
}

void TI2CDriver::Stop() {
    SCLLow();
    SDALow();
    SCLHigh();
    SDAHigh();
}

void TI2CDriver::WriteByte(uint8_t value) {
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
    if (!acknowledged) RaiseNoLink();
}

void TI2CDriver::WriteBytes(const ByteString& data) {
    for (char byte : data) WriteByte(static_cast<uint8_t>(byte));
}

uint8_t TI2CDriver::ReadByte() {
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

void TI2CDriver::BusCheck() {
    SDAHigh();
    SCLHigh();
    if (!WaitFor(sdaSense_, true) && !ClearBus()) RaiseNoLink();
    if (!WaitFor(sclSense_, true)) throw Exception("Необходимо перезапустить ЭКЛЗ");
}

bool TI2CDriver::ClearBus() {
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
