#include "driver/connections/ConnectionRS_ISP.h"

#include <chrono>
#include <thread>

#include "common/Errors.h"
#include "common/LogFile.h"

namespace cronal {

namespace {

int64_t TickMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

constexpr int DelayStepMs = 20;

}  // namespace

TConnectionRS_ISP::TConnectionRS_ISP(ISerialPortPtr port) : TConnectionRS(std::move(port)) {}

void TConnectionRS_ISP::Close() {
    port_->Close();
    deviceMode_ = 0;
}

std::string TConnectionRS_ISP::GetName() { return "Кабель RS232, ISP"; }

void TConnectionRS_ISP::Delay(int32_t milliseconds) {
    Logger().Debug("Задержка, мс: " + std::to_string(milliseconds));
    const int64_t start = TickMs();
    do {
        port_->CheckCancelled();
        std::this_thread::sleep_for(std::chrono::milliseconds(DelayStepMs));
    } while (TickMs() <= start + milliseconds);
}

void TConnectionRS_ISP::RestartDevice() {
    Logger().Debug("Перезапуск устройства");
    port_->SetDTR(false);
    Delay(params_.DeviceOffTime);
    port_->SetDTR(true);
    Delay(params_.DeviceOnTime);
}

void TConnectionRS_ISP::SetDeviceMode(int32_t mode) {
    if (mode == deviceMode_) return;
    if (mode == 1) {
        Logger().Debug("Перевод в рабочий режим");
        port_->SetRTS(false);
        RestartDevice();
    } else if (mode == 2) {
        Logger().Debug("Перевод в режим программирования");
        port_->SetRTS(true);
        RestartDevice();
    }
    deviceMode_ = mode;
}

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
    SetByteTimeouts(params.ByteTimeout);
    params_ = params;
}

void TConnectionRS_ISP::BeforeWrite() {}

}  // namespace cronal
