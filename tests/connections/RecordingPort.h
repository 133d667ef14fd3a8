// A serial port double: records every line change, time-out setting and write as text events,
// and answers reads from a queue of bytes the test put there (an empty queue is a silent line).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "driver/connections/SerialPort.h"
#include "driver/protocol/DriverError.h"

namespace cronal::test {

// Only events_ and input_ are guarded by lock_; cancelled_ is atomic so CancelIO can come from
// another thread, while the other flags are plain and meant for the test thread.
class RecordingPort : public ISerialPort {
public:
    // The cancel check comes first, so a cancelled port refuses to open. "Open" is recorded only
    // on a closed-to-open change, so the implicit opens in Write, Read and the line setters add
    // one event at most.
    void Open() override {
        CheckCancelled();
        if (!opened_) Record("Open");
        opened_ = true;
    }
    // Closing also clears the cancel flag, so a Close ends a cancel just as Reset does.
    void Close() override {
        if (opened_) Record("Close");
        opened_ = false;
        cancelled_ = false;
    }
    // On a closed port this records "Open" before "Purge"; the queued input is left as it is.
    void Purge() override {
        Open();
        Record("Purge");
    }
    void Reset() override { cancelled_ = false; }
    void Flush() override { Open(); }
    void CancelIO() override { cancelled_ = true; }
    void CheckCancelled() override {
        if (cancelled_) RaiseCancelled();
    }
    bool Opened() override { return opened_; }
    // An empty write returns before the cancel check and the open, so it neither throws nor opens.
    void Write(const ByteString& data) override {
        if (data.empty()) return;
        CheckCancelled();
        Open();
        Record("Write " + Hex(data));
    }
    // A queue shorter than the request is dropped whole and raises no link: with "AB" queued,
    // Read(3) empties the queue and throws, while Read(1) returns "A" and leaves "B".
    ByteString Read(int32_t count) override {
        if (count <= 0) return ByteString();
        CheckCancelled();
        Open();
        std::lock_guard<std::mutex> guard(lock_);
        if (input_.size() < size_t(count)) {
            input_.clear();
            RaiseNoLink();
        }
        ByteString data = input_.substr(0, size_t(count));
        input_.erase(0, size_t(count));
        return data;
    }
    // The event is recorded even when the value does not change.
    void SetDTR(bool value) override {
        Open();
        Record(std::string("DTR=") + (value ? "1" : "0"));
        dtr_ = value;
    }
    void SetRTS(bool value) override {
        Open();
        Record(std::string("RTS=") + (value ? "1" : "0"));
        rts_ = value;
    }
    int32_t GetBaudRate() override { return baudRate_; }
    bool GetDTR() override { return dtr_; }
    bool GetRTS() override { return rts_; }
    void SetBaudRate(int32_t value) override { baudRate_ = value; }
    std::string GetPortName() override { return portName_; }
    // A new name closes the port first, recording "Close" if it was open; the next transfer
    // reopens it.
    void SetPortName(const std::string& value) override {
        if (value == portName_) return;
        Close();
        portName_ = value;
    }
    // SetTimeout(300) records "Timeouts 300,0,300,0,300".
    void SetTimeout(int32_t value) override { SetTimeouts(value, 0, value, 0, value); }
    void SetTimeouts(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) override {
        Record("Timeouts " + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
               std::to_string(d) + "," + std::to_string(e));
    }

    // ---- for the test ----
    void Feed(const ByteString& bytes) {
        std::lock_guard<std::mutex> guard(lock_);
        input_ += bytes;
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> guard(lock_);
        return events_;
    }
    // Events of one kind ("DTR", "RTS", "Timeouts", ...) in order.
    std::vector<std::string> Events(const std::string& prefix) {
        std::vector<std::string> selected;
        for (const auto& event : Events())
            if (event.rfind(prefix, 0) == 0) selected.push_back(event);
        return selected;
    }
    void ClearEvents() {
        std::lock_guard<std::mutex> guard(lock_);
        events_.clear();
    }

    // Uppercase digit pairs joined by single spaces: bytes 0x02 and 0xAF give "02 AF", and no
    // bytes give "".
    static std::string Hex(const ByteString& data) {
        static const char digits[] = "0123456789ABCDEF";
        std::string text;
        for (unsigned char c : data) {
            if (!text.empty()) text += ' ';
            text += digits[c >> 4];
            text += digits[c & 15];
        }
        return text;
    }

private:
    void Record(const std::string& event) {
        std::lock_guard<std::mutex> guard(lock_);
        events_.push_back(event);
    }

    std::mutex lock_;
    std::vector<std::string> events_;
    ByteString input_;
    bool opened_ = false;
    std::atomic<bool> cancelled_{false};
    bool dtr_ = false;
    bool rts_ = false;
    int32_t baudRate_ = 57600;
    std::string portName_;
};

}  // namespace cronal::test
