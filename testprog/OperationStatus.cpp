/*
 * Keeps the progress of one long operation in a record guarded by a recursive mutex, so public
 * members can call each other while holding it (Snapshot calls Elapsed and Percent, Step calls
 * CheckCancelled). The worker calls Reset to begin, then SetMax, Step, AddBytes and SetText, and
 * ends with SetDone, SetError or SetCancelled, each of which freezes the elapsed time. All timing
 * comes through Now, from the steady clock or a clock set by SetClock.
 */
#include "testprog/OperationStatus.h"

#include <memory>

#include "common/Errors.h"

namespace cronal::tst {

using Guard = std::lock_guard<std::recursive_mutex>;

// State starts at 0, not stRunning, so until Reset runs the elapsed time stays zero.
TOperationStatus::TOperationStatus() : start_(TTickClock::now()) {}

TOperationSnapshot TOperationStatus::Snapshot() {
    Guard g(lock_);
    TOperationSnapshot s;
    s.Text = Text;
    s.TotalBytes = TotalBytes;
    s.StartTick = StartTick;
    s.Position = Position;
    s.Max = Max;
    s.StartTime = StartTime;
    s.DataRate = DataRate;
    s.CancelRequested = CancelRequested;
    s.ErrorCount = ErrorCount;
    s.State = State;
    s.TimeLeft = TimeLeft;
    s.Elapsed = Elapsed();
    s.Percent = Percent();
    return s;
}

void TOperationStatus::SetClock(std::function<TTickClock::time_point()> clock) {
    Guard g(lock_);
    clock_ = std::move(clock);
}

TOperationStatus::TTickClock::time_point TOperationStatus::Now() const {
    return clock_ ? clock_() : TTickClock::now();
}

uint32_t TOperationStatus::Ticks(TTickClock::time_point t) const {
    // Milliseconds since the clock's epoch, cut to the low 32 bits; the count wraps about every
    // 49.7 days, and the unsigned subtraction in AddBytes still gives the right span across one
    // wrap.
    auto ms = std::chrono::duration_cast<TSpan>(t.time_since_epoch()).count();
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

void TOperationStatus::Reset() {
    Guard g(lock_);
    Text.clear();
    elapsed_ = TSpan(0);
    TimeLeft = TSpan(0);
    TotalBytes = 0;
    DataRate = 0;
    Position = 0;
    Max = 0;
    StartTime = TDateTime::Now();
    // start_ and StartTick come from the same clock reading, so the elapsed time and the data rate
    // share one start; ErrorCount is left as it was.
    start_ = Now();
    CancelRequested = false;
    State = stRunning;
    StartTick = Ticks(start_);
}

void TOperationStatus::SetMax(int32_t n) {
    Guard g(lock_);
    Max = n;
}

void TOperationStatus::SetText(const std::string& text) {
    Guard g(lock_);
    Text = text;
}

void TOperationStatus::SetErrorCount(uint32_t n) {
    Guard g(lock_);
    ErrorCount = n;
}

void TOperationStatus::Step(int32_t n) {
    Guard g(lock_);
    CheckCancelled();
    Position += n;
    // A zero position leaves TimeLeft unchanged and avoids dividing by zero. Example: 2000 ms used
    // at Position 25 of Max 100 gives 2000*100/25-2000 = 6000 ms.
    if (Position != 0) {
        // Time so far scaled to all steps, less the time so far: never below zero.
        TSpan used = Elapsed();
        int64_t left = used.count() * static_cast<int64_t>(Max) / Position - used.count();
        TimeLeft = TSpan(left > 0 ? left : 0);
    }
}

void TOperationStatus::AddBytes(int32_t n) {
    Guard g(lock_);
    TotalBytes += n;
    // A zero tick span leaves DataRate unchanged. Example: 5,000,000 bytes in 2500 ms give
    // 2,000,000 bytes per second.
    uint32_t ticks = Ticks(Now()) - StartTick;
    // 64-bit: a full dump's byte count times 1000 does not fit 32 bits.
    if (ticks != 0) DataRate = static_cast<uint32_t>(static_cast<int64_t>(TotalBytes) * 1000 / ticks);
}

void TOperationStatus::Freeze() {
    // Takes no lock of its own, because its callers already hold lock_. Only the first change out
    // of stRunning stores the span, so later Set calls keep it.
    if (State == stRunning) elapsed_ = std::chrono::duration_cast<TSpan>(Now() - start_);
}

void TOperationStatus::SetDone(const std::string& text) {
    Guard g(lock_);
    Freeze();
    Text = text;
    State = stDone;
}

void TOperationStatus::SetError(const std::string& text) {
    Guard g(lock_);
    Freeze();
    Text = text;
    State = stError;
}

void TOperationStatus::SetCancelled(const std::string& text) {
    Guard g(lock_);
    Freeze();
    Text = text;
    State = stCancelled;
}

void TOperationStatus::Cancel() {
    Guard g(lock_);
    CancelRequested = true;
}

void TOperationStatus::CheckCancelled() {
    Guard g(lock_);
    if (CancelRequested) throw EAbort("Операция отменена");
}

int TOperationStatus::Percent() {
    Guard g(lock_);
    if (Max <= 0) return 0;
    // Truncates: Position 37 of Max 200 gives 18; the 64-bit product keeps Position*100 from
    // overflowing.
    return static_cast<int>(static_cast<int64_t>(Position) * 100 / Max);
}

TOperationStatus::TSpan TOperationStatus::Elapsed() {
    Guard g(lock_);
    // While running, the span is recomputed and cached; after the state changes, the frozen value
    // is returned.
    if (State == stRunning) elapsed_ = std::chrono::duration_cast<TSpan>(Now() - start_);
    return elapsed_;
}

bool TOperationStatus::IsRunning() {
    Guard g(lock_);
    return State == stRunning;
}

bool TOperationStatus::IsDone() {
    Guard g(lock_);
    return State == stDone;
}

bool TOperationStatus::IsError() {
    Guard g(lock_);
    return State == stError;
}

TOperationStatus& OperationStatus() {
    // A function-local static, built once on the first call even when several threads reach it
    // together.
    static TOperationStatus status;
    return status;
}

}  // namespace cronal::tst
