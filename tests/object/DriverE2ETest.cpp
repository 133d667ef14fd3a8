// The driver object against the emulator over TCP, as a host calls it: results and fields of
// successful commands, device errors, a cancel from a second thread during a dump page.
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "cronal/Cronal.h"
#include "tests/object/ObjectTestUtil.h"

namespace {

using namespace cronal;
using namespace cronal::test;

class E2EEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<TempDir>();
        ::mkdir((dir_->Path() + "/log").c_str(), 0755);
        ::setenv("CRONAL_LOG_DIR", (dir_->Path() + "/log").c_str(), 1);
        ::setenv("CRONAL_SETTINGS", (dir_->Path() + "/Settings.xml").c_str(), 1);
        ::setenv("CRONALDRV_PATH", CRONALDRV_LIBRARY, 1);
    }
    void TearDown() override { dir_.reset(); }
    static std::string Dir() { return dir_->Path(); }

private:
    static inline std::unique_ptr<TempDir> dir_;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new E2EEnvironment);

class DriverE2ETest : public ::testing::Test {
protected:
    // The driver on the emulator started with the given options.
    TRef<ICronal_1_0> Connect(const std::vector<std::string>& options) {
        std::vector<std::string> all = {"--tcp", "127.0.0.1:0"};
        all.insert(all.end(), options.begin(), options.end());
        emulator_ = std::make_unique<TEmulator>(EKLZ_EMU_PATH, all, E2EEnvironment::Dir() + "/emu.log");
        auto drv = CreateCronalDrv();
        drv->put_PortName(emulator_->Where());
        drv->put_LogEnabled(true);
        return drv;
    }

    std::unique_ptr<TEmulator> emulator_;
    LogWatch log_{E2EEnvironment::Dir() + "/log"};
};

TEST_F(DriverE2ETest, SuccessfulCommandsFillTheirProperties) {
    auto drv = Connect({"--preset"});
    ASSERT_EQ(drv->ReadStatus1(), 0) << drv->get_ResultDescription();
    EXPECT_EQ(drv->get_ResultDescription(), "Ошибок нет");
    EXPECT_TRUE(drv->get_IsActivated());
    EXPECT_TRUE(drv->get_IsArcOpened());
    EXPECT_EQ(drv->get_DeviceSerial(), "1234567");
    EXPECT_EQ(drv->get_MacNumber(), 10);
    EXPECT_EQ(drv->get_TxDataHex(), "02 02 07 01 04");
    EXPECT_EQ(drv->get_RxDataHex().substr(0, 6), "02 15 ");  // result code and 20 bytes

    ASSERT_EQ(drv->ReadStatus2(), 0);
    EXPECT_EQ(drv->get_DayNumber(), 4);
    ASSERT_EQ(drv->ReadSerial(), 0);
    EXPECT_EQ(drv->get_DeviceSerial(), "0001234567");
    ASSERT_EQ(drv->ReadVersion(), 0);
    EXPECT_EQ(drv->get_DeviceVersion(), "EK10.03.21");

    ASSERT_EQ(drv->ReadDump(0), 0);
    EXPECT_EQ(drv->get_DumpData().size(), 512u);
    EXPECT_EQ(drv->get_DumpDataHex().size(), 1024u);
    EXPECT_EQ(drv->get_StatisticsCommandsSucceeded(), 5);
    EXPECT_EQ(drv->get_StatisticsCommandsFailed(), 0);

    // A raw command: the answer data stay in Answer.
    ASSERT_EQ(drv->SendCommand("07 01"), 0);
    EXPECT_EQ(drv->get_Answer().size(), 20u);
    EXPECT_EQ(drv->get_AnswerHex().size(), 20u * 3 - 1);
}

TEST_F(DriverE2ETest, DeviceErrorsGiveTheDeviceCodeAndItsText) {
    auto drv = Connect({"--preset"});
    log_.Mark();
    EXPECT_EQ(drv->ReadTextLine(), 8);
    EXPECT_EQ(drv->get_ResultCode(), 8);
    EXPECT_EQ(drv->get_ResultDescription(), "Нет  запрошенных данных");
    EXPECT_TRUE(Contains(log_.Since(), "[ERROR] 8 Нет  запрошенных данных\r\n")) << log_.Since();

    // Bit 7 alone is a success, although the exchange counts as failed.
    ASSERT_EQ(drv->WriteErrorCode(0x80), 0);
    const int32_t failedBefore = drv->get_StatisticsCommandsFailed();
    EXPECT_EQ(drv->ReadStatus1(), 0);
    EXPECT_EQ(drv->get_ResultDescription(), "Ошибок нет");
    EXPECT_EQ(drv->get_StatisticsCommandsFailed(), failedBefore + 1);

    // An error with bit 7: the code whole, the fields untouched.
    ASSERT_EQ(drv->ReadStatus2(), 0);
    const int32_t day = drv->get_DayNumber();
    ASSERT_EQ(drv->WriteErrorCode(0x82), 0);
    EXPECT_EQ(drv->ReadStatus2(), 0x82);
    EXPECT_EQ(drv->get_ResultDescription(), "Некорректное состояние ЭКЛЗ, ЭКЛЗ близка к заполнению");
    EXPECT_EQ(drv->get_DayNumber(), day);

    // A document type that does not fit the open document.
    ASSERT_EQ(drv->Sale(1, 1, 10), 0);
    EXPECT_EQ(drv->Buy(1, 1, 10), 2);
    EXPECT_EQ(drv->get_ResultDescription(), "Некорректное состояние ЭКЛЗ");
    EXPECT_EQ(drv->CancelDocument(), 0);
}

TEST_F(DriverE2ETest, CancelFromASecondThreadEndsADumpPageWithMinus2) {
    // The dump page stops after ten bytes and the rest never comes; the byte time-out is long,
    // so only the cancel ends the read.
    auto drv = Connect({"--preset", "--fault", "stall:10"});
    drv->put_RetryCount(1);
    drv->put_ByteTimeout(20000);

    std::atomic<bool> done{false};
    std::thread canceller([&] {
        // CancelIO takes no lock; calls that land before the exchange starts are forgotten when
        // it starts, so keep calling until the read has ended.
        while (!done) {
            drv->CancelIO();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const int32_t code = drv->ReadDump(1);
    done = true;
    canceller.join();
    EXPECT_EQ(code, -2);
    EXPECT_EQ(drv->get_ResultCode(), -2);
    EXPECT_EQ(drv->get_ResultDescription(), "Операция отменена");

    EXPECT_EQ(drv->ConnectionReset(), 0);
    drv->put_ByteTimeout(1000);
    drv->put_RetryCount(3);
    EXPECT_EQ(drv->ReadStatus1(), 0) << drv->get_ResultDescription();
    EXPECT_TRUE(drv->get_IsActivated());
}

// Behind a failure without the device's answer a host must tell a command that never reached the
// device (safe to send again) from one the device took and ran while its answer was lost (sending
// it again registers it twice). What the device did is read from the emulator itself.
TEST_F(DriverE2ETest, CommandAcknowledgedTellsATakenCommandFromOneThatNeverArrived) {
    const std::string control = E2EEnvironment::Dir() + "/emu-ack.ctl";
    auto drv = Connect({"--preset", "--control", control});
    drv->put_RetryCount(3);
    const std::string date = "010100251200";  // 01.01.(20)25 12:00
    // The device's own state: whether a document is open, and its KPK counter.
    auto documentOpen = [&] {
        const std::string reply = EmulatorControl(control, "status");
        return (std::stoi(reply.substr(reply.find("flags=") + 6, 2), nullptr, 16) & 0x20) != 0;
    };
    auto kpk = [&] {
        const std::string reply = EmulatorControl(control, "status");
        return std::stoi(reply.substr(reply.find("kpk=") + 4));
    };
    ASSERT_FALSE(documentOpen());

    struct Case {
        const char* what;
        std::string fault;   // armed just before the command
        bool withDocument;   // a sale opens a document first
        std::function<int32_t()> call;
        int32_t code;
        bool acknowledged;
        bool documentOpen;   // on the device afterwards
        int kpkStep;         // documents the device signed
    };
    auto sale = [&] { return drv->Sale(1, 1, 10); };
    auto close = [&] { return drv->CloseDocument(date, 1); };
    const std::vector<Case> cases = {
        {"answered", "", false, sale, 0, true, true, 0},
        {"answer lost after the ACK", "drop:3", false, sale, -1, true, true, 0},
        {"refused before anything was sent", "", false, [&] { return drv->Sale(256, 1, 10); }, 106, false, false, 0},
        {"frame refused to the last attempt", "nak:100", false, sale, -1, false, false, 0},
        {"every answer damaged", "bad-crc:3", false, sale, -1, true, true, 0},
        {"answer later than every wait", "delay:6000", false, sale, -1, true, true, 0},
        {"closing answer lost", "drop:3", true, close, -1, true, false, 1},
        {"closing frame refused", "nak:100", true, close, -1, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.withDocument) {
            ASSERT_EQ(drv->Sale(1, 1, 10), 0) << drv->get_ResultDescription();
        }
        const int kpkBefore = kpk();
        if (!c.fault.empty()) {
            ASSERT_EQ(EmulatorControl(control, "fault " + c.fault).rfind("OK", 0), 0u);
        }
        EXPECT_EQ(c.call(), c.code) << drv->get_ResultDescription();
        EXPECT_EQ(drv->get_CommandAcknowledged(), c.acknowledged);
        EXPECT_EQ(documentOpen(), c.documentOpen);
        EXPECT_EQ(kpk(), kpkBefore + c.kpkStep);
        // The next command starts from a device without faults and without a document.
        EmulatorControl(control, "fault clear");
        EXPECT_EQ(drv->CancelDocument(), 0) << drv->get_ResultDescription();
        EXPECT_TRUE(drv->get_CommandAcknowledged());
    }

    // No device at all any more: the server is gone (a failure of the port), or the line is
    // silent (no link).
    ASSERT_EQ(drv->Sale(1, 1, 10), 0);
    emulator_->Stop();
    EXPECT_NE(drv->Sale(1, 1, 10), 0);
    EXPECT_FALSE(drv->get_CommandAcknowledged()) << drv->get_ResultDescription();
    SilentTcpPort silent;
    drv->put_PortName(silent.PortName());
    drv->put_RetryCount(1);
    drv->put_ByteTimeout(100);
    ASSERT_EQ(drv->CancelDocument(), -1);
    EXPECT_FALSE(drv->get_CommandAcknowledged());
}

TEST_F(DriverE2ETest, ADocumentByNameThroughTheDispatch) {
    auto drv = Connect({});
    void* p = nullptr;
    ASSERT_EQ(drv->QueryInterface(CRONAL_IID_DISPATCH, &p), CRONAL_S_OK);
    TDispatch d(static_cast<CronalDispatch*>(p));
    ASSERT_EQ(d.Call("ActivateBin", {"150600100930", int64_t{123456}, int64_t{7701234567}, int64_t{12345678},
                                     int32_t{0}, int32_t{12}, "ККМ"}).AsInt32(), 0)
        << d.Get("ResultDescription").AsString();
    EXPECT_EQ(d.Get("MacNumber").AsInt32(), 1);
    ASSERT_EQ(d.Call("Sale", {int32_t{1}, 2.0, 10.25}).AsInt32(), 0);
    ASSERT_EQ(d.Call("WriteText", {int32_t{0}, int32_t{1}, "Спасибо"}).AsInt32(), 0);
    ASSERT_EQ(d.Call("CloseDocument", {"150600101000", int32_t{3}}).AsInt32(), 0);
    EXPECT_EQ(d.Get("MacNumber").AsInt32(), 2);
    ASSERT_EQ(d.Call("ReadStatus2").AsInt32(), 0);
    EXPECT_DOUBLE_EQ(d.Get("SaleTotal").AsDouble(), 10.25);  // the amount is the line's sum
    EXPECT_EQ(d.Get("DayNumber").AsInt32(), 1);

    // The control tape of the day comes back as text, line by line. FragmentText is a byte string
    // after every command, whether the bytes are UTF-8 text (the Txt command) or the device's own
    // (reading on, a binary day result), valid UTF-8 or not.
    ASSERT_EQ(d.Call("ReadJournalTxt", {int32_t{1}}).AsInt32(), 0);
    EXPECT_EQ(d.Get("FragmentText").Type(), CRONAL_VT_BYTES);
    std::string tape = d.Get("FragmentText").AsString();
    int lines = 0;
    while (d.Call("ReadTextLine").AsInt32() == 0 && ++lines < 100) {
        EXPECT_EQ(d.Get("FragmentText").Type(), CRONAL_VT_BYTES);
        tape += "\n" + d.Get("FragmentText").AsString();
    }
    EXPECT_EQ(d.Get("ResultCode").AsInt32(), 8);
    EXPECT_GT(lines, 0);
    ASSERT_EQ(d.Call("CloseDay", {"150600102000", int32_t{1}}).AsInt32(), 0);
    ASSERT_EQ(d.Call("ReadDayResult", {int32_t{0}, int32_t{1}}).AsInt32(), 0);
    EXPECT_EQ(d.Get("FragmentText").Type(), CRONAL_VT_BYTES);
}

// The device answers a new speed at its old one and then talks at the new one. On a
// pseudo-terminal the emulator hears only its own speed, so the next command shows whether the
// driver followed: it takes an accepted speed, and keeps its own after a refusal.
TEST_F(DriverE2ETest, AnAcceptedSpeedIsTakenARefusedOneIsNot) {
    struct Case {
        const char* Name;
        std::vector<std::string> Faults;
        int32_t Result;
        int32_t RateAfter;
    };
    const Case cases[] = {{"accepted", {}, 0, 19200}, {"refused", {"--fault", "error:2"}, 2, 9600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> options = {"--pty", "--preset"};
        options.insert(options.end(), c.Faults.begin(), c.Faults.end());
        emulator_ = std::make_unique<TEmulator>(EKLZ_EMU_PATH, options, E2EEnvironment::Dir() + "/emu.log");
        auto drv = CreateCronalDrv();
        drv->put_PortName(emulator_->Where());
        drv->put_BaudRate(9600);
        drv->put_ByteTimeout(300);
        EXPECT_EQ(drv->WriteInterfaceParams(19200, 10), c.Result);
        EXPECT_EQ(drv->get_BaudRate(), c.RateAfter);
        EXPECT_EQ(drv->ReadStatus1(), 0) << drv->get_ResultDescription();
        drv->Disconnect();
    }
}

}  // namespace
