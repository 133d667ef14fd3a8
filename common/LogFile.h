// The daily log file: one text line per call, one file per calendar day, in a Log folder.
// Lines look like: [15.03.2010 14:05:09.042 ] [00001234] [DEBUG] -> 02 01 20 21
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace cronal {

class TLogFile {
public:
    // logDir: the folder the daily files go into; moduleName: the file-name stem ("CronalDrv").
    TLogFile(std::string logDir, std::string moduleName);
    ~TLogFile();
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;

    void Trace(const std::string& text);  // "[TRACE] " + text
    void Error(const std::string& text);  // "[ERROR] " + text
    void Debug(const std::string& text);  // "[DEBUG] " + text

    bool Enabled() const;
    // A value different from the current one is stored and the open file is closed.
    void SetEnabled(bool value);

    void WriteLine(const std::string& text);  // escapes, stamps and writes one line
    void Write(const std::string& text);      // writes the text unchanged into today's file

    std::string LogDir() const;
    std::string DailyFileName() const;  // LogDir/<module>_yyyy.mm.dd.log for the current clock

    // For tests: the clock that gives the local time stamp and the day of the file.
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    void SetClock(Clock clock);  // an empty clock restores the system clock

    // The file-name stem; the next write moves to the file of the new name.
    void SetModuleName(const std::string& name);

private:
    std::chrono::system_clock::time_point CurrentTime() const;
    void OpenFile(const std::string& name);
    void CloseFile();

    std::string logDir_;
    std::string moduleName_;
    std::string fileName_;
    int fd_ = -1;
    bool enabled_ = false;  // read and written under lock_
    Clock clock_;
    mutable std::recursive_mutex lock_;
};

// The process-wide log of this module. Its folder: CRONAL_LOG_DIR when set, else "Log" beside
// the module when that folder is writable and the module is not installed (IsInstalledDir),
// else ${XDG_STATE_HOME:-~/.local/state}/cronal/Log.
// The file-name stem is the module's name (ModuleName(): "CronalDrv" for libCronalDrv.so,
// "CronalDrv" when it cannot be found) unless SetLoggerModuleName gives another.
TLogFile& Logger();
void SetLoggerModuleName(const std::string& name);

// The log folder for a module living in moduleDir, by the rule above.
std::string ResolveLogDir(const std::string& moduleDir);

}  // namespace cronal
