// The progress record of the one long operation in progress (reading a dump): text, steps, bytes,
// speed, time used and left, errors, state and the cancel request. Written by the operation's
// worker, read by the display; every member takes the record's lock, and a display takes a
// Snapshot: all fields of one moment, copied under the lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "common/DateUtils.h"

namespace cronal::tst {

// The progress record at one moment.
struct TOperationSnapshot {
    std::string Text;
    int32_t TotalBytes = 0;
    uint32_t StartTick = 0;   // millisecond tick count at the start
    int32_t Position = 0;
    int32_t Max = 0;
    TDateTime StartTime;      // wall-clock start
    uint32_t DataRate = 0;    // bytes per second
    bool CancelRequested = false;
    uint32_t ErrorCount = 0;
    uint8_t State = 0;
    std::chrono::milliseconds TimeLeft{0};
    std::chrono::milliseconds Elapsed{0};  // as Elapsed() gives it
    int Percent = 0;                       // as Percent() gives it
};

class TOperationStatus {
public:
    using TTickClock = std::chrono::steady_clock;
    using TSpan = std::chrono::milliseconds;

    enum : uint8_t { stRunning = 1, stDone = 2, stError = 3, stCancelled = 4 };

    TOperationStatus();

    // Every field at one moment.
    TOperationSnapshot Snapshot();

    void Reset();
    void SetMax(int32_t n);
    void SetText(const std::string& text);
    void Step(int32_t n);      // CheckCancelled first; then the position and the time left
    void AddBytes(int32_t n);  // the byte count and the data rate
    void SetDone(const std::string& text);
    void SetError(const std::string& text);
    void SetCancelled(const std::string& text);
    void SetErrorCount(uint32_t n);
    void Cancel();
    void CheckCancelled();     // raises EAbort "Операция отменена" once Cancel was called
    int Percent();
    TSpan Elapsed();           // running: time since the start; afterwards frozen
    bool IsRunning();
    bool IsDone();
    bool IsError();

    // For tests: the clock behind the tick count and the elapsed time (an empty one restores the
    // steady clock).
    void SetClock(std::function<TTickClock::time_point()> clock);

private:
    TTickClock::time_point Now() const;

    std::string Text;
    int32_t TotalBytes = 0;
    uint32_t StartTick = 0;
    int32_t Position = 0;
    int32_t Max = 0;
    TDateTime StartTime;
    uint32_t DataRate = 0;
    bool CancelRequested = false;
    uint32_t ErrorCount = 0;
    uint8_t State = 0;
    TSpan TimeLeft{0};

    uint32_t Ticks(TTickClock::time_point t) const;
    void Freeze();  // stores the elapsed time when the operation leaves the running state

    std::recursive_mutex lock_;
    std::function<TTickClock::time_point()> clock_;
    TTickClock::time_point start_;
    TSpan elapsed_{0};
};

// The process-wide record, created on first use.
TOperationStatus& OperationStatus();

}  // namespace cronal::tst
