// The traffic trace of the LPT I2C cable: the write address and the frame as sent, every byte of
// the answer on its own line, and the read address not at all. The process-wide log writes into a
// fresh temporary folder (CRONAL_LOG_DIR), so this runs in a process of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/LogFile.h"
#include "common/StrUtils.h"
#include "tests/support/SimulatedPort.h"

namespace cronal::test {
namespace {

class LptI2CLog : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/cronal-i2c-log-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        logDir_ = pattern;
        ::setenv("CRONAL_LOG_DIR", logDir_.c_str(), 1);
        Logger().SetEnabled(true);
    }
    static void TearDownTestSuite() {
        Logger().SetEnabled(false);
        std::filesystem::remove_all(logDir_);
    }

    // The traffic lines ("-> ..." and "<- ...") of the log.
    static std::vector<std::string> Traffic() {
        std::ifstream file(Logger().DailyFileName(), std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const size_t at = line.find("[DEBUG] ");
            if (at == std::string::npos) continue;
            const std::string text = line.substr(at + 8);
            if (text.rfind("-> ", 0) == 0 || text.rfind("<- ", 0) == 0) lines.push_back(text);
        }
        return lines;
    }

    static inline std::string logDir_;
};

TEST_F(LptI2CLog, TraceShowsWhatTheDeviceGotAndEachByteItGave) {
    TI2CRig rig;
    rig.Device->ReadStatus1();
    std::vector<std::string> expected = {"-> 04", "-> " + StrToHex(rig.Device->TxData())};
    for (char byte : rig.Device->RxData()) expected.push_back("<- " + StrToHex(ByteString(1, byte)));
    EXPECT_EQ(Traffic(), expected);
}

}  // namespace
}  // namespace cronal::test
