/*
 * Runs each command as two I2C transactions over the shared TFTDevice, TFTI2CBus and TI2CDevice
 * chain. WriteTransaction sends address 04h and the frame, then times how long the device holds
 * the bus. ReadTransaction then addresses 05h and hands single logged byte reads to ReadI2CAnswer.
 * Every operation calls Open first, which opens the adapter only once. cancelled_ is set by
 * CancelIO and polled by Delay, and Reset and Close clear it together with the I2C layer.
 */
#include "driver/connections/ConnectionFTI2C.h"

#include <chrono>
#include <thread>

#include "common/LogFile.h"
#include "common/LogUtils.h"
#include "driver/protocol/CronalFrame.h"
#include "driver/protocol/DriverError.h"
#include "driver/connections/DeviceLines.h"

namespace cronal {

namespace {

// A steady clock, so the measured work time of a command does not jump when the wall clock is
// changed.
int64_t TickMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

constexpr uint8_t LatencyTimer = 10;        // ms
constexpr int32_t UsbTransferSize = 65536;  // bytes, in and out
// The 7-bit address 02h shifted left one bit: low bit 0 gives the write form 04h, low bit 1 the
// read form 05h.
constexpr uint8_t WriteAddress = 0x04;      // the device at 7-bit address 02h
constexpr uint8_t ReadAddress = 0x05;
constexpr int32_t WriteReleaseWait = 1000;  // ms, for a raw Write
// The wait after each command's answer, before SendCommand returns.
constexpr auto CommandPause = std::chrono::milliseconds(20);

}  // namespace

// Members are built in declaration order, each wrapping the one before. A failure while listing
// adapters is swallowed, so construction still succeeds, with an empty port list.
TConnectionFTI2C::TConnectionFTI2C()
    : device_(std::make_shared<TFTDevice>()),
      bus_(std::make_shared<TFTI2CBus>(device_)),
      i2c_(std::make_unique<TI2CDevice>(bus_)) {
    try {
        UpdatePortNames();
    } catch (const std::exception&) {
    }
}

TConnectionFTI2C::~TConnectionFTI2C() = default;

void TConnectionFTI2C::CheckCancelled() const {
    if (cancelled_) RaiseCancelled();
}

// Returns at once when already open. If any setup step throws, the adapter is closed again before
// rethrowing, so the next Open starts from the beginning.
void TConnectionFTI2C::Open() {
    if (device_->Opened()) return;
    try {
        device_->OpenBySerial(SerialNumberOfPortName(params_.PortName));
        device_->SetLatencyTimer(LatencyTimer);
        // A mismatch is only logged; opening goes on.
        if (device_->GetLatencyTimer() != LatencyTimer) Logger().Error("Failed to set device latency timer");
        device_->SetUSBParameters(UsbTransferSize, UsbTransferSize);
        // Enters CBUS bit-bang mode with all pins outputs: SCL high, SDA as last set.
        bus_->SetSCL(true);
    } catch (...) {
        device_->Close();
        throw;
    }
}

void TConnectionFTI2C::Close() {
    device_->Close();
    // Both flags, so that a closed cable starts afresh whichever layer was cancelled.
    cancelled_ = false;
    i2c_->Reset();
    // The remembered mode goes back to 0, so the next SetDeviceMode starts from that value.
    deviceMode_ = 0;
}

void TConnectionFTI2C::Reset() {
    cancelled_ = false;
    i2c_->Reset();
}

void TConnectionFTI2C::CancelIO() {
    cancelled_ = true;
    i2c_->CancelIO();
}

// CheckCancelled is passed as the poll, so a CancelIO during the wait ends it by raising.
void TConnectionFTI2C::Delay(int32_t milliseconds) {
    CancellableDelay(milliseconds, [this] { CheckCancelled(); });
}

// A power cycle through DTR: off for DeviceOffTime ms, then on and DeviceOnTime ms to start.
// CancelIO can cut either wait short.
void TConnectionFTI2C::RestartDevice() {
    Logger().Debug("Перезапуск устройства");
    Open();
    Logger().Debug("Выключение питания");
    device_->SetDTR(false);
    Delay(params_.DeviceOffTime);
    Logger().Debug("Включение питания");
    device_->SetDTR(true);
    Delay(params_.DeviceOnTime);
}

std::string TConnectionFTI2C::GetName() { return "Кабель FTDI I2C"; }

std::string TConnectionFTI2C::GetText() {
    return params_.PortName + ", " + std::to_string(params_.SignalDelay) + " мкс.";
}

void TConnectionFTI2C::UpdatePortNames() { portNames_ = TFTDevice::GetDeviceNames(); }
std::string TConnectionFTI2C::GetPortNames() { return portNames_; }

// *acknowledged becomes true only after both WriteBytes calls have returned; a throw before that
// leaves it unchanged.
int32_t TConnectionFTI2C::WriteTransaction(const ByteString& data, int32_t releaseWait, bool* acknowledged) {
    Open();
    i2c_->SetWaitLimit(params_.ByteTimeout);
    i2c_->BusCheck();
    i2c_->Start();
    const ByteString address(1, static_cast<char>(WriteAddress));
    LogSentBytes(address);
    i2c_->WriteBytes(address);
    LogSentBytes(data);
    i2c_->WriteBytes(data);
    if (acknowledged) *acknowledged = true;
    const int64_t sent = TickMs();
    // The device holds SCL (and SDA) low while it works on the command.
    i2c_->SetWaitLimit(releaseWait);
    // Stop runs under releaseWait rather than ByteTimeout, so the returned ms is the time from the
    // last frame byte until the bus is free again.
    i2c_->Stop();
    i2c_->BusCheck();
    return static_cast<int32_t>(TickMs() - sent);
}

uint8_t TConnectionFTI2C::ReadLoggedByte() {
    Open();
    const uint8_t value = i2c_->ReadByte();
    LogReceivedBytes(ByteString(1, static_cast<char>(value)));
    return value;
}

ByteString TConnectionFTI2C::ReadTransaction(int32_t mode) {
    Logger().Debug("TConnectionFTI2C.ReadAnswer");
    Open();
    i2c_->SetWaitLimit(params_.ByteTimeout);
    i2c_->Start();
    i2c_->WriteByte(ReadAddress);  // its acknowledge is not looked at: STX or nothing tells
    i2c_->SDAHigh();
    // Each byte goes through ReadLoggedByte, so the trace shows every received byte, retries
    // included.
    ByteString answer = ReadI2CAnswer(mode, params_.RetryCount, [this] { return ReadLoggedByte(); });
    i2c_->Stop();
    return answer;
}

void TConnectionFTI2C::Write(const ByteString& data) { WriteTransaction(data, WriteReleaseWait, nullptr); }

ByteString TConnectionFTI2C::Read(int32_t count) { return ByteString(); }

void TConnectionFTI2C::SendCommand(TCrCommandRec& command) {
    Open();
    command.RxData.clear();
    // Once every byte of the frame is acknowledged the command is in the device: a failure from
    // here on is answered by reading again, never by writing the frame again.
    command.AckTime = WriteTransaction(command.TxData, command.Timeout, &command.Acknowledged);
    command.RxData = ReadTransaction(command.Mode);
    std::this_thread::sleep_for(CommandPause);
}

void TConnectionFTI2C::SetDeviceMode(int32_t mode) {
    Open();
    SwitchDeviceMode(mode, deviceMode_, [this](bool high) { device_->SetRTS(high); }, [this] { RestartDevice(); });
}

void TConnectionFTI2C::SetPowerMode(int32_t mode) {}

ISerialPortPtr TConnectionFTI2C::GetSerialPort() { throw Exception("Invalid connection type"); }

TConnectionParams TConnectionFTI2C::GetParams() { return params_; }

void TConnectionFTI2C::SetParams(const TConnectionParams& params) {
    // A new port name closes the adapter, so the next Open picks the new serial number. Other
    // parameters apply from the next transaction on.
    if (params.PortName != params_.PortName) Close();
    params_ = params;
}

TPropertyValue TConnectionFTI2C::GetProperty(int32_t index) {
    switch (index) {
        case PropCapBaudRate: return false;
        case PropCapSignalDelay: return true;
        case PropInterfaceType: return int32_t(1);
        default: return TPropertyValue();
    }
}

ByteString TConnectionFTI2C::ReadAnswer(int32_t mode, int32_t timeout) { return ReadTransaction(mode); }

// Nothing is sent again, so txData is cleared and only the answer is read again. timeout is not
// used; reads wait by ByteTimeout.
ByteString TConnectionFTI2C::RepeatAnswer(int32_t mode, int32_t timeout, ByteString& txData) {
    txData.clear();
    return ReadTransaction(mode);
}

}  // namespace cronal
