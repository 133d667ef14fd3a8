// The daily log file. One line per call, one file per day and module name, appended to and never
// truncated. Several processes may write into the same day's file: every line goes out whole in
// one write() on a descriptor opened with O_APPEND, so the lines of each process are kept intact.
#include "common/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "common/ModuleInfo.h"
#include "common/StrUtils.h"

namespace cronal {

namespace {

// Hook for the log's own troubles; the log never reports to its caller. Set CRONAL_LOG_DEBUG to
// see them on standard error.
void DebugTrace(const std::string& text) {
    if (std::getenv("CRONAL_LOG_DEBUG") != nullptr) std::fprintf(stderr, "%s\n", text.c_str());
}

std::string SystemErrorText(int code) { return std::to_string(code) + ", " + std::strerror(code); }

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p: every missing level of the path is created.
bool MakeDirectories(const std::string& path) {
    if (path.empty() || IsDirectory(path)) return true;
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash))) return false;
    return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

struct LocalTime {
    std::tm tm{};
    int millisecond = 0;
};

LocalTime ToLocal(std::chrono::system_clock::time_point tp) {
    using namespace std::chrono;
    LocalTime result;
    auto ms = duration_cast<milliseconds>(tp.time_since_epoch()).count();
    int64_t secs = ms / 1000;
    int64_t rest = ms % 1000;
    if (rest < 0) rest += 1000, --secs;
    std::time_t t = static_cast<std::time_t>(secs);
    localtime_r(&t, &result.tm);
    result.millisecond = static_cast<int>(rest);
    return result;
}

std::string TrimTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

TLogFile::TLogFile(std::string logDir, std::string moduleName)
    : logDir_(TrimTrailingSlashes(std::move(logDir))),
      moduleName_(std::move(moduleName)),
      clock_([] { return std::chrono::system_clock::now(); }) {
    // Only ever compared with the daily name, never opened.
    fileName_ = logDir_ + "/" + moduleName_ + ".log";
}

TLogFile::~TLogFile() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    CloseFile();
}

void TLogFile::Trace(const std::string& text) { WriteLine("[TRACE] " + text); }
void TLogFile::Error(const std::string& text) { WriteLine("[ERROR] " + text); }
void TLogFile::Debug(const std::string& text) { WriteLine("[DEBUG] " + text); }

bool TLogFile::Enabled() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return enabled_;
}

void TLogFile::SetEnabled(bool value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (value == enabled_) return;
    enabled_ = value;
    CloseFile();
}

void TLogFile::WriteLine(const std::string& text) {
    // Nothing would reach a file: spare the time stamp, the thread id and the formatting,
    // which the exchange engine would otherwise pay several times per command.
    if (!Enabled()) return;
    LocalTime now = ToLocal(CurrentTime());
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%.2d.%.2d.%.4d %.2d:%.2d:%.2d.%.3d ", now.tm.tm_mday, now.tm.tm_mon + 1,
                  now.tm.tm_year + 1900, now.tm.tm_hour, now.tm.tm_min, now.tm.tm_sec, now.millisecond);
    char head[128];
    std::snprintf(head, sizeof head, "[%s] [%.8d] ", stamp, static_cast<int>(::gettid()));
    Write(head + StrToPrintable(text) + "\r\n");
}

void TLogFile::Write(const std::string& text) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!enabled_) return;
    std::string name = DailyFileName();
    if (name != fileName_) CloseFile();  // a new day, or a new folder or module name
    OpenFile(name);
    if (fd_ >= 0) {
        // One call per line; a failed or short write loses the line and nothing else.
        if (::write(fd_, text.data(), text.size()) < 0) {
        }
    }
}

std::string TLogFile::LogDir() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return logDir_;
}

std::string TLogFile::DailyFileName() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    LocalTime now = ToLocal(clock_());
    char date[32];
    std::snprintf(date, sizeof date, "%.4d.%.2d.%.2d", now.tm.tm_year + 1900, now.tm.tm_mon + 1, now.tm.tm_mday);
    return logDir_ + "/" + moduleName_ + "_" + date + ".log";
}

void TLogFile::SetClock(Clock clock) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    clock_ = clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); });
}

void TLogFile::SetModuleName(const std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    moduleName_ = name;  // the next write compares names and moves to the new file
}

std::chrono::system_clock::time_point TLogFile::CurrentTime() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return clock_();
}

void TLogFile::OpenFile(const std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (fd_ >= 0) return;
    if (!IsDirectory(logDir_)) {
        DebugTrace("Log directory is not exists, \"" + logDir_ + "\"");
        // The folder beside the module needs one level; the per-user fallback may need several.
        if (!MakeDirectories(logDir_)) DebugTrace("Failed to create log directory " + SystemErrorText(errno));
    }
    int fd = ::open(name.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        DebugTrace("Failed to create log file \"" + name + "\" " + SystemErrorText(errno));
        return;
    }
    fd_ = fd;
    fileName_ = name;
}

void TLogFile::CloseFile() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// ---- The process-wide log ----

namespace {

std::mutex g_nameLock;
std::string g_moduleName;  // empty: the module's own file name

bool IsWritableDir(const std::string& path) { return ::access(path.c_str(), W_OK | X_OK) == 0; }

}  // namespace

std::string ResolveLogDir(const std::string& moduleDir) {
    const char* overrideDir = std::getenv("CRONAL_LOG_DIR");
    if (overrideDir != nullptr && overrideDir[0] != '\0') return TrimTrailingSlashes(overrideDir);

    std::string dir = moduleDir;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    std::string besideModule = dir + "Log";
    // An installed module (IsInstalledDir) never writes into its installation.
    if (!dir.empty() && !IsInstalledDir(dir) &&
        (IsDirectory(besideModule) ? IsWritableDir(besideModule) : IsWritableDir(dir)))
        return besideModule;

    std::string state;
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        state = TrimTrailingSlashes(xdg);
    } else {
        const char* home = std::getenv("HOME");
        state = std::string(home != nullptr && home[0] != '\0' ? home : "/tmp") + "/.local/state";
    }
    return state + "/cronal/Log";
}

TLogFile& Logger() {
    // Created on first use (safe against concurrent first use), destroyed at unload or exit,
    // which closes the file.
    static TLogFile logger(ResolveLogDir(ModuleDir()), [] {
        std::lock_guard<std::mutex> guard(g_nameLock);
        if (!g_moduleName.empty()) return g_moduleName;
        std::string name = ModuleName();
        return name.empty() ? std::string("CronalDrv") : name;
    }());
    return logger;
}

void SetLoggerModuleName(const std::string& name) {
    {
        std::lock_guard<std::mutex> guard(g_nameLock);
        g_moduleName = name;
    }
    Logger().SetModuleName(name);
}

}  // namespace cronal
