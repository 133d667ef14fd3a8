/*
 * Keeps the rate, lines, time-outs and port name while the adapter is closed, and passes them on
 * at once while it is open. Write, Read and Purge call Open first, so the first exchange opens the
 * adapter by the stored serial number and applies the stored settings.
 */
#include "driver/connections/FTSerialPort.h"

namespace cronal {

TFTSerialPort::TFTSerialPort(TFTDevicePtr device) : device_(std::move(device)) {}

void TFTSerialPort::Open() {
    // An adapter that is already open keeps the settings it has; the stored ones are applied only
    // when this method does the opening itself.
    if (device_->Opened()) return;
    device_->OpenBySerial(portName_);
    device_->SetBaudRate(baudRate_);
    device_->SetDTR(dtr_);
    device_->SetRTS(rts_);
    device_->SetTimeouts(readTimeout_, writeTimeout_);
}

void TFTSerialPort::Close() {
    device_->Close();
    device_->Reset();
}

void TFTSerialPort::Reset() { device_->Reset(); }
void TFTSerialPort::CancelIO() { device_->CancelIO(); }
void TFTSerialPort::CheckCancelled() { device_->CheckCancelled(); }

void TFTSerialPort::Purge() {
    Open();
    device_->Purge();
}

bool TFTSerialPort::Opened() { return device_->Opened(); }

void TFTSerialPort::Write(const ByteString& data) {
    Open();
    device_->Write(data);
}

ByteString TFTSerialPort::Read(int32_t count) {
    Open();
    return device_->Read(count);
}

void TFTSerialPort::SetDTR(bool value) {
    if (device_->Opened()) device_->SetDTR(value);
    dtr_ = value;
}

void TFTSerialPort::SetRTS(bool value) {
    if (device_->Opened()) device_->SetRTS(value);
    rts_ = value;
}

void TFTSerialPort::SetBaudRate(int32_t value) {
    if (device_->Opened()) device_->SetBaudRate(value);
    baudRate_ = value;
}

void TFTSerialPort::SetPortName(const std::string& value) {
    // The same name leaves an open adapter open. A new name closes it, so that the next Open,
    // Write, Read or Purge opens the new serial number.
    if (value == portName_) return;
    device_->Close();
    portName_ = value;
}

// Nothing is stored here, unlike in SetTimeouts, so a later Open sets readTimeout_ and
// writeTimeout_ again instead of this value.
void TFTSerialPort::SetTimeout(int32_t value) { device_->SetTimeouts(value, value); }

void TFTSerialPort::SetTimeouts(int32_t readIntervalTimeout, int32_t readTotalTimeoutMultiplier,
                                int32_t readTotalTimeoutConstant, int32_t writeTotalTimeoutMultiplier,
                                int32_t writeTotalTimeoutConstant) {
    if (device_->Opened()) device_->SetTimeouts(readTotalTimeoutConstant, writeTotalTimeoutConstant);
    readTimeout_ = readTotalTimeoutConstant;
    writeTimeout_ = writeTotalTimeoutConstant;
}

}  // namespace cronal
