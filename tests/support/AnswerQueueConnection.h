// A connection for command tests: it keeps every frame the engine writes and answers each one
// with the next scripted answer frame. With nothing scripted it behaves like a silent device
// (no link), so a test that expects nothing to be sent also fails loudly if something is.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/StrUtils.h"
#include "driver/protocol/CrConnection.h"
#include "driver/protocol/CrDevice.h"
#include "driver/protocol/CronalFrame.h"
#include "driver/protocol/DriverError.h"

namespace cronal::test {

class TAnswerQueueConnection : public ICrConnection {
public:
    std::vector<ByteString> Frames;  // frames written, in order
    std::vector<int32_t> Modes;      // the Mode of each command
    std::deque<ByteString> Answers;  // answer frames still to give
    int RepeatRequests = 0;

    // Scripts an answer frame with a result code and answer data.
    void Answer(int code, const ByteString& data = {}) {
        Answers.push_back(TCronalFrame::Encode(ByteString(1, static_cast<char>(code)) + data));
    }
    // Scripts a raw answer frame (damaged, cut, ...).
    void AnswerFrame(const ByteString& frame) { Answers.push_back(frame); }

    // The command data of the frame written last (between LEN and CRC), or "" when none.
    ByteString LastData() const {
        if (Frames.empty()) return {};
        const ByteString& f = Frames.back();
        return f.size() < 3 ? ByteString() : f.substr(2, f.size() - 3);
    }

    void Open() override {}
    void Close() override {}
    void Reset() override {}
    void CancelIO() override {}
    void RestartDevice() override {}
    std::string GetName() override { return "scripted"; }
    std::string GetText() override { return "scripted"; }
    void UpdatePortNames() override {}
    std::string GetPortNames() override { return {}; }
    void Write(const ByteString&) override {}
    ByteString Read(int32_t) override { return {}; }
    void SendCommand(TCrCommandRec& command) override {
        Frames.push_back(command.TxData);
        Modes.push_back(command.Mode);
        if (Answers.empty()) RaiseNoLink();
        command.Acknowledged = true;
        command.RxData = Answers.front();
        Answers.pop_front();
    }
    void SetDeviceMode(int32_t) override {}
    void SetPowerMode(int32_t) override {}
    ISerialPortPtr GetSerialPort() override { return nullptr; }
    TConnectionParams GetParams() override { return params_; }
    void SetParams(const TConnectionParams& params) override { params_ = params; }
    TPropertyValue GetProperty(int32_t) override { return int32_t(0); }
    ByteString ReadAnswer(int32_t, int32_t) override { return {}; }
    ByteString RepeatAnswer(int32_t, int32_t, ByteString& txData) override {
        ++RepeatRequests;
        txData = ByteString(1, static_cast<char>(ENQ));
        if (Answers.empty()) RaiseNoLink();
        ByteString frame = Answers.front();
        Answers.pop_front();
        return frame;
    }

private:
    TConnectionParams params_;
};

// An engine whose current connection is a scripted one; one write attempt and no
// re-requests, so each command takes exactly one scripted answer.
struct TAnswerQueueDevice {
    std::shared_ptr<TAnswerQueueConnection> Link = std::make_shared<TAnswerQueueConnection>();
    std::unique_ptr<TCrDevice> Device;

    TAnswerQueueDevice() {
        std::vector<ICrConnectionPtr> connections{Link};
        for (int i = 1; i < ConnectionCount; ++i) connections.push_back(std::make_shared<TAnswerQueueConnection>());
        Device = std::make_unique<TCrDevice>(connections);
        Device->SetRetryCount(1);
    }
};

// Bytes from hex text ("10 01 00"), for readable expectations.
inline ByteString Hex(const std::string& text) { return HexToStr(text); }

}  // namespace cronal::test
