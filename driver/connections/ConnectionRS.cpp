#include "driver/connections/ConnectionRS.h"

#include <chrono>

#include "common/LogUtils.h"
#include "driver/connections/SystemInfo.h"
#include "driver/protocol/CronalFrame.h"
#include "driver/protocol/DriverError.h"

namespace cronal {

namespace {

int64_t TickMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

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

void TConnectionRS::SetAnswerTimeouts(int32_t byteTimeout, int32_t timeout) {
    port_->SetTimeouts(byteTimeout, 1, timeout, 1, byteTimeout);
}

void TConnectionRS::BeforeAttempt() { SetByteTimeouts(params_.ByteTimeout); }

void TConnectionRS::SendCommand(TCrCommandRec& command) {
    port_->Open();
    command.RxData.clear();
    int32_t attempt = 0;
    for (;;) {
        if (++attempt > params_.RetryCount) RaiseNoLink();
        BeforeAttempt();
        Write(command.TxData);
        // Bytes other than ACK and NAK are line noise and are passed over. A byte that does
        // not come in time ends the exchange with the no-link error of Read.
        const int64_t sent = TickMs();
        uint8_t reply;
        do {
            reply = ReadByte();
        } while (reply != ACK && reply != NAK);
        command.AckTime = static_cast<int32_t>(TickMs() - sent);
        if (reply == ACK) {
            // The device has the command now: from here on a lost answer is asked for again,
            // never by sending the command a second time.
            command.Acknowledged = true;
            break;
        }
    }
    command.RxData = ReadAnswer(command.Mode, command.Timeout);
}

ByteString TConnectionRS::ReadAnswer(int32_t mode, int32_t timeout) {
    SetAnswerTimeouts(params_.ByteTimeout, timeout);
    // At most RetryCount bytes are looked at for the STX.
    int32_t counter = 0;
    for (;;) {
        if (++counter > params_.RetryCount) {
            throw EDriverError(102, "Превышено максимальное количество попыток приема STX");
        }
        if (ReadByte() == STX) break;
    }
    const uint8_t length = ReadByte();
    if (length == 0) return ByteString();
    ByteString answer;
    answer.reserve(2 + length + 1 + DumpPageSize);
    answer.push_back(static_cast<char>(STX));
    answer.push_back(static_cast<char>(length));
    answer += Read(length + 1);
    // A dump page follows its frame; a damaged frame may be the start of one, so its page
    // bytes are taken off the line too.
    if (mode == 1 || !TCronalFrame::CheckCRC(answer)) {
        SetByteTimeouts(params_.ByteTimeout);
        answer += Read(DumpPageSize);
    }
    return answer;
}

ByteString TConnectionRS::RepeatAnswer(int32_t mode, int32_t timeout, ByteString& txData) {
    txData = ByteString(1, static_cast<char>(ENQ));
    Write(txData);
    return ReadAnswer(mode, timeout);
}

void TConnectionRS::SetDeviceMode(int32_t mode) {}
void TConnectionRS::SetPowerMode(int32_t mode) {}
ISerialPortPtr TConnectionRS::GetSerialPort() { return port_; }
TConnectionParams TConnectionRS::GetParams() { return params_; }

void TConnectionRS::SetParams(const TConnectionParams& params) {
    port_->SetPortName(params.PortName);
    port_->SetBaudRate(params.BaudRate);
    params_ = params;
}

TPropertyValue TConnectionRS::GetProperty(int32_t index) {
    switch (index) {
        case PropCapBaudRate: return true;
        case PropCapSignalDelay: return false;
        case PropInterfaceType: return int32_t(0);
        default: return TPropertyValue();
    }
}

}  // namespace cronal
