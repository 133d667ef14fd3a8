#include "testprog/console/LinkTest.h"

#include <string>

namespace cronal::tst {

TLinkStatistics TLinkTest::Run(ICrDevice& device, const std::atomic<bool>& stop) {
    auto now = [this] { return Clock ? Clock() : std::chrono::steady_clock::now(); };
    TLinkStatistics s;
    auto publish = [&] {
        if (OnStatistics) OnStatistics(s);
    };
    try {
        auto start = now();
        device.ConnectionReset();
        device.ResetStatistics();
        while (!stop) {
            std::string text;
            int32_t r = device.ReadSerialTxt(text);
            // The exchange a stop cut short (CancelIO) is neither a command nor a link error.
            if (r == -2 && stop) break;
            ++s.Commands;
            if (r != 0) ++s.Errors;
            int64_t elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now() - start).count();
            if (elapsed != 0) {
                s.Speed = static_cast<int32_t>(s.Commands * 1000LL / elapsed);
                s.ErrorPercent = s.Errors * 100 / s.Commands;
                s.Retries = device.StatisticsRetryCount();
                s.CommandTime = static_cast<int32_t>(elapsed / s.Commands);
                if (r != 0 && StopOnError) break;
                publish();
            }
        }
    } catch (...) {
        publish();
        throw;
    }
    publish();
    return s;
}

}  // namespace cronal::tst
