/*
 * Wraps the device model, its line and the fault plan behind one mutex so that every transport
 * thread sees one consistent emulator. Feed hands host bytes to the line with a single timestamp
 * and wakes WaitOutput; Take hands out the bytes whose time has come, and each refuses bytes when
 * the host's speed differs from the line's. The power and mode lines decide when the device runs
 * and in which mode it starts. Control turns one text command into these same calls. LogLocked
 * expects the mutex to be held already, as does the line's log callback.
 */
#include "emulator/EmuCore.h"

#include <ctime>
#include <sstream>
#include <vector>

namespace cronal::emu {

namespace {

// Sums the per-code frame counts; Feed compares the sum before and after to learn whether a
// counted frame arrived.
uint64_t Total(const std::map<uint8_t, uint64_t>& counts) {
    uint64_t sum = 0;
    for (const auto& [code, n] : counts) sum += n;
    return sum;
}

// Local wall-clock time with milliseconds for log lines, e.g. "14:03:07.042".
std::string Timestamp() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}

// Only the low byte is printed, so 0x1AB gives "AB".
std::string HexByte(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
    return buf;
}

}  // namespace

// The line's log callback calls LogLocked without locking, because the line only runs inside
// methods that already hold the mutex; line_ reads the device's baud rate, so device_ must be
// built first, as the member order ensures.
TEklzEmulator::TEklzEmulator(const TEklzConfig& config, ClockFn clock)
    : clock_(std::move(clock)),
      device_(config),
      line_(device_, faults_, [this](const std::string& text) { LogLocked(text); }) {}

void TEklzEmulator::LogLocked(const std::string& text) {
    if (sink_) sink_(Timestamp() + " " + text);
}

// For callers outside the lock; code already holding mutex_ must use LogLocked, as std::mutex
// cannot be locked twice by one thread.
void TEklzEmulator::Log(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    LogLocked(text);
}

void TEklzEmulator::SetLogSink(EmuLogFn sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = std::move(sink);
}

void TEklzEmulator::SetVerbose(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    line_.SetVerbose(on);
}

void TEklzEmulator::Feed(const ByteString& bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An unpowered device drops every byte, and an empty feed is not logged.
        if (!device_.Powered()) {
            if (!bytes.empty()) LogLocked("no power: " + std::to_string(bytes.size()) + " bytes ignored");
        } else if (hostBaud_ != 0 && hostBaud_ != line_.LineBaud()) {
            // The mismatch is logged once, until SetHostBaud changes the speed or the power comes
            // on again.
            if (!speedMismatchLogged_)
                LogLocked("host talks at " + std::to_string(hostBaud_) + ", device at " +
                          std::to_string(line_.LineBaud()) + ": bytes ignored");
            speedMismatchLogged_ = true;
        } else {
            // Every byte of this call shares one timestamp, so a frame completed here is answered
            // as if it all arrived at once.
            uint64_t before = Total(line_.FrameCounts());
            EmuTime now = Now();
            for (char c : bytes) line_.Feed(static_cast<uint8_t>(c), now);
            if (Total(line_.FrameCounts()) != before) dirty_ = true;
        }
        // Counted even when the bytes were ignored, so that WaitOutput returns and its caller
        // looks again.
        ++feedSerial_;
    }
    // Notified after the lock is released so woken waiters need not block on it at once.
    cv_.notify_all();
}

ByteString TEklzEmulator::Take(size_t max) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Read before Take, because taking the last byte of an answer can switch the line to a new
    // speed; the answer is judged at the speed it was sent at.
    const int baud = line_.LineBaud();
    ByteString out = line_.Take(Now(), max);
    if (!out.empty() && hostBaud_ != 0 && hostBaud_ != baud) {
        // The host's receiver, at another speed, cannot make out what the device sends.
        if (!speedMismatchLogged_)
            LogLocked("host listens at " + std::to_string(hostBaud_) + ", device at " + std::to_string(baud) +
                      ": bytes lost");
        speedMismatchLogged_ = true;
        // The bytes are already gone from the line, so they are lost, not kept for later.
        out.clear();
    }
    return out;
}

std::optional<EmuTime> TEklzEmulator::NextOutputTime() {
    std::lock_guard<std::mutex> lock(mutex_);
    return line_.NextDue();
}

bool TEklzEmulator::WaitOutput(EmuClock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Remembers the feed count at entry; any Feed during the wait makes the method return false.
    uint64_t serial = feedSerial_;
    for (;;) {
        auto due = line_.NextDue();
        auto now = EmuClock::now();
        // The due time is compared with the emulator's clock, the deadline with real time.
        if (due && *due <= Now()) return true;
        if (now >= deadline || feedSerial_ != serial) return false;
        auto until = deadline;
        // With the steady clock the wait can end exactly at the due time; with a manual clock due
        // times do not map onto real time, so the loop polls every 5 ms instead.
        if (due && !clock_) until = std::min(until, *due);
        if (clock_) until = std::min(until, now + std::chrono::milliseconds(5));
        cv_.wait_until(lock, until);
    }
}

void TEklzEmulator::ResetLineSpeed() {
    std::lock_guard<std::mutex> lock(mutex_);
    line_.SetLineBaud(device_.BaudRate());
}

void TEklzEmulator::ResetLine() {
    std::lock_guard<std::mutex> lock(mutex_);
    line_.Reset();
}

void TEklzEmulator::SetPowerLine(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Setting the same level again does nothing, so repeated DTR updates neither reset the line
    // nor log.
    if (on == powerLine_) return;
    powerLine_ = on;
    if (!on) {
        device_.PowerOff();
        line_.Reset();
        LogLocked("power lost");
    } else {
        // The mode line is sampled only here, at power-on, and the line returns to the device's
        // configured speed with the mismatch log re-armed.
        device_.PowerOn(modeLine_);
        line_.Reset();
        line_.SetLineBaud(device_.BaudRate());
        speedMismatchLogged_ = false;
        LogLocked(std::string("power on, ") + (modeLine_ ? "programming mode" : "working mode"));
    }
}

void TEklzEmulator::SetModeLine(bool programming) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (modeLine_ != programming)
        LogLocked(std::string("mode line: ") + (programming ? "programming" : "working") + " mode at the next power-on");
    // Stored even when unchanged; it has no effect until the next power-on.
    modeLine_ = programming;
}

bool TEklzEmulator::PowerLine() {
    std::lock_guard<std::mutex> lock(mutex_);
    return powerLine_;
}

void TEklzEmulator::SetHostBaud(int baud) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (baud != hostBaud_) speedMismatchLogged_ = false;
    hostBaud_ = baud;
}

int TEklzEmulator::LineBaud() {
    std::lock_guard<std::mutex> lock(mutex_);
    return line_.LineBaud();
}

std::optional<std::string> TEklzEmulator::AddFault(const std::string& faultText) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Qualified to reach the free function in EmuFaults, not this member of the same name.
    auto error = emu::AddFault(faults_, faultText);
    if (!error) LogLocked("fault armed: " + faultText + " (pending: " + faults_.Describe() + ")");
    return error;
}

TFaultPlan TEklzEmulator::Faults() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy, so the caller can read it after the lock is released.
    return faults_;
}

uint64_t TEklzEmulator::FramesReceived(uint8_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = line_.FrameCounts().find(code);
    // Codes never received read as 0.
    return it == line_.FrameCounts().end() ? 0 : it->second;
}

std::map<uint8_t, uint64_t> TEklzEmulator::FrameCounts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return line_.FrameCounts();
}

void TEklzEmulator::ResetCounters() {
    std::lock_guard<std::mutex> lock(mutex_);
    line_.ResetCounts();
}

bool TEklzEmulator::Dirty() {
    std::lock_guard<std::mutex> lock(mutex_);
    return dirty_;
}

void TEklzEmulator::ClearDirty() {
    std::lock_guard<std::mutex> lock(mutex_);
    dirty_ = false;
}

void TEklzEmulator::SetSaveHook(std::function<std::string()> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    saveHook_ = std::move(hook);
}

void TEklzEmulator::I2CWrite(const ByteString& frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Without power the frame is lost and the read position stays where it was.
    if (!device_.Powered()) return;
    line_.WriteFrame(frame, Now());
    // Each write restarts reading at the beginning of the new answer.
    i2cPos_ = 0;
    dirty_ = true;
}

bool TEklzEmulator::I2CBusy() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !line_.AnswerReady(Now());
}

void TEklzEmulator::I2CStartRead() {
    std::lock_guard<std::mutex> lock(mutex_);
    i2cPos_ = 0;
}

uint8_t TEklzEmulator::I2CReadByte() {
    std::lock_guard<std::mutex> lock(mutex_);
    const ByteString& buf = line_.ReadBuffer();
    // Past the end of the answer, or without power, the bus reads FF.
    if (!device_.Powered() || i2cPos_ >= buf.size()) return 0xFF;
    return static_cast<uint8_t>(buf[i2cPos_++]);
}

std::string TEklzEmulator::Control(const std::string& text) {
    // Splits on whitespace; each command below demands an exact word count, so extra words fall
    // through to the unknown-command reply.
    std::istringstream in(text);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    if (w.empty()) return "ERR empty command";
    const std::string& cmd = w[0];
    // Missing words read as empty text, which no value check accepts.
    auto arg = [&](size_t i) { return i < w.size() ? w[i] : std::string(); };
    auto onOff = [&](const std::string& v) -> std::optional<bool> {
        if (v == "1" || v == "on" || v == "high") return true;
        if (v == "0" || v == "off" || v == "low") return false;
        return std::nullopt;
    };

    if (cmd == "fault" && w.size() == 2) {
        auto error = AddFault(w[1]);
        return error ? "ERR " + *error : "OK " + Faults().Describe();
    }
    if (cmd == "faults" && w.size() == 1) return "OK " + Faults().Describe();
    if ((cmd == "dtr" || cmd == "power") && w.size() == 2) {
        auto v = onOff(arg(1));
        if (!v) return "ERR expected on or off";
        SetPowerLine(*v);
        return "OK";
    }
    if ((cmd == "rts" || cmd == "mode") && w.size() == 2) {
        // "prog" and "work" are accepted besides the on/off words, with on meaning programming
        // mode.
        std::optional<bool> v = arg(1) == "prog" ? std::optional<bool>(true)
                                : arg(1) == "work" ? std::optional<bool>(false)
                                                   : onOff(arg(1));
        if (!v) return "ERR expected work, prog, on or off";
        SetModeLine(*v);
        return "OK";
    }
    if (cmd == "failure" && w.size() == 2) {
        auto v = onOff(arg(1));
        if (!v) return "ERR expected on or off";
        // Locks here directly because no public setter for the failure flag exists; the flag
        // counts as persistent state, so dirty_ is set.
        std::lock_guard<std::mutex> lock(mutex_);
        device_.SetFailure(*v);
        dirty_ = true;
        LogLocked(std::string("failure flag ") + (*v ? "set" : "cleared"));
        return "OK";
    }
    if (cmd == "verbose" && w.size() == 2) {
        auto v = onOff(arg(1));
        if (!v) return "ERR expected on or off";
        SetVerbose(*v);
        return "OK";
    }
    if (cmd == "counters" && w.size() == 1) {
        std::string reply = "OK";
        // One "XX=n" pair per code in ascending code order, e.g. "OK 2A=1 2B=3".
        for (const auto& [code, n] : FrameCounts()) reply += " " + HexByte(code) + "=" + std::to_string(n);
        return reply;
    }
    if (cmd == "counters" && arg(1) == "reset" && w.size() == 2) {
        ResetCounters();
        return "OK";
    }
    if (cmd == "counter" && w.size() == 2) {
        unsigned code = 0;
        // The code is hex without prefix; values above FF are refused.
        if (std::sscanf(w[1].c_str(), "%x", &code) != 1 || code > 0xFF) return "ERR expected a hex command code";
        return "OK " + std::to_string(FramesReceived(static_cast<uint8_t>(code)));
    }
    if (cmd == "status" && w.size() == 1) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto& st = device_.State();
        // The map is shown by its one-character name.
        return "OK flags=" + HexByte(device_.Flags()) + " day=" + std::to_string(st.DayNumber) +
               " kpk=" + std::to_string(st.Kpk) + " baud=" + std::to_string(line_.LineBaud()) +
               " power=" + (device_.Powered() ? "on" : "off") +
               " mode=" + (device_.ProgrammingMode() ? "prog" : "work") +
               " map=" + std::string(1, device_.Archive().Map().Name);
    }
    if (cmd == "save" && w.size() == 1) {
        // The hook is copied under the lock and then called without it, so it may call back into
        // the emulator without locking mutex_ twice.
        std::function<std::string()> hook;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            hook = saveHook_;
        }
        if (!hook) return "ERR no state file";
        std::string error = hook();
        return error.empty() ? "OK" : "ERR " + error;
    }
    // Answers regardless of any words after "help".
    if (cmd == "help") {
        return "OK fault FAULT | faults | power on|off | dtr 0|1 | mode work|prog | rts 0|1 | failure on|off | "
               "verbose on|off | counters [reset] | counter XX | status | save";
    }
    // The whole input text is echoed back, not just the first word.
    return "ERR unknown command: " + text;
}

}  // namespace cronal::emu
