// The daily log file: line format, escaping, the day's file, switching off and on, appending from
// several writers, and where the process-wide log puts its folder.
#include "common/LogFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>

#include "tests/support/TempDir.h"

namespace cronal {
namespace {

using namespace std::string_literals;
using cronal::test::ReadFile;
using cronal::test::SplitLines;
using cronal::test::TempDir;
using cronal::test::WriteFile;
namespace fs = std::filesystem;

// A local wall-clock moment.
std::chrono::system_clock::time_point LocalTime(int y, int mo, int d, int h, int mi, int s, int ms) {
    // Fills a broken-down local time and lets mktime read it as local wall-clock time. Setting
    // tm_isdst to -1 lets mktime decide whether daylight saving applies. The milliseconds are
    // added after the conversion because time_t holds whole seconds.
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms);
}

std::string ThreadTag() {
    char buf[32];
    // Zero-pads the kernel thread id to eight digits, the form the log writes, e.g. id 1234 gives
    // "[00001234]".
    std::snprintf(buf, sizeof buf, "[%.8d]", static_cast<int>(::gettid()));
    return buf;
}

class LogFileTest : public ::testing::Test {
protected:
    // tmp_ is declared before logDir_ and log_, so it is built first and its path is ready here;
    // keep that member order. The fixed clock makes every day-file name and line head predictable.
    LogFileTest() : logDir_(tmp_.Path() + "/Log"), log_(logDir_, "CronalDrv") {
        SetTime(LocalTime(2010, 3, 15, 14, 5, 9, 42));
    }

    void SetTime(std::chrono::system_clock::time_point tp) {
        now_ = tp;
        // The lambda reads now_ on each call, so the log sees whichever moment the test set last.
        log_.SetClock([this] { return now_; });
    }

    // The day's file is the folder, then module name, underscore, date as YYYY.MM.DD, then ".log".
    std::string DayFile(const std::string& date) const { return logDir_ + "/CronalDrv_" + date + ".log"; }
    std::vector<std::string> DayLines(const std::string& date) const { return SplitLines(ReadFile(DayFile(date))); }

    TempDir tmp_;
    std::string logDir_;
    TLogFile log_;
    std::chrono::system_clock::time_point now_;
};

TEST_F(LogFileTest, LineFormat) {
    log_.SetEnabled(true);
    log_.Debug("-> 02 01 20 21");
    EXPECT_EQ(log_.DailyFileName(), DayFile("2010.03.15"));
    // A line is the bracketed local time with milliseconds (42 ms shows as ".042"), the thread
    // tag, the level and the text, ended by CR LF.
    EXPECT_EQ(ReadFile(DayFile("2010.03.15")),
              "[15.03.2010 14:05:09.042 ] " + ThreadTag() + " [DEBUG] -> 02 01 20 21\r\n");
}

TEST_F(LogFileTest, LevelsAndEscaping) {
    struct Case {
        // A pointer to a member function, so one loop drives every level. WriteLine still gets the
        // time and thread head but no level tag.
        void (TLogFile::*write)(const std::string&);
        std::string text, want;
    } cases[] = {
        {&TLogFile::Trace, "TCronalDrv.Sale", "[TRACE] TCronalDrv.Sale"},
        {&TLogFile::Error, "boom", "[ERROR] boom"},
        {&TLogFile::Debug, "a\r\nb", "[DEBUG] a'#$0D''#$0A'b"},
        {&TLogFile::Debug, "\x00\t\x1F "s, "[DEBUG] '#$00''#$09''#$1F' "},
        {&TLogFile::Debug, "Ошибка ЭКЛЗ №5 \x7F\xFF"s, "[DEBUG] Ошибка ЭКЛЗ №5 \x7F\xFF"s},
        {&TLogFile::Debug, "", "[DEBUG] "},
        {&TLogFile::WriteLine, "plain", "plain"},
    };
    // Control bytes become '#$XX' pieces, so an embedded CR LF cannot split a log line. Bytes 0x7F
    // and above and the space pass through unchanged.
    log_.SetEnabled(true);
    for (const auto& c : cases) (log_.*c.write)(c.text);
    auto lines = DayLines("2010.03.15");
    // This is an assert, not an expect, so the loop below never indexes cases[] out of range.
    ASSERT_EQ(lines.size(), std::size(cases));
    const std::string head = "[15.03.2010 14:05:09.042 ] " + ThreadTag() + " ";
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], head + cases[i].want) << i;
}

TEST_F(LogFileTest, WriteAddsNothing) {
    log_.SetEnabled(true);
    log_.Write("raw");
    log_.Write("\r\n");
    // Write adds neither a head nor a line break, so the file is exactly the two pieces joined.
    EXPECT_EQ(ReadFile(DayFile("2010.03.15")), "raw\r\n");
}

TEST_F(LogFileTest, OffMeansNoFolderAndNoFile) {
    // Logging starts switched off: a hundred lines create neither the folder nor a file.
    for (int i = 0; i < 100; ++i) log_.Debug("line");
    EXPECT_FALSE(fs::exists(logDir_));
    log_.SetEnabled(false);  // same value: nothing happens
    log_.Write("x");
    EXPECT_FALSE(fs::exists(logDir_));

    log_.SetEnabled(true);
    log_.Debug("one");
    log_.SetEnabled(false);
    log_.Debug("two");
    // Only "one" is kept, because switching off stops "two" from being written.
    auto lines = DayLines("2010.03.15");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("one"), std::string::npos);
}

TEST_F(LogFileTest, DayChangeMovesToTheNextFile) {
    log_.SetEnabled(true);
    // The date of each line's own time picks its file. 23:59:59.999 still belongs to day 15, and
    // midnight starts day 16.
    SetTime(LocalTime(2010, 3, 15, 23, 59, 59, 999));
    log_.Debug("before midnight");
    SetTime(LocalTime(2010, 3, 16, 0, 0, 0, 0));
    log_.Debug("after midnight");
    SetTime(LocalTime(2011, 1, 2, 8, 0, 0, 0));
    log_.Debug("next year");

    auto day1 = DayLines("2010.03.15"), day2 = DayLines("2010.03.16"), day3 = DayLines("2011.01.02");
    ASSERT_EQ(day1.size(), 1u);
    ASSERT_EQ(day2.size(), 1u);
    ASSERT_EQ(day3.size(), 1u);
    EXPECT_EQ(day1[0], "[15.03.2010 23:59:59.999 ] " + ThreadTag() + " [DEBUG] before midnight");
    EXPECT_EQ(day2[0], "[16.03.2010 00:00:00.000 ] " + ThreadTag() + " [DEBUG] after midnight");
    EXPECT_EQ(day3[0], "[02.01.2011 08:00:00.000 ] " + ThreadTag() + " [DEBUG] next year");
}

TEST_F(LogFileTest, SwitchingOffAndOnAppendsNeverTruncates) {
    // The file already holds a line. Reopening after switching off and on must add after it.
    fs::create_directory(logDir_);
    WriteFile(DayFile("2010.03.15"), "earlier line\r\n");
    log_.SetEnabled(true);
    log_.Debug("first");
    log_.SetEnabled(false);
    log_.SetEnabled(true);
    log_.Debug("second");
    auto lines = DayLines("2010.03.15");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "earlier line");
    EXPECT_NE(lines[1].find("[DEBUG] first"), std::string::npos);
    EXPECT_NE(lines[2].find("[DEBUG] second"), std::string::npos);
}

// Two log objects on one folder stand for two processes loading the driver from the same place:
// both keep every line, in the order written.
TEST_F(LogFileTest, TwoWritersOnOneFolderBothKeepTheirLines) {
    // Same folder and module name as log_, so both objects append to one day file.
    TLogFile other(logDir_, "CronalDrv");
    other.SetClock([this] { return now_; });
    log_.SetEnabled(true);
    other.SetEnabled(true);
    log_.Debug("a1");
    other.Debug("b1");
    log_.Debug("a2 longer than the others");
    other.Debug("b2");
    auto lines = DayLines("2010.03.15");
    ASSERT_EQ(lines.size(), 4u);
    const char* want[] = {"a1", "b1", "a2 longer than the others", "b2"};
    // 8 is the length of "[DEBUG] ", so substr yields the bare text.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(lines[i].substr(lines[i].find("[DEBUG] ") + 8), want[i]);
}

TEST_F(LogFileTest, TwoProcessesWritingAtOnceKeepWholeLines) {
    log_.SetEnabled(true);
    log_.Debug("parent start");
    constexpr int kLines = 300;
    // After fork the child has its own copy of everything, including log_. It writes through a
    // fresh TLogFile, as a separate process would.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TLogFile childLog(logDir_, "CronalDrv");
        childLog.SetClock([this] { return now_; });
        childLog.SetEnabled(true);
        for (int i = 0; i < kLines; ++i) childLog.Debug("child " + std::to_string(i) + std::string(50, 'c'));
        // _exit ends the child at once. It runs no destructors of the copied fixture and never
        // returns into the test framework.
        _exit(0);
    }
    for (int i = 0; i < kLines; ++i) log_.Debug("parent " + std::to_string(i) + std::string(50, 'p'));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    auto lines = DayLines("2010.03.15");
    // One start line plus 300 from each process, 601 in all, so no line was lost or merged.
    ASSERT_EQ(lines.size(), 1u + 2 * kLines);
    // Every line must match whole. Two writes spliced together would break the shape.
    std::regex shape(R"(\[15\.03\.2010 14:05:09\.042 \] \[\d{8}\] \[DEBUG\] (parent start|(parent \d+p{50})|(child \d+c{50})))");
    int parent = 0, child_ = 0;
    for (const auto& line : lines) {
        ASSERT_TRUE(std::regex_match(line, shape)) << line;
        // "parent start" is left out. The counters check that the n-th line from each writer
        // carries number n, so each process's lines keep their order.
        if (line.find("] [DEBUG] parent ") != std::string::npos && line.find("start") == std::string::npos) {
            EXPECT_NE(line.find("parent " + std::to_string(parent++)), std::string::npos) << line;
        } else if (line.find("] [DEBUG] child ") != std::string::npos) {
            EXPECT_NE(line.find("child " + std::to_string(child_++)), std::string::npos) << line;
        }
    }
    EXPECT_EQ(parent, kLines);
    EXPECT_EQ(child_, kLines);
}

TEST_F(LogFileTest, ThreadsNeverInterleaveLines) {
    log_.SetEnabled(true);
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t] {
            // Thread t fills its line with letter 'a' + t, so threads 0 to 3 use a to d.
            for (int i = 0; i < kLines; ++i) log_.Debug("thread " + std::to_string(t) + " " + std::string(100, 'a' + t));
        });
    for (auto& th : threads) th.join();
    auto lines = DayLines("2010.03.15");
    ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
    std::regex shape(R"(\[15\.03\.2010 14:05:09\.042 \] \[\d{8}\] \[DEBUG\] thread (\d) ([a-d]{100}))");
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        // The filler must match the thread's own digit, so a line mixing two threads' text fails
        // here even if it fits the shape.
        EXPECT_EQ(m[2].str(), std::string(100, 'a' + std::stoi(m[1].str())));
    }
}

TEST_F(LogFileTest, MissingFolderIsCreatedAndUnwritableFolderLosesLinesQuietly) {
    // The trailing slash is dropped from LogDir. The missing chain of folders is created on the
    // first write.
    TLogFile deep(tmp_.Path() + "/state/cronal/Log/", "CronalTst");
    deep.SetClock([this] { return now_; });
    deep.SetEnabled(true);
    EXPECT_EQ(deep.LogDir(), tmp_.Path() + "/state/cronal/Log");
    deep.Error("kept");
    EXPECT_EQ(SplitLines(ReadFile(tmp_.Path() + "/state/cronal/Log/CronalTst_2010.03.15.log")).size(), 1u);

    // A file where the folder should be: nothing can be opened, and nothing is raised.
    WriteFile(tmp_.Path() + "/blocked", "");
    // This path runs through a regular file, so the folder can never be made. Writes are lost
    // without an exception.
    TLogFile blocked(tmp_.Path() + "/blocked/Log", "CronalDrv");
    blocked.SetEnabled(true);
    EXPECT_NO_THROW(blocked.Debug("lost"));
    EXPECT_NO_THROW(blocked.Debug("lost again"));
}

TEST_F(LogFileTest, ModuleNameChangeMovesToItsFile) {
    log_.SetEnabled(true);
    log_.Debug("drv");
    // After the name change, lines go to the CronalTst file. The CronalDrv file keeps only "drv".
    log_.SetModuleName("CronalTst");
    log_.Debug("tst");
    EXPECT_EQ(DayLines("2010.03.15").size(), 1u);
    EXPECT_EQ(SplitLines(ReadFile(logDir_ + "/CronalTst_2010.03.15.log")).size(), 1u);
}

// Environment variables set for one test and restored afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string, because the pointer from getenv may not survive
        // the setenv below.
        if (const char* old = std::getenv(name)) old_ = old, hadOld_ = true;
        // A null value means the variable is unset for the test's scope.
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    // Puts back the earlier value, or removes the variable if there was none.
    ~ScopedEnv() {
        if (hadOld_) setenv(name_.c_str(), old_.c_str(), 1);
        else unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    bool hadOld_ = false;
};

TEST(LogDirTest, ResolveLogDir) {
    TempDir tmp;
    {
        ScopedEnv dir("CRONAL_LOG_DIR", "/some/where/");
        // The override wins over the module folder and loses its trailing slash.
        EXPECT_EQ(ResolveLogDir(tmp.Path() + "/"), "/some/where");
    }
    // The rest of the test runs with the override unset. The destructor restores it when the test
    // ends.
    ScopedEnv noOverride("CRONAL_LOG_DIR", nullptr);
    // Without the override the result is the module folder plus "/Log", with or without a trailing
    // slash on the input.
    EXPECT_EQ(ResolveLogDir(tmp.Path() + "/"), tmp.Path() + "/Log");
    EXPECT_EQ(ResolveLogDir(tmp.Path()), tmp.Path() + "/Log");
    EXPECT_FALSE(fs::exists(tmp.Path() + "/Log"));  // resolving creates nothing
    {
        ScopedEnv xdg("XDG_STATE_HOME", "/xdg/state");
        // For a module folder that does not exist, the folder comes from XDG_STATE_HOME plus
        // "/cronal/Log". When that is unset, it comes from HOME plus "/.local/state/cronal/Log".
        EXPECT_EQ(ResolveLogDir("/no/such/module/dir/"), "/xdg/state/cronal/Log");
    }
    {
        ScopedEnv xdg("XDG_STATE_HOME", nullptr);
        ScopedEnv home("HOME", "/home/tester");
        EXPECT_EQ(ResolveLogDir("/no/such/module/dir/"), "/home/tester/.local/state/cronal/Log");
    }
}

}  // namespace
}  // namespace cronal
