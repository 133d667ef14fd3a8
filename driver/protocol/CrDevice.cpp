// The exchange engine of TCrDevice: framing, the write attempts and answer re-requests of one
// command, answer decoding, statistics, the log trace, and the connection settings.
#include "driver/protocol/CrDevice.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <exception>

#include "common/LogFile.h"
#include "driver/protocol/CronalFrame.h"
#include "driver/protocol/DriverError.h"
#include "driver/protocol/ResultCodes.h"
#include "common/Format.h"

namespace cronal {

namespace {

constexpr uint8_t ArchiveInitCommand = 0x26;

int32_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
    using namespace std::chrono;
    return static_cast<int32_t>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

// Raises the thread priority for the life of one exchange and puts it back however it ends.
// A refusal is logged once and not tried again by the same engine: the process's rights do not
// change between commands, and the failing calls would cost every exchange several syscalls.
class TPriorityScope {
public:
    TPriorityScope(TThreadPriority& control, bool& refused) : control_(control) {
        if (refused) return;
        std::string error;
        if (!control_.Raise(error)) {
            Logger().Error("SetThreadPriority failed. " + error);
            refused = true;
        }
    }
    ~TPriorityScope() { control_.Restore(); }
    TPriorityScope(const TPriorityScope&) = delete;
    TPriorityScope& operator=(const TPriorityScope&) = delete;

private:
    TThreadPriority& control_;
};

}  // namespace

TCrDevice::TCrDevice(std::vector<ICrConnectionPtr> connections)
    : connections_(std::move(connections)), priority_(std::make_unique<TThreadPriority>()) {
    if (connections_.empty() || std::find(connections_.begin(), connections_.end(), nullptr) != connections_.end())
        throw Exception("TCrDevice needs a connection at every index");
}

TCrDevice::~TCrDevice() = default;

// ---- Exchange ----

int32_t TCrDevice::DecodeAnswer(const ByteString& frame, ByteString& answer) {
    answer.clear();
    if (!TCronalFrame::CheckCRC(frame)) return ResultInvalidCRC;
    // STX, LEN, result code, CRC: anything shorter has no result code byte.
    if (frame.size() < 4) return ResultInvalidAnswerLength;
    answer = frame.substr(3, frame.size() - 4);
    return static_cast<uint8_t>(frame[2]);
}

int32_t TCrDevice::Send(const ByteString& data, ByteString& answer, int32_t mode) {
    // The length byte of a frame cannot carry more; a wrapped length would send a frame the
    // device reads as a different command.
    if (data.size() > MaxCommandDataLength)
        throw EDriverError(ResultInvalidDataLength, ErrorText(ResultInvalidDataLength));
    TCrCommandRec record;
    record.TxData = TCronalFrame::Encode(data);
    record.Mode = mode;
    return Exchange(record, answer);
}

int32_t TCrDevice::Probe(const ByteString& data, ByteString& answer) {
    if (data.size() > MaxCommandDataLength)
        throw EDriverError(ResultInvalidDataLength, ErrorText(ResultInvalidDataLength));
    std::lock_guard<std::recursive_mutex> guard(lock_);
    TCrCommandRec record;
    record.TxData = TCronalFrame::Encode(data);
    record.AckTimeout = ProbeTime(baudRate_, byteTimeout_, record.TxData.size());
    return Exchange(record, answer);
}

int32_t TCrDevice::ProbeTime(int32_t baudRate, int32_t byteTimeout, size_t frameLength) {
    const int64_t baud = std::max<int64_t>(baudRate, 1);
    const int64_t bits = 10 * static_cast<int64_t>(frameLength + ProbeSlackBytes);  // 8N1: 10 bits a byte
    const int64_t lineTime = (bits * 1000 + baud - 1) / baud;
    const int64_t wait = std::min<int64_t>(lineTime + ProbeMargin, std::max<int32_t>(byteTimeout, 1));
    return static_cast<int32_t>(std::max<int64_t>(wait, 1));
}

int32_t TCrDevice::Exchange(TCrCommandRec& record, ByteString& answer) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    record.RetryCount = 0;
    Execute(record);

    const int32_t code = DecodeAnswer(record.RxData, answer);
    answer_ = answer;
    record.ResultCode = code;
    statistics_.Add(record);

    const std::string line = Format("%d, %s", code, ErrorText(code).c_str());
    if (Succeeded(code))
        Logger().Debug(line);
    else
        Logger().Error(line);
    return code;
}

void TCrDevice::Execute(TCrCommandRec& command) {
    // The exchange's buffers belong to whoever holds the engine's lock.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    rxData_.clear();
    txData_ = command.TxData;
    commandAcknowledged_ = false;
    TPriorityScope priority(*priority_, priorityRefused_);

    uint8_t code = 0;
    if (txData_.size() >= 3) {
        code = static_cast<uint8_t>(txData_[2]);
        const std::string separator(62, '-');
        Logger().Debug(separator);
        Logger().Debug(Format("%.2Xh, %s", code, CommandName(code).c_str()));
        Logger().Debug(separator);
    }
    command.Timeout = code == ArchiveInitCommand ? ArchiveInitTimeout : AnswerTimeout;
    const auto started = std::chrono::steady_clock::now();

    ICrConnectionPtr connection = Connection();
    // A cancel left over from an earlier exchange must not stop this one; a cancel from now on
    // (also during the device restart of Connect) ends it.
    connection->Reset();
    Connect();

    const int32_t attempts = std::max<int32_t>(1, retryCount_);
    // A probe writes its frame once: a device that does not acknowledge it in the probe time is
    // not there at these settings, and the search moves on.
    const int32_t writeAttempts = command.AckTimeout > 0 ? 1 : attempts;

    // Write attempts. A frame the device has not acknowledged (NAKs, no ACK) is written again.
    // Once it is acknowledged the command is in the device: writing it again could register
    // it twice, so a failure to read its answer is left to the re-requests below.
    // Whether the frame was taken is kept however the attempt ends (a cancel included), so that
    // a host can tell a command that never reached the device from one whose answer was lost.
    std::exception_ptr answerError;
    for (int32_t attempt = 1;; ++attempt) {
        command.Acknowledged = false;
        try {
            connection->SendCommand(command);
            commandAcknowledged_ = command.Acknowledged;
            break;
        } catch (const EDriverError&) {
            commandAcknowledged_ = command.Acknowledged;
            if (command.Acknowledged) {
                answerError = std::current_exception();
                break;
            }
            if (attempt >= writeAttempts) throw;
        } catch (...) {
            commandAcknowledged_ = command.Acknowledged;
            throw;
        }
    }

    // Answer re-requests: a damaged or lost answer is asked for again with ENQ; the answer to
    // the last request is kept whatever it is (decoding judges it).
    for (int32_t request = 2; request <= attempts; ++request) {
        if (!answerError && TCronalFrame::CheckCRC(command.RxData)) break;
        Logger().Debug(Format("Read answer, retry %d", request));
        command.RetryCount += 1;
        ByteString requestData;
        try {
            ByteString repeated = connection->RepeatAnswer(command.Mode, command.Timeout, requestData);
            command.RxData = std::move(repeated);
            answerError = nullptr;
            break;
        } catch (const EDriverError&) {
            if (request >= attempts) throw;
        }
    }
    if (answerError) std::rethrow_exception(answerError);

    rxData_ = command.RxData;
    command.ExecTime = MillisecondsSince(started);
}

void TCrDevice::Check(int32_t code) {
    if (Failed(code)) RaiseError(code);
}

void TCrDevice::Connect() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    ICrConnectionPtr connection = Connection();
    connection->SetParams(GetConnectionParams());
    connection->Open();
    connection->SetDeviceMode(1);
}

void TCrDevice::Disconnect() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Connection()->Close();
}

int32_t TCrDevice::ReadAnswer() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    ICrConnectionPtr connection = Connection();
    connection->Reset();
    Connect();
    rxData_ = connection->RepeatAnswer(0, AnswerTimeout, txData_);
    return DecodeAnswer(rxData_, answer_);
}

void TCrDevice::WriteData(const ByteString& data) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    txData_ = data;
    Connection()->Write(data);
}

void TCrDevice::ReadData(int32_t count) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    rxData_ = Connection()->Read(count);
}

void TCrDevice::ResetStatistics() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    statistics_.Clear();
}

void TCrDevice::CancelIO() {
    // No lock: the exchange to stop holds it.
    connections_[connectionIndex_.load()]->CancelIO();
}

void TCrDevice::SetThreadPriorityControl(std::unique_ptr<TThreadPriority> control) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    priority_ = control ? std::move(control) : std::make_unique<TThreadPriority>();
    priorityRefused_ = false;
}

// ---- Settings ----

TConnectionParams TCrDevice::GetConnectionParams() const {
    TConnectionParams params;
    params.PortName = portName_;
    params.BaudRate = baudRate_;
    // The connections count their writes and STX waits with it: at least one.
    params.RetryCount = std::max<int32_t>(1, retryCount_);
    params.ByteTimeout = byteTimeout_;
    params.SignalDelay = signalDelay_;
    params.DeviceOnTime = deviceOnTime_;
    params.DeviceOffTime = deviceOffTime_;
    return params;
}

void TCrDevice::PushParams() { Connection()->SetParams(GetConnectionParams()); }

void TCrDevice::SetConnectionIndex(int32_t value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (value == connectionIndex_) return;
    Connection()->Close();
    if (value < 0 || static_cast<size_t>(value) >= connections_.size())
        throw Exception(Format("Invalid connection index, %d", value));
    connectionIndex_ = value;
}

void TCrDevice::SetPortName(const std::string& value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (value == portName_) return;
    Connection()->Close();
    portName_ = value;
    PushParams();
}

void TCrDevice::SetBaudRate(int32_t value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    baudRate_ = value;
    PushParams();
}

void TCrDevice::SetRetryCount(int32_t value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    retryCount_ = value;
    PushParams();
}

void TCrDevice::SetByteTimeout(int32_t value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    byteTimeout_ = value;
    PushParams();
}

void TCrDevice::SetSignalDelay(int32_t value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    signalDelay_ = value;
    PushParams();
}

void TCrDevice::SetCommandTimeout(int32_t value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Not part of the pushed record, but pushed all the same like every other setting.
    commandTimeout_ = value;
    PushParams();
}

void TCrDevice::SetDeviceOnTime(int32_t value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    deviceOnTime_ = value;
    PushParams();
}

void TCrDevice::SetDeviceOffTime(int32_t value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    deviceOffTime_ = value;
    PushParams();
}

}  // namespace cronal
