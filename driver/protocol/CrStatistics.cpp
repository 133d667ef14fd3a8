#include "driver/protocol/CrStatistics.h"

#include <type_traits>

namespace cronal {

namespace {

// Counters wrap around instead of overflowing (a long-running host may send billions of bytes).
template <class T>
void AddTo(T& counter, int64_t value) {
    using U = std::make_unsigned_t<T>;
    counter = static_cast<T>(static_cast<U>(counter) + static_cast<U>(value));
}

}  // namespace

void TCrStatistics::Add(const TCrCommandRec& record) {
    AddTo(CommandCount, 1);
    AddTo(RetryCount, record.RetryCount);
    AddTo(RxBytes, static_cast<int64_t>(record.RxData.size()));
    AddTo(TxBytes, static_cast<int64_t>(record.TxData.size()));
    AddTo(TotalAckTime, record.AckTime);
    AddTo(TotalExecTime, record.ExecTime);
    if (CommandCount > 0) {
        AvgAckTime = TotalAckTime / CommandCount;
        AvgExecTime = TotalExecTime / CommandCount;
    }
    // The whole code counts: a result with only the "nearly full" bit set is counted as failed.
    if (record.ResultCode == 0)
        AddTo(CommandsSucceeded, 1);
    else
        AddTo(CommandsFailed, 1);
}

}  // namespace cronal
