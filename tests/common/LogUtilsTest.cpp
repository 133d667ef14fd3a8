// Hex traces through the process-wide log: 20 bytes per line, "-> " and "<- " prefixes.
#include "common/LogUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/LogFile.h"
#include "tests/support/TempDir.h"

namespace cronal {
namespace {

using cronal::test::ReadFile;
using cronal::test::SplitLines;
using cronal::test::TempDir;

// The process-wide log is created once; point it at a folder of its own before first use.
class LogUtilsTest : public ::testing::Test {
protected:
    // Runs once before any test in the suite. The variable must be set before the first call to
    // Logger(), and the assert confirms the log took it.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        setenv("CRONAL_LOG_DIR", (dir_->Path() + "/Log").c_str(), 1);
        ASSERT_EQ(Logger().LogDir(), dir_->Path() + "/Log");
    }
    static void TearDownTestSuite() {
        // Switches the log off before its folder is deleted.
        Logger().SetEnabled(false);
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        std::filesystem::remove_all(dir_->Path() + "/Log");
        // Off then on, so the next line opens the day's file anew in the emptied folder.
        Logger().SetEnabled(false);
        Logger().SetEnabled(true);
    }
    void TearDown() override { Logger().SetEnabled(false); }

    // The payload after the level prefix of each line of today's file.
    static std::vector<std::string> Payloads() {
        std::vector<std::string> out;
        for (const auto& line : SplitLines(ReadFile(Logger().DailyFileName()))) {
            size_t at = line.find("[DEBUG] ");
            // A line without a level tag is kept with a marker rather than dropped, so the
            // mismatch shows in the failure.
            out.push_back(at == std::string::npos ? "<no level> " + line : line.substr(at + 8));
        }
        return out;
    }

    static ByteString Bytes(size_t n) {
        ByteString s;
        // Byte i holds the value i. The largest call, 200 bytes, stays within one byte's range.
        for (size_t i = 0; i < n; ++i) s += static_cast<char>(i);
        return s;
    }

    static TempDir* dir_;
};

TempDir* LogUtilsTest::dir_ = nullptr;

TEST_F(LogUtilsTest, SentBytesInLinesOfTwenty) {
    // 41 bytes make 20 + 20 + 1, so three lines, and the last holds byte 0x28 (40).
    LogSentBytes(Bytes(41));
    auto lines = Payloads();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "-> 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13");
    EXPECT_EQ(lines[1], "-> 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 21 22 23 24 25 26 27");
    EXPECT_EQ(lines[2], "-> 28");
}

TEST_F(LogUtilsTest, LineCountsAtTheEdges) {
    struct Case {
        size_t bytes, lines;
    } cases[] = {{1, 1}, {19, 1}, {20, 1}, {21, 2}, {40, 2}, {41, 3}, {200, 10}};
    // The line count is bytes divided by 20, rounded up: 21 gives 2 and 200 gives 10.
    for (const auto& c : cases) {
        // Each case starts from no file, so it counts only its own lines.
        std::filesystem::remove(Logger().DailyFileName());
        Logger().SetEnabled(false);
        Logger().SetEnabled(true);
        LogReceivedBytes(Bytes(c.bytes));
        auto lines = Payloads();
        EXPECT_EQ(lines.size(), c.lines) << c.bytes;
        for (const auto& l : lines) EXPECT_EQ(l.substr(0, 3), "<- ");
    }
}

TEST_F(LogUtilsTest, EmptyDataWritesNothing) {
    LogSentBytes("");
    LogReceivedBytes("");
    // Empty data writes not even an empty line, so the file is never created.
    EXPECT_FALSE(std::filesystem::exists(Logger().DailyFileName()));
}

TEST_F(LogUtilsTest, NothingWhenLoggingIsOff) {
    Logger().SetEnabled(false);
    LogSentBytes(Bytes(41));
    EXPECT_FALSE(std::filesystem::exists(dir_->Path() + "/Log"));
}

TEST_F(LogUtilsTest, CustomPrefixAndHighBytes) {
    // Bytes above 0x7F print as two uppercase hex digits, not sign-extended.
    LogBytes("## ", "\x02\xFF\x80");
    auto lines = Payloads();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "## 02 FF 80");
}

}  // namespace
}  // namespace cronal
