// Counts of the exchanges of one engine: bytes, times, re-requests, successes and failures.
#pragma once

#include <cstdint>

#include "driver/protocol/CronalTypes.h"

namespace cronal {

struct TCrStatistics {
    int32_t RxBytes = 0;
    int32_t TxBytes = 0;
    int64_t AvgAckTime = 0;
    int64_t TotalAckTime = 0;
    int64_t AvgExecTime = 0;
    int64_t TotalExecTime = 0;
    int32_t RetryCount = 0;
    int32_t CommandCount = 0;
    int32_t CommandsFailed = 0;
    int32_t CommandsSucceeded = 0;

    void Clear() { *this = TCrStatistics(); }
    void Add(const TCrCommandRec& record);
};

}  // namespace cronal
