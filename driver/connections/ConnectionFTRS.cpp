/*
 * Drives the EKLZ through an FTDI USB adapter used as a UART. The shared device object is opened
 * lazily by each operation that reaches the line, configured from params_, and closed again if any
 * configuration step fails. The framed command, answer and repeat exchanges run in the shared
 * serial-line helpers, which call back through ReadByte, LineParams and the Before* hooks to
 * switch time-outs between phases. Mode switching drives RTS and can restart the device by
 * dropping DTR, the power line, for DeviceOffTime.
 */
#include "driver/connections/ConnectionFTRS.h"

#include <chrono>
#include <thread>

#include "common/LogFile.h"
#include "common/LogUtils.h"
#include "driver/protocol/CronalFrame.h"
#include "driver/protocol/DriverError.h"
#include "driver/connections/DeviceLines.h"

namespace cronal {

namespace {

constexpr uint8_t LatencyTimer = 10;          // ms
constexpr int32_t UsbTransferSize = 65536;    // bytes, in and out
constexpr uint8_t CbusAllOutputsHigh = 0xFF;  // four CBUS outputs, all driven high

}  // namespace

// The port is built over the same device object, so both work on one adapter and one cancel flag.
TConnectionFTRS::TConnectionFTRS()
    : device_(std::make_shared<TFTDevice>()), port_(std::make_shared<TFTSerialPort>(device_)) {
    // A machine without the library or an adapter simply starts with no port names.
    try {
        UpdatePortNames();
    } catch (const std::exception&) {
    }
}

TConnectionFTRS::~TConnectionFTRS() = default;

void TConnectionFTRS::CheckCancelled() const { device_->CheckCancelled(); }

// The I/O entry points call Open first, so once the adapter is open it returns at once. A
// cancelled request raises before anything is touched. On any failure the adapter is closed and
// the exception rethrown, so the next call starts from scratch rather than from a half-configured
// adapter.
void TConnectionFTRS::Open() {
    CheckCancelled();
    if (device_->Opened()) return;
    try {
        // The display name is turned into the adapter's serial number. ByteTimeout is used for
        // both time-outs until an answer phase widens one of them.
        device_->OpenBySerial(SerialNumberOfPortName(params_.PortName));
        device_->SetBaudRate(params_.BaudRate);
        device_->SetTimeouts(params_.ByteTimeout, params_.ByteTimeout);
        device_->SetDataCharacteristics(8, 0, 0);
        device_->SetLatencyTimer(LatencyTimer);
        // A latency timer that did not take effect is only logged, and opening goes on.
        if (device_->GetLatencyTimer() != LatencyTimer) Logger().Error("Failed to set device latency timer");
        device_->SetUSBParameters(UsbTransferSize, UsbTransferSize);
        device_->SetDTR(true);   // device powered
        device_->SetRTS(false);  // working mode
        // Anything left in the buffers from before opening is dropped before the bit mode is set.
        device_->Purge();
        device_->SetBitMode(CbusAllOutputsHigh, d2xx::FT_BITMODE_CBUS_BITBANG);
    } catch (...) {
        device_->Close();
        throw;
    }
}

// The adapter is reset after closing and the device mode goes back to 0. A later SetDeviceMode
// therefore starts from scratch, as for a freshly opened cable.
void TConnectionFTRS::Close() {
    device_->Close();
    device_->Reset();
    deviceMode_ = 0;
}

void TConnectionFTRS::Reset() { device_->Reset(); }
void TConnectionFTRS::CancelIO() { device_->CancelIO(); }

void TConnectionFTRS::Delay(int32_t milliseconds) {
    CancellableDelay(milliseconds, [this] { CheckCancelled(); });
}

// Opens first, because the DTR line can only be driven on an open adapter. It then power-cycles:
// DTR low for DeviceOffTime ms, then high and DeviceOnTime ms for the device to come up. CancelIO
// can cut either wait short by raising.
void TConnectionFTRS::RestartDevice() {
    Open();
    Logger().Debug("Перезапуск устройства");
    device_->SetDTR(false);
    Delay(params_.DeviceOffTime);
    device_->SetDTR(true);
    Delay(params_.DeviceOnTime);
}

std::string TConnectionFTRS::GetName() { return "Кабель FTDI RS232"; }

std::string TConnectionFTRS::GetText() {
    // For example, BaudRate 9600 and ByteTimeout 100 give "<port name>, 9600, 100".
    return params_.PortName + ", " + std::to_string(params_.BaudRate) + ", " + std::to_string(params_.ByteTimeout);
}

// The list is cached: GetPortNames returns it until the next call here. It stays empty if the
// constructor's enumeration failed.
void TConnectionFTRS::UpdatePortNames() { portNames_ = TFTDevice::GetDeviceNames(); }
std::string TConnectionFTRS::GetPortNames() { return portNames_; }

// Purging before each write keeps a stale byte from an earlier exchange from being read as part of
// this answer.
void TConnectionFTRS::Write(const ByteString& data) {
    Open();
    LogSentBytes(data);
    device_->Purge();
    device_->Write(data);
}

ByteString TConnectionFTRS::Read(int32_t count) {
    Open();
    ByteString data = device_->Read(count);
    LogReceivedBytes(data);
    return data;
}

// An empty read becomes the no-link error for the handshake helpers, before data[0] is touched.
uint8_t TConnectionFTRS::ReadByte() {
    const ByteString data = Read(1);
    if (data.empty()) RaiseNoLink();
    return static_cast<uint8_t>(data[0]);
}

void TConnectionFTRS::SendCommand(TCrCommandRec& command) {
    Open();
    SendCommandOverLine(*this, command, params_.RetryCount);
}

// RTS is handed over as the mode line and RestartDevice as the restart, together with deviceMode_,
// which Close puts back to 0.
void TConnectionFTRS::SetDeviceMode(int32_t mode) {
    Open();
    SwitchDeviceMode(mode, deviceMode_, [this](bool high) { device_->SetRTS(high); }, [this] { RestartDevice(); });
}

void TConnectionFTRS::SetPowerMode(int32_t mode) {}

ISerialPortPtr TConnectionFTRS::GetSerialPort() { return port_; }

TConnectionParams TConnectionFTRS::GetParams() { return params_; }

// A new port name means another adapter, so the open one is closed. An adapter that is still open
// gets the new baud rate and time-outs at once; a closed one gets them from params_ at the next
// Open. The port wrapper is given the serial number, not the display name.
void TConnectionFTRS::SetParams(const TConnectionParams& params) {
    if (params.PortName != params_.PortName) Close();
    if (device_->Opened()) {
        device_->SetBaudRate(params.BaudRate);
        device_->SetTimeouts(params.ByteTimeout, params.ByteTimeout);
    }
    params_ = params;
    port_->SetPortName(SerialNumberOfPortName(params.PortName));
    port_->SetBaudRate(params.BaudRate);
}

// Reports a configurable baud rate, no signal delay and interface type 0, as the plain RS-232
// cable does. Unknown indexes give an empty value.
TPropertyValue TConnectionFTRS::GetProperty(int32_t index) {
    switch (index) {
        case PropCapBaudRate: return true;
        case PropCapSignalDelay: return false;
        case PropInterfaceType: return int32_t(0);
        default: return TPropertyValue();
    }
}

// The first time-out becomes the answer wait while the second stays ByteTimeout. BeforePage and
// BeforeProbe set it back to ByteTimeout or to the probe wait.
void TConnectionFTRS::BeforeAnswer(int32_t timeout) {
    Open();
    device_->SetTimeouts(timeout, params_.ByteTimeout);
}

void TConnectionFTRS::BeforePage() { device_->SetTimeouts(params_.ByteTimeout, params_.ByteTimeout); }
void TConnectionFTRS::BeforeProbe(int32_t wait) { device_->SetTimeouts(wait, params_.ByteTimeout); }
const TConnectionParams& TConnectionFTRS::LineParams() const { return params_; }

// The shared helper reads the answer frame, retrying up to RetryCount times.
ByteString TConnectionFTRS::ReadAnswer(int32_t mode, int32_t timeout) {
    return ReadAnswerOverLine(*this, mode, timeout, params_.RetryCount);
}

ByteString TConnectionFTRS::RepeatAnswer(int32_t mode, int32_t timeout, ByteString& txData) {
    Open();
    return RepeatAnswerOverLine(*this, mode, timeout, params_.RetryCount, txData);
}

}  // namespace cronal
