// The command operations over the RS-232 cable against eklz-emu on a pseudo-terminal: a whole
// fiscal life from activation through two days of documents of every type to the closing and
// the new initialisation of the archive, with everything read back in between.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/StrUtils.h"
#include "driver/connections/Connections.h"
#include "driver/protocol/CrDevice.h"
#include "driver/protocol/DriverError.h"
#include "tests/support/Emulator.h"

namespace cronal::test {
namespace {

// Reads on until the device says there is nothing more (error 8); gives the lines read.
std::vector<ByteString> ReadToEnd(TCrDevice& device) {
    std::vector<ByteString> lines;
    for (;;) {
        ByteString line;
        try {
            device.ReadTextLine(line);
        } catch (const EDriverError& e) {
            EXPECT_EQ(e.Code, 8) << e.what();
            return lines;
        }
        lines.push_back(line);
        if (lines.size() > 10000) {
            ADD_FAILURE() << "the read-out does not end";
            return lines;
        }
    }
}

// The BCD 6 money field at `offset` of raw fragment data, in kopecks.
int64_t Kopecks(const ByteString& data, size_t offset) { return BCDToInt(data, offset, 6); }

class CommandsE2E : public ::testing::Test {
protected:
    CommandsE2E() : emulator_(EKLZ_EMU_PATH, {"--pty", "--init-time", "0"}, "") {
        device_ = std::make_unique<TCrDevice>(CreateConnections());
        device_->SetPortName(emulator_.Where());
        device_->SetBaudRate(9600);
    }
    ~CommandsE2E() override { device_.reset(); }  // closes the port before the emulator stops

    TCrDevice& D() { return *device_; }

    // Closes the open document and checks that its КПК number is the next one.
    void CloseDocument(const std::string& date, int32_t& mac) {
        TCrMac m = D().CloseDocument(date, 1);
        EXPECT_EQ(m.MacNumber, mac + 1);
        mac = m.MacNumber;
    }

    TEmulator emulator_;
    std::unique_ptr<TCrDevice> device_;
};

TEST_F(CommandsE2E, FiscalLifeFromActivationToArchiveInitialisation) {
    // Identity.
    std::string text;
    D().ReadVersion(text);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(D().ReadSerial().size(), 10u);
    std::string serialTxt;
    D().ReadSerialTxt(serialTxt);
    EXPECT_EQ(serialTxt, D().ReadSerial());
    EXPECT_NE(D().ReadCPSerial(), "0");
    EXPECT_FALSE(D().ReadStatus1().IsActivated);

    // Activation: КПК 1, the archive opens.
    TCrActivation a;
    a.Date = "150100240900";
    a.EcrSerial = 123456;
    a.EcrTaxID = 7701234567;
    a.EcrRegID = 42;
    a.DayNumber = 0;
    a.TextLength = 12;
    a.EcrName = "ККМ Тест";
    TCrMac activation = D().ActivateBin(a);
    int32_t mac = activation.MacNumber;
    EXPECT_GE(mac, 1);
    TCrStatus1 s1 = D().ReadStatus1();
    EXPECT_TRUE(s1.IsActivated);
    EXPECT_TRUE(s1.IsArcOpened);
    EXPECT_EQ(s1.MacNumber, mac);
    EXPECT_EQ(s1.DocDate, "150100240900");
    EXPECT_EQ(AddLeadingZeros(s1.DeviceSerial, 10), D().ReadSerial());

    // Day 1: one document of each type, each with a storno; the sale also with discount,
    // markup and free text. Amounts like 1.15 must reach the device as exact kopecks.
    D().Sale(1, 2, 10.50);
    D().Sale(2, 1, 1.15);
    D().StornoSale(1, 1, 5.25);
    D().Discount(0.10);
    D().Charge(0.50);
    D().WriteText(1, 1, "Спасибо за покупку");
    s1 = D().ReadStatus1();
    EXPECT_TRUE(s1.IsDocOpened);
    EXPECT_EQ(s1.DocType, 0);
    EXPECT_DOUBLE_EQ(s1.DocTotal, 6.80);  // 5.25 + 1.15 - 0.10 + 0.50
    CloseDocument("150100241000", mac);

    D().Buy(2, 1, 100);
    D().StornoBuy(2, 0.5, 20);
    CloseDocument("150100241005", mac);

    D().RetSale(1, 1, 3.33);
    D().RetSale(4, 1, 1.00);
    D().StornoRetSale(4, 1, 1.00);
    CloseDocument("150100241010", mac);

    D().RetBuy(3, 0.5, 7.77);
    D().StornoOperation(0x13, 3, 0.25, 0.77);
    std::string closing;
    D().CloseDocumentTxt("150100241015", 1, closing);
    EXPECT_FALSE(closing.empty());
    ++mac;

    TCrStatus2 s2 = D().ReadStatus2();
    const int32_t day1 = s2.DayNumber;
    EXPECT_DOUBLE_EQ(s2.SaleTotal, 6.80);
    EXPECT_DOUBLE_EQ(s2.BuyTotal, 80.00);
    EXPECT_DOUBLE_EQ(s2.RetSaleTotal, 3.33);
    EXPECT_DOUBLE_EQ(s2.RetBuyTotal, 7.00);
    s1 = D().ReadStatus1();
    EXPECT_EQ(s1.MacNumber, mac);
    EXPECT_TRUE(s1.IsDayOpened);
    EXPECT_FALSE(s1.IsDocOpened);

    // A cancelled document leaves no trace.
    D().Sale(5, 1, 99);
    D().CancelDocument();
    EXPECT_FALSE(D().ReadStatus1().IsDocOpened);

    D().CloseDay("150100242000", 1);
    s1 = D().ReadStatus1();
    EXPECT_FALSE(s1.IsDayOpened);
    EXPECT_GT(s1.MacNumber, mac);
    mac = s1.MacNumber;
    s2 = D().ReadStatus2();
    EXPECT_EQ(s2.DayNumber, day1 + 1);
    EXPECT_DOUBLE_EQ(s2.SaleTotal, 0);

    // Day 2: one sale through RegOperation.
    D().RegOperation(0x10, 7, 1.005, 0.29);
    CloseDocument("160100240930", mac);
    EXPECT_DOUBLE_EQ(D().ReadStatus2().SaleTotal, 0.29);
    D().CloseDay("160100242000", 1);
    const int32_t day2 = day1 + 1;

    // The activation record, binary and as text.
    TCrText fragment = D().ReadActivation();
    std::vector<ByteString> lines = ReadToEnd(D());
    EXPECT_FALSE(fragment.Text.empty() && lines.empty());
    D().ReadActivationTxt(text);
    EXPECT_FALSE(text.empty());
    ReadToEnd(D());

    // The day result of day 1 carries the totals registered that day.
    fragment = D().ReadDayResult(0, day1);
    lines = ReadToEnd(D());
    lines.insert(lines.begin(), ByteString(1, static_cast<char>(fragment.Code)) + fragment.Text);
    bool totalsSeen = false;
    for (const ByteString& line : lines) {
        if (line.size() >= 25 && line[0] == 9) {
            EXPECT_EQ(Kopecks(line, 1), 680);
            EXPECT_EQ(Kopecks(line, 7), 8000);
            EXPECT_EQ(Kopecks(line, 13), 333);
            EXPECT_EQ(Kopecks(line, 19), 700);
            totalsSeen = true;
        }
    }
    EXPECT_TRUE(totalsSeen);
    D().ReadDayResultTxt(0, day2, text);
    EXPECT_FALSE(text.empty());
    ReadToEnd(D());

    // Reports over both days, by numbers and by dates.
    D().ReadFullDayReport(day1, day2);
    ReadToEnd(D());
    D().ReadShortDateReportTxt("15010024", "16010024", text);
    EXPECT_FALSE(text.empty());
    ReadToEnd(D());
    D().ReadFullDayDepartmentReport(day1, day2, 1);
    ReadToEnd(D());

    // The control tape of day 1 line by line, and the first sale document.
    fragment = D().ReadJournal(day1);
    lines = ReadToEnd(D());
    EXPECT_GE(lines.size(), 4u);  // at least the four documents
    D().ReadJournalTxt(day1, text);
    EXPECT_FALSE(text.empty());
    ReadToEnd(D());
    fragment = D().ReadDocument(activation.MacNumber + 1);
    ReadToEnd(D());
    D().ReadDocumentTxt(activation.MacNumber + 1, text);
    EXPECT_FALSE(text.empty());
    ReadToEnd(D());

    // A document that does not exist.
    try {
        D().ReadDocument(99999999);
        ADD_FAILURE() << "document 99999999 found";
    } catch (const EDriverError& e) {
        EXPECT_EQ(e.Code, 8);
    }

    // Dump pages: page 0 holds the activation record, the last page is there too.
    ByteString page;
    D().ReadDump(0, page);
    ASSERT_EQ(page.size(), 512u);
    EXPECT_NE(page.substr(256), ByteString(256, '\xFF'));
    D().ReadDump(65535, page);
    EXPECT_EQ(page.size(), 512u);

    D().TestArchive(0);

    // The archive is closed, then initialised: the device is new again.
    D().CloseArchive();
    EXPECT_FALSE(D().ReadStatus1().IsArcOpened);
    D().InitArchive();
    s1 = D().ReadStatus1();
    EXPECT_FALSE(s1.IsActivated);
    EXPECT_FALSE(s1.IsArcOpened);
    EXPECT_EQ(s1.MacNumber, 0);
}

}  // namespace
}  // namespace cronal::test
