// The device check through the real driver library against the emulator: an activated device, one
// that is not activated, and no device at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "testprog/AppInfo.h"
#include "testprog/CrDevice.h"
#include "testprog/HealthReport.h"
#include "tests/support/Emulator.h"
#include "tests/support/Process.h"

using namespace cronal::tst;
using cronal::test::TEmulator;

namespace {

class DeviceCheckTest : public ::testing::Test {
protected:
    // The variables are set with overwrite before any client is made. Each test then gets its own
    // settings file and log directory under settingsDir_, and the library path given by
    // CRONALDRV_LIB.
    void SetUp() override {
        setenv("CRONALDRV_PATH", CRONALDRV_LIB, 1);
        setenv("CRONAL_SETTINGS", (settingsDir_.Path() + "/Settings.xml").c_str(), 1);
        setenv("CRONAL_LOG_DIR", settingsDir_.Path().c_str(), 1);
    }
    // A client on the given port; the other settings are the driver's defaults.
    std::shared_ptr<TCrDevice> Client(const std::string& port) {
        auto client = std::make_shared<TCrDevice>();
        client->SetPortName(port);
        return client;
    }
    // Collects paragraph texts from index first onward. With first set to an earlier size, it
    // yields only the paragraphs added after that point.
    static std::vector<std::string> Texts(const TReportDocument& doc, size_t first = 0) {
        std::vector<std::string> texts;
        for (size_t i = first; i < doc.Paragraphs().size(); ++i) texts.push_back(doc.Paragraphs()[i].Text());
        return texts;
    }
    // Renders the report into a fresh document, so the checks compare the exact printed lines.
    static std::vector<std::string> ReportTexts(const TKorHealthReport& report) {
        TReportDocument doc;
        BuildHealthReport(report, doc);
        return Texts(doc);
    }
    // Whole-line equality, not a substring search, so the spacing and padding in an expected line
    // matter.
    static bool Has(const std::vector<std::string>& lines, const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    cronal::test::TempDir settingsDir_;
};

}  // namespace

// The preset emulator is activated with serial 12345. The passive read must sign nothing, while
// the active test must add exactly one signature.
TEST_F(DeviceCheckTest, ActivatedDeviceGivesTheFullReport) {
    TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp, {"--preset", "--serial", "12345", "--init-time", "0"});
    auto client = Client(emu.Where());
    // Read before any check, so it can be compared with the counter after the passive and the
    // active reads.
    int32_t macBefore = client->LastMacNumber();

    TKorHealthReport report;
    ReadHealthReport(*client, false, report);
    EXPECT_EQ(report.Summary, "Ошибок не обнаружено.");
    EXPECT_EQ(report.ErrorCount, 0);
    EXPECT_EQ(report.Messages, "");
    ASSERT_TRUE(report.Status1.Valid);
    EXPECT_TRUE(report.Status2.Valid);
    EXPECT_TRUE(report.Version.Valid);
    EXPECT_EQ(report.Version.Value, "EK10.03.21");
    EXPECT_EQ(report.Activation.Activation.EcrSerial, 123456);
    EXPECT_EQ(report.Activation.MacNumber, 1);
    EXPECT_EQ(client->LastMacNumber(), macBefore) << "no document without the active test";

    std::vector<std::string> lines = ReportTexts(report);
    EXPECT_EQ(lines[1], "Ошибок не обнаружено.");
    // The emulator's serial 12345 is printed padded to ten digits.
    EXPECT_TRUE(Has(lines, "Номер ЭКЛЗ  : 0000012345"));
    EXPECT_TRUE(Has(lines, "Версия ЭКЛЗ : EK10.03.21"));
    EXPECT_TRUE(Has(lines, "ЭКЛЗ активизирована."));
    EXPECT_TRUE(Has(lines, "Архив ЭКЛЗ открыт."));
    EXPECT_TRUE(Has(lines, "Дата начала эксплуатации   :  01.03.2010 09:00"));
    EXPECT_TRUE(Has(lines, "Тип ККМ                    :  ККМ ЭМУЛЯТОР"));
    // The printed last signature number equals the one read before the check, showing the passive
    // read signed nothing.
    EXPECT_TRUE(Has(lines, "Номер последней подписи    :  " + std::to_string(macBefore)));

    TReportDocument doc;
    BuildHealthReport(report, doc);
    // The device part's paragraph count marks where the connection lines begin. Exactly five are
    // appended: the second names the program version and the fourth contains the emulator's
    // address.
    size_t deviceLines = doc.Paragraphs().size();
    AddConnectionReport(*client, MainCaption(), doc);
    std::vector<std::string> tail = Texts(doc, deviceLines);
    ASSERT_EQ(tail.size(), 5u);
    EXPECT_EQ(tail[1], "Версия тестового ПО        :  " + MainCaption());
    EXPECT_NE(tail[3].find(emu.Where()), std::string::npos) << tail[3];

    // The active test leaves one more signed document.
    TKorHealthReport active;
    // With the active flag set, the check makes the device sign one more document, so the
    // signature counter moves by exactly one.
    ReadHealthReport(*client, true, active);
    EXPECT_EQ(active.ErrorCount, 0) << active.Messages;
    EXPECT_EQ(client->LastMacNumber(), macBefore + 1);
}

// Without --preset the emulator starts not activated. Even with the active test requested, the
// activation record stays unread, nothing is signed, and the report has no archive or
// last-signature lines.
TEST_F(DeviceCheckTest, DeviceThatIsNotActivatedSkipsActivationAndActiveTest) {
    TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp, {"--init-time", "0"});
    auto client = Client(emu.Where());
    int32_t macBefore = client->LastMacNumber();

    TKorHealthReport report;
    ReadHealthReport(*client, true, report);
    ASSERT_TRUE(report.Status1.Valid) << report.Messages;
    EXPECT_FALSE(report.Status1.IsActivated);
    // An empty name shows the activation record kept its default.
    EXPECT_EQ(report.Activation.Activation.EcrName, "") << "activation not read";
    EXPECT_EQ(client->LastMacNumber(), macBefore) << "no active test";

    std::vector<std::string> lines = ReportTexts(report);
    EXPECT_TRUE(Has(lines, "ЭКЛЗ не активизирована."));
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("Архив ЭКЛЗ"), std::string::npos) << line;
        EXPECT_EQ(line.find("Номер последней подписи"), std::string::npos) << line;
    }
}

TEST_F(DeviceCheckTest, NoDeviceGivesOneMessageAndNoDeviceData) {
    std::string port;
    {
        // The emulator runs only to obtain a free port and is stopped at the end of this block, so
        // the client then connects to an address nobody serves.
        TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp);  // a port that was free a moment ago and has nobody listening now
        port = emu.Where();
    }
    auto client = Client(port);
    TKorHealthReport report;
    ReadHealthReport(*client, true, report);
    EXPECT_EQ(report.Summary, "Обнаружены ошибки!");
    EXPECT_EQ(report.ErrorCount, 1);
    EXPECT_FALSE(report.Version.Valid);
    EXPECT_FALSE(report.Status1.Valid);
    EXPECT_FALSE(report.Status2.Valid);
    ASSERT_GE(report.Messages.size(), 2u);
    // The first "\r\n" sits at the very end, so Messages holds exactly one CRLF-terminated entry:
    // a missing device yields one error, not one per read.
    EXPECT_EQ(report.Messages.find("\r\n"), report.Messages.size() - 2) << "one entry: " << report.Messages;

    std::vector<std::string> lines = ReportTexts(report);
    // With no device data the report has only these four lines.
    EXPECT_EQ(lines.size(), 4u);  // empty line, summary, the message, empty line
}
