// The link test: the serial-number request sent again and again, counting commands, errors and
// the driver's retries, with the speed, the time per command and the share of errors.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "testprog/CrDevice.h"

namespace cronal::tst {

struct TLinkStatistics {
    int32_t Commands = 0;
    int32_t Errors = 0;
    int32_t Retries = 0;
    int32_t Speed = 0;         // commands per second
    int32_t CommandTime = 0;   // milliseconds per command
    int32_t ErrorPercent = 0;
};

// One caption of the link test page with its value.
struct TLinkTestRow {
    std::string Caption;
    std::string Value;
};

// "Количество команд:" ... "Время теста, секунд:" with their values: the share of errors as "N %",
// the test's time as hh:mm:ss.zzz.
std::vector<TLinkTestRow> LinkTestRows(const TLinkStatistics& statistics, std::chrono::milliseconds elapsed);
// The result as `cronal linktest` prints it: "Параметры связи: ..." when the connection is known,
// then the rows with the values in one column.
std::vector<std::string> LinkTestLines(const std::string& connection, const TLinkStatistics& statistics,
                                       std::chrono::milliseconds elapsed);

class TLinkTest {
public:
    using TPublish = std::function<void(const TLinkStatistics& statistics)>;
    using TClock = std::function<std::chrono::steady_clock::time_point()>;

    bool StopOnError = true;
    TPublish OnStatistics;  // after every command and once at the end, with a copy of the record
    TClock Clock;           // empty: the steady clock

    // Runs until `stop` is set, or until a command fails when StopOnError is set. The one who sets
    // `stop` may cancel the exchange in progress (CancelIO); that exchange is not counted.
    TLinkStatistics Run(ICrDevice& device, const std::atomic<bool>& stop);
};

}  // namespace cronal::tst
