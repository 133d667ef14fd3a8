// A connection that plays a script instead of talking to a device: for each SendCommand a step
// says how many NAKs the device gives, whether it acknowledges, and what answer (or transport
// error) follows; for each RepeatAnswer a step gives the re-sent answer or an error. It records
// what the engine asked of it, so tests can check writes, re-requests and parameter pushes.
#pragma once

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/protocol/CrConnection.h"
#include "driver/protocol/CrDevice.h"
#include "driver/protocol/CronalFrame.h"
#include "driver/protocol/DriverError.h"
#include "driver/protocol/ResultCodes.h"

namespace cronal::test {

inline ByteString Bytes(std::initializer_list<int> values) {
    ByteString data;
    for (int v : values) data.push_back(static_cast<char>(v));
    return data;
}

// An answer frame of the device: result code then data, framed.
inline ByteString AnswerFrame(const ByteString& codeAndData) { return TCronalFrame::Encode(codeAndData); }

// The same frame with its checksum spoiled.
inline ByteString Damaged(ByteString frame) {
    frame.back() = static_cast<char>(frame.back() ^ 0x5A);
    return frame;
}

// Scheduling state of the calling thread: policy and nice value.
struct TThreadSched {
    int Policy = 0;
    int Nice = 0;
    bool operator==(const TThreadSched&) const = default;
};

inline TThreadSched CurrentThreadSched() {
    TThreadSched state;
    state.Policy = ::sched_getscheduler(0);
    state.Nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    return state;
}

// Behaviour of the device for one SendCommand call.
struct TSendStep {
    enum class TKind {
        Answer,         // acknowledges, then sends Answer
        NoAck,          // no ACK or NAK byte arrives: EDriverError(Code) before acknowledgement
        LostAnswer,     // acknowledges, then the answer fails: EDriverError(Code) after acknowledgement
        WaitForCancel,  // acknowledges, then waits until CancelIO: the abort exception
        OtherError,     // a failure that is not a transport error: std::runtime_error
    };
    TKind Kind = TKind::Answer;
    int Naks = 0;  // NAKs before the acknowledgement; more than RetryCount end in the no-link error
    ByteString Answer;
    int32_t Code = ResultNoLink;
    int32_t AckTime = 3;

    static TSendStep Reply(const ByteString& answer, int naks = 0) {
        TSendStep s;
        s.Answer = answer;
        s.Naks = naks;
        return s;
    }
    static TSendStep Silent(int32_t code = ResultNoLink) {
        TSendStep s;
        s.Kind = TKind::NoAck;
        s.Code = code;
        return s;
    }
    static TSendStep Nakked(int naks) {
        TSendStep s;
        s.Naks = naks;  // NAKed beyond RetryCount: the connection gives up
        s.Answer = AnswerFrame(Bytes({0}));
        return s;
    }
    static TSendStep Lost(int32_t code = ResultNoLink) {
        TSendStep s;
        s.Kind = TKind::LostAnswer;
        s.Code = code;
        return s;
    }
};

// Behaviour of the device for one RepeatAnswer call.
struct TRepeatStep {
    bool Fails = false;
    ByteString Answer;
    int32_t Code = ResultNoLink;

    static TRepeatStep Reply(const ByteString& answer) { return {false, answer, 0}; }
    static TRepeatStep Fail(int32_t code = ResultNoLink) { return {true, {}, code}; }
};

class TScriptedConnection : public ICrConnection {
public:
    explicit TScriptedConnection(std::string name = "scripted") : name_(std::move(name)) {}

    // ---- Script ----
    std::deque<TSendStep> SendScript;
    std::deque<TRepeatStep> RepeatScript;

    // ---- Records ----
    std::vector<std::string> Calls;            // operation names in order (CancelIO excluded)
    std::vector<ByteString> FrameWrites;       // every write of a command frame, NAK repeats too
    std::vector<TCrCommandRec> Commands;       // the record as each SendCommand got it
    std::vector<TConnectionParams> Pushed;     // every SetParams
    std::vector<int32_t> RepeatTimeouts;
    std::vector<ByteString> RawWrites;         // Write
    std::vector<TThreadSched> SchedDuringSend; // scheduling of the thread inside SendCommand
    ByteString ReadData;                       // what Read returns
    int RepeatCalls = 0;
    int OpenCalls = 0;
    int CloseCalls = 0;
    int ResetCalls = 0;
    std::atomic<int> CancelCalls{0};

    int Count(const std::string& call) const {
        int n = 0;
        for (const auto& c : Calls) n += c == call;
        return n;
    }

    // Blocks until a WaitForCancel step has been entered.
    void WaitUntilWaiting() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return waiting_; });
    }

    // ---- ICrConnection ----
    void Open() override {
        Calls.push_back("Open");
        CheckCancelled();  // like a port: a set cancel flag stops everything until Reset
        ++OpenCalls;
    }
    void Close() override {
        Calls.push_back("Close");
        ++CloseCalls;
        ClearCancel();
    }
    void Reset() override {
        Calls.push_back("Reset");
        ++ResetCalls;
        ClearCancel();
    }
    void CancelIO() override {
        ++CancelCalls;
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
        changed_.notify_all();
    }
    void RestartDevice() override { Calls.push_back("RestartDevice"); }
    std::string GetName() override { return name_; }
    std::string GetText() override { return name_ + " " + params_.PortName; }
    void UpdatePortNames() override {}
    std::string GetPortNames() override { return ""; }
    void Write(const ByteString& data) override {
        Calls.push_back("Write");
        RawWrites.push_back(data);
    }
    ByteString Read(int32_t count) override {
        Calls.push_back("Read");
        return ReadData.substr(0, static_cast<size_t>(count));
    }

    void SendCommand(TCrCommandRec& command) override {
        Calls.push_back("SendCommand");
        Commands.push_back(command);
        SchedDuringSend.push_back(CurrentThreadSched());
        CheckCancelled();
        command.RxData.clear();
        if (SendScript.empty()) RaiseNoLink();  // a silent device
        TSendStep step = SendScript.front();
        SendScript.pop_front();

        if (step.Kind == TSendStep::TKind::NoAck) {
            FrameWrites.push_back(command.TxData);
            throw EDriverError(step.Code, GetErrorText(step.Code));
        }
        if (step.Kind == TSendStep::TKind::OtherError) {
            FrameWrites.push_back(command.TxData);
            throw std::runtime_error("scripted failure");
        }
        // Write, and write again after each NAK, at most RetryCount times.
        for (int write = 1;; ++write) {
            if (write > params_.RetryCount) RaiseNoLink();
            FrameWrites.push_back(command.TxData);
            if (step.Naks == 0) break;
            --step.Naks;
        }
        command.AckTime = step.AckTime;
        command.Acknowledged = true;

        switch (step.Kind) {
            case TSendStep::TKind::Answer:
                command.RxData = step.Answer;
                return;
            case TSendStep::TKind::LostAnswer:
                command.RxData = Bytes({STX});  // the start of a frame, then nothing
                throw EDriverError(step.Code, GetErrorText(step.Code));
            case TSendStep::TKind::WaitForCancel: {
                std::unique_lock<std::mutex> lock(mutex_);
                waiting_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return cancelled_; });
                lock.unlock();
                RaiseCancelled();
            }
            default:
                return;
        }
    }

    void SetDeviceMode(int32_t mode) override { Calls.push_back("SetDeviceMode(" + std::to_string(mode) + ")"); }
    void SetPowerMode(int32_t) override {}
    ISerialPortPtr GetSerialPort() override { throw Exception("Invalid connection type"); }
    TConnectionParams GetParams() override { return params_; }
    void SetParams(const TConnectionParams& params) override {
        Calls.push_back("SetParams");
        Pushed.push_back(params);
        params_ = params;
    }
    TPropertyValue GetProperty(int32_t index) override { return index == PropInterfaceType ? TPropertyValue(0) : true; }
    ByteString ReadAnswer(int32_t, int32_t) override { throw std::logic_error("the engine reads answers through SendCommand"); }

    ByteString RepeatAnswer(int32_t mode, int32_t timeout, ByteString& txData) override {
        Calls.push_back("RepeatAnswer");
        ++RepeatCalls;
        RepeatTimeouts.push_back(timeout);
        CheckCancelled();
        txData = Bytes({ENQ});
        if (RepeatScript.empty()) RaiseNoLink();
        TRepeatStep step = RepeatScript.front();
        RepeatScript.pop_front();
        if (step.Fails) throw EDriverError(step.Code, GetErrorText(step.Code));
        return step.Answer;
    }

private:
    void CheckCancelled() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cancelled_) RaiseCancelled();
    }
    void ClearCancel() {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = false;
        waiting_ = false;
    }

    std::string name_;
    TConnectionParams params_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool cancelled_ = false;
    bool waiting_ = false;
};

// An engine over five scripted connections.
struct TScriptedDevice {
    std::vector<std::shared_ptr<TScriptedConnection>> Connections;
    std::unique_ptr<TCrDevice> Device;

    TScriptedDevice() {
        std::vector<ICrConnectionPtr> list;
        for (int i = 0; i < ConnectionCount; ++i) {
            Connections.push_back(std::make_shared<TScriptedConnection>("connection " + std::to_string(i)));
            list.push_back(Connections.back());
        }
        Device = std::make_unique<TCrDevice>(list);
    }
    TScriptedConnection& Current() { return *Connections[static_cast<size_t>(Device->ConnectionIndex())]; }
};

}  // namespace cronal::test
