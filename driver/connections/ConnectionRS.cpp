/*
 * Connects to the EKLZ through a plain serial port. Write and Read wrap the port with logging, and
 * the command, answer and repeat exchanges are run by the shared serial-line helpers, which call
 * back through ReadByte, LineParams and the Before* hooks. Those hooks only reprogram the port's
 * time-outs between phases: byte time-outs while writing and reading pages, a longer first-byte
 * wait before an answer, and the probe wait when probing. TConnectionRS_ISP reuses all of this and
 * overrides the power, mode and parameter handling.
 */
#include "driver/connections/ConnectionRS.h"

#include "common/LogUtils.h"
#include "driver/connections/SystemInfo.h"
#include "driver/protocol/CronalFrame.h"
#include "driver/protocol/DriverError.h"

namespace cronal {

// A port passed in is used as it is; otherwise a TSerialPort is created.
TConnectionRS::TConnectionRS(ISerialPortPtr port)
    : port_(port ? std::move(port) : std::make_shared<TSerialPort>()) {}

void TConnectionRS::Open() { port_->Open(); }
void TConnectionRS::Close() { port_->Close(); }
void TConnectionRS::Reset() { port_->Reset(); }
void TConnectionRS::CancelIO() { port_->CancelIO(); }
void TConnectionRS::RestartDevice() {}
std::string TConnectionRS::GetName() { return "Кабель RS232"; }

std::string TConnectionRS::GetText() {
    return params_.PortName + ", " + std::to_string(params_.BaudRate);
}

void TConnectionRS::UpdatePortNames() {}
std::string TConnectionRS::GetPortNames() { return TSystemInfo::GetPortNames(); }

// Purging before each write keeps leftover input from an earlier exchange out of this answer.
void TConnectionRS::Write(const ByteString& data) {
    LogSentBytes(data);
    port_->Purge();
    port_->Write(data);
}

ByteString TConnectionRS::Read(int32_t count) {
    ByteString data = port_->Read(count);
    LogReceivedBytes(data);
    return data;
}

uint8_t TConnectionRS::ReadByte() {
    ByteString data = Read(1);
    if (data.empty()) RaiseNoLink();  // a port never returns fewer bytes without raising
    return static_cast<uint8_t>(data[0]);
}

void TConnectionRS::SetByteTimeouts(int32_t byteTimeout) {
    port_->SetTimeouts(byteTimeout, 1, byteTimeout, 1, byteTimeout);
}

// Only the total read time-out grows to T. For example, with B 50 and T 2000, a 10-byte answer
// must arrive within 2010 ms.
void TConnectionRS::SetAnswerTimeouts(int32_t byteTimeout, int32_t timeout) {
    port_->SetTimeouts(byteTimeout, 1, timeout, 1, byteTimeout);
}

void TConnectionRS::BeforeWrite() { SetByteTimeouts(params_.ByteTimeout); }
void TConnectionRS::BeforeAnswer(int32_t timeout) { SetAnswerTimeouts(params_.ByteTimeout, timeout); }
void TConnectionRS::BeforePage() { SetByteTimeouts(params_.ByteTimeout); }
void TConnectionRS::BeforeProbe(int32_t wait) { SetByteTimeouts(wait); }
const TConnectionParams& TConnectionRS::LineParams() const { return params_; }

// Opens the port before handing it to the helper, which may write the frame up to RetryCount
// times.
void TConnectionRS::SendCommand(TCrCommandRec& command) {
    port_->Open();
    SendCommandOverLine(*this, command, params_.RetryCount);
}

ByteString TConnectionRS::ReadAnswer(int32_t mode, int32_t timeout) {
    return ReadAnswerOverLine(*this, mode, timeout, params_.RetryCount);
}

ByteString TConnectionRS::RepeatAnswer(int32_t mode, int32_t timeout, ByteString& txData) {
    return RepeatAnswerOverLine(*this, mode, timeout, params_.RetryCount, txData);
}

void TConnectionRS::SetDeviceMode(int32_t mode) {}
void TConnectionRS::SetPowerMode(int32_t mode) {}
ISerialPortPtr TConnectionRS::GetSerialPort() { return port_; }
TConnectionParams TConnectionRS::GetParams() { return params_; }

// The port name and baud rate reach the port at once. The time-outs in params_ take effect only
// through the Before* hooks at the next exchange.
void TConnectionRS::SetParams(const TConnectionParams& params) {
    port_->SetPortName(params.PortName);
    port_->SetBaudRate(params.BaudRate);
    params_ = params;
}

// Reports a configurable baud rate, no signal delay and interface type 0; unknown indexes give an
// empty value.
TPropertyValue TConnectionRS::GetProperty(int32_t index) {
    switch (index) {
        case PropCapBaudRate: return true;
        case PropCapSignalDelay: return false;
        case PropInterfaceType: return int32_t(0);
        default: return TPropertyValue();
    }
}

}  // namespace cronal
