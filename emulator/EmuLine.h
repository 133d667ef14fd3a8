// The device's side of the line: it gathers command frames from the byte stream, acknowledges a frame
// with a correct checksum (ACK, then the answer) and rejects a damaged one (NAK), repeats its last answer
// on ENQ, and schedules the answer bytes in time, with the faults of the plan applied. It knows nothing
// of transports: bytes come in through Feed and go out through Take.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "common/Types.h"
#include "emulator/EklzDevice.h"
#include "emulator/EmuFaults.h"

namespace cronal::emu {

using EmuClock = std::chrono::steady_clock;
using EmuTime = EmuClock::time_point;
using EmuLogFn = std::function<void(const std::string&)>;

class TEmuLine {
public:
    TEmuLine(TEklzDevice& device, TFaultPlan& faults, EmuLogFn log);

    void SetVerbose(bool on) { verbose_ = on; }
    void Feed(uint8_t byte, EmuTime now);
    // Bytes whose time has come, at most max of them, in order.
    ByteString Take(EmuTime now, size_t max);
    std::optional<EmuTime> NextDue() const;
    bool OutputPending() const { return !out_.empty(); }
    // Forgets a partly received frame and everything not yet sent.
    void Reset();

    // The speed the device talks at now; command 0x02 changes it once its answer has gone out.
    int LineBaud() const { return lineBaud_; }
    void SetLineBaud(int baud) { lineBaud_ = baud; }

    const std::map<uint8_t, uint64_t>& FrameCounts() const { return counts_; }
    void ResetCounts() { counts_.clear(); }

    // Whole-frame access for buses without a byte stream (I2C): the frame is taken as one write
    // transaction; no ACK or NAK is produced, and the answer waits to be read.
    void WriteFrame(const ByteString& frame, EmuTime now);
    bool AnswerReady(EmuTime now) const { return now >= readyAt_; }
    const ByteString& ReadBuffer() const { return readBuffer_; }

private:
    struct TChunk {
        EmuTime Due;
        ByteString Bytes;
        int NewBaud = 0;  // applied once the chunk has been taken completely
    };

    void OnFrame(const ByteString& frame, EmuTime now);
    // Runs a command with a correct checksum; gives the answer frame, nothing when the frame is refused.
    std::optional<TDeviceAnswer> Run(const ByteString& frame);
    ByteString Encode(const TDeviceAnswer& answer) const;
    void Schedule(ByteString frame, EmuTime due, int newBaud);
    void Send(uint8_t byte, EmuTime now);
    void ByteTimeoutCheck(EmuTime now);
    std::chrono::milliseconds ByteTimeout() const;
    void Log(const std::string& text) { if (log_) log_(text); }

    TEklzDevice& device_;
    TFaultPlan& faults_;
    EmuLogFn log_;
    bool verbose_ = false;
    int lineBaud_;

    ByteString rx_;  // the frame being received, from STX
    EmuTime lastRx_{};
    std::deque<TChunk> out_;
    ByteString lastAnswer_;  // the last answer frame, undamaged, for ENQ
    std::map<uint8_t, uint64_t> counts_;
    uint64_t noiseSeed_ = 0x9E3779B97F4A7C15ull;

    ByteString readBuffer_;
    EmuTime readyAt_{};
};

}  // namespace cronal::emu
