// The emulator as one thread-safe object: the device model, its line, the fault plan, the counters
// and the log. Every transport wraps it: bytes from the host go in through Feed, bytes for the host come
// out through Take when their time has come. The power line (DTR on cables with power control), the mode
// line (RTS) and the host's line speed are set by whatever transport can observe them, or through the
// control commands.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "emulator/EklzDevice.h"
#include "emulator/EmuFaults.h"
#include "emulator/EmuLine.h"

namespace cronal::emu {

class TEklzEmulator {
public:
    using ClockFn = std::function<EmuTime()>;

    // clock: where "now" comes from; tests pass a manual clock, everything else the steady clock.
    explicit TEklzEmulator(const TEklzConfig& config = {}, ClockFn clock = nullptr);

    // The byte stream.
    void Feed(const ByteString& bytes);
    ByteString Take(size_t max = SIZE_MAX);
    std::optional<EmuTime> NextOutputTime();
    // Waits (in real time) until output is due or the deadline passes or Feed was called; true when
    // output is due.
    bool WaitOutput(EmuClock::time_point deadline);
    // Forgets a half-received frame and unsent output (a host went away).
    void ResetLine();

    // Lines and speed.
    void SetPowerLine(bool on);
    void SetModeLine(bool programming);
    bool PowerLine();
    // The host's line speed where the transport can see it; 0 when unknown. Bytes from a host that
    // talks at another speed than the device are ignored, as a real device cannot make them out;
    // bytes the device sends while the host listens at another speed are lost the same way.
    void SetHostBaud(int baud);
    int LineBaud();
    // Takes the device's configured speed as the line speed (after its state was loaded).
    void ResetLineSpeed();

    // Faults.
    std::optional<std::string> AddFault(const std::string& faultText);
    TFaultPlan Faults();

    // Frames received with a correct checksum, per command code.
    uint64_t FramesReceived(uint8_t code);
    std::map<uint8_t, uint64_t> FrameCounts();
    void ResetCounters();

    // Log: one line per fault, power event and refused byte; one per command when verbose.
    void SetLogSink(EmuLogFn sink);
    void SetVerbose(bool on);
    void Log(const std::string& text);

    // One control command (see README); gives the one-line reply, starting with "OK" or "ERR".
    std::string Control(const std::string& line);
    // Called by the control command "save"; the transport that keeps the state file sets it.
    void SetSaveHook(std::function<std::string()> hook);

    // Direct access to the model under the lock.
    template <class F>
    auto WithDevice(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(device_);
    }
    // Whether the persistent state changed since the last ClearDirty.
    bool Dirty();
    void ClearDirty();

    // Hooks for an I2C bus: a write transaction carries one whole frame; while the device works it holds
    // the bus (Busy); a read transaction reads the answer from its start, FF past its end.
    void I2CWrite(const ByteString& frame);
    bool I2CBusy();
    void I2CStartRead();
    uint8_t I2CReadByte();

private:
    EmuTime Now() const { return clock_ ? clock_() : EmuClock::now(); }
    void LogLocked(const std::string& text);

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    uint64_t feedSerial_ = 0;
    ClockFn clock_;
    TEklzDevice device_;
    TFaultPlan faults_;
    TEmuLine line_;
    EmuLogFn sink_;
    bool powerLine_ = true;
    bool modeLine_ = false;
    int hostBaud_ = 0;
    bool speedMismatchLogged_ = false;
    bool dirty_ = false;
    size_t i2cPos_ = 0;
    std::function<std::string()> saveHook_;
};

}  // namespace cronal::emu
