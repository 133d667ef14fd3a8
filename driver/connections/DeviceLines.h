// What the cables with power and mode lines share (RS-232 ISP, FTDI serial, FTDI I2C): the
// cancellable wait of a power cycle and the switch between working and programming mode.
#pragma once

#include <cstdint>
#include <functional>

namespace cronal {

// Logs "Задержка, мс: N" and waits at least N ms in 20 ms steps, at least one step, calling
// checkCancelled (which raises on cancel) before each step.
void CancellableDelay(int32_t milliseconds, const std::function<void()>& checkCancelled);

// Mode 1 working, 2 programming: when it differs from `current`, logs, sets the mode line
// (high for programming) and restarts the device; then `current` holds the mode.
void SwitchDeviceMode(int32_t mode, int32_t& current, const std::function<void(bool)>& setModeLine,
                      const std::function<void()>& restartDevice);

}  // namespace cronal
