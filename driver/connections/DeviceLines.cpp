/*
 * Helpers for cables with power and mode lines: a delay that checks for a cancel every 20 ms, and
 * a mode switch that touches the mode line and restarts the device only when the mode changes.
 */
#include "driver/connections/DeviceLines.h"

#include <chrono>
#include <string>
#include <thread>

#include "common/LogFile.h"

namespace cronal {

void CancellableDelay(int32_t milliseconds, const std::function<void()>& checkCancelled) {
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds Step(20);
    Logger().Debug("Задержка, мс: " + std::to_string(milliseconds));
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    // The do-while makes even a zero delay check for a cancel and sleep once; 50 ms gives steps at
    // roughly 0, 20 and 40 ms.
    do {
        checkCancelled();
        std::this_thread::sleep_for(Step);
    } while (Clock::now() <= end);
}

void SwitchDeviceMode(int32_t mode, int32_t& current, const std::function<void(bool)>& setModeLine,
                      const std::function<void()>& restartDevice) {
    if (mode == current) return;
    if (mode == 1) {
        Logger().Debug("Перевод в рабочий режим");
        setModeLine(false);
        restartDevice();
    } else if (mode == 2) {
        Logger().Debug("Перевод в режим программирования");
        setModeLine(true);
        restartDevice();
    }
    // Any other mode value is stored without touching the lines.
    current = mode;
}

}  // namespace cronal
