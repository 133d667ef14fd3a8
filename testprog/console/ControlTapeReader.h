// Line-by-line readers of the device's text read-outs: the control tape (all days, one day or a
// range of days) and one document by its KPK number. Lines go to a sink as they arrive; a stop
// request is looked at between lines and ends the read-out in the device (CancelDocument) so that
// it does not stay open. Whoever sets the stop flag may also cancel the exchange in progress
// (CancelIO): an exchange that ends cancelled (-2) while the flag is set counts as stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "testprog/CrDevice.h"

namespace cronal::tst {

using TLineSink = std::function<void(const std::string& line)>;

struct TTapeRequest {
    enum TMode { AllDays, OneDay, DayRange };
    TMode Mode = AllDays;
    int32_t Day = 1;       // OneDay
    int32_t FirstDay = 1;  // DayRange, inclusive
    int32_t LastDay = 1;
};

struct TReadResult {
    int32_t Lines = 0;         // lines given to the sink
    bool Stopped = false;      // ended by the stop request
    int32_t DaysRefused = 0;   // control tape: days the device refused
    int32_t LastCode = 0;      // the last failing result that ended a read-out (0: normal end)
    std::string LastError;     // "%d, %s" of the last refused request or failed read-on
};

// Cancels an open document first (raising), then reads the days asked for. "All days" reads days
// 0 to DayNumber - 1 of the current status; a range stops at the current day, DayNumber (raising when
// the status cannot be read). A day the device refuses adds nothing.
TReadResult ReadControlTape(ICrDevice& device, const TTapeRequest& request, const TLineSink& sink,
                            const std::atomic<bool>& stop);

// Reads the document with that KPK number: its first line and every line read on.
TReadResult ReadDocument(ICrDevice& device, int32_t macNumber, const TLineSink& sink,
                         const std::atomic<bool>& stop);

}  // namespace cronal::tst
