/*
 * Adds power and mode lines to the RS-232 cable. DTR is the power line, driven by RestartDevice
 * and SetPowerMode; RTS is the mode line, switched through SwitchDeviceMode, and deviceMode_ keeps
 * the last mode until Close clears it. Because BeforeWrite does nothing here, SetParams sets the
 * byte time-outs itself.
 */
#include "driver/connections/ConnectionRS_ISP.h"

#include <chrono>
#include <thread>

#include "common/Errors.h"
#include "common/LogFile.h"
#include "driver/connections/DeviceLines.h"

namespace cronal {

TConnectionRS_ISP::TConnectionRS_ISP(ISerialPortPtr port) : TConnectionRS(std::move(port)) {}

// Clearing the mode makes the next SetDeviceMode start from 0 again.
void TConnectionRS_ISP::Close() {
    port_->Close();
    deviceMode_ = 0;
}

std::string TConnectionRS_ISP::GetName() { return "Кабель RS232, ISP"; }

void TConnectionRS_ISP::Delay(int32_t milliseconds) {
    CancellableDelay(milliseconds, [this] { port_->CheckCancelled(); });
}

void TConnectionRS_ISP::RestartDevice() {
    Logger().Debug("Перезапуск устройства");
    port_->SetDTR(false);
    Delay(params_.DeviceOffTime);
    port_->SetDTR(true);
    Delay(params_.DeviceOnTime);
}

void TConnectionRS_ISP::SetDeviceMode(int32_t mode) {
    SwitchDeviceMode(mode, deviceMode_, [this](bool high) { port_->SetRTS(high); }, [this] { RestartDevice(); });
}

// Mode 0 drives DTR high and mode 1 drives it low. Any other value raises, naming the value.
void TConnectionRS_ISP::SetPowerMode(int32_t mode) {
    switch (mode) {
        case 0: port_->SetDTR(true); break;
        case 1: port_->SetDTR(false); break;
        default: throw Exception("Invalid power mode, " + std::to_string(mode));
    }
}

void TConnectionRS_ISP::SetParams(const TConnectionParams& params) {
    // Another port is another device: it is closed here and power-cycled at its first command.
    if (params.PortName != port_->GetPortName()) Close();
    port_->SetPortName(params.PortName);
    port_->SetBaudRate(params.BaudRate);
    // Applied here because BeforeWrite no longer sets them before each frame.
    SetByteTimeouts(params.ByteTimeout);
    params_ = params;
}

void TConnectionRS_ISP::BeforeWrite() {}

}  // namespace cronal
