// The device search against the emulator on a pseudo-terminal that talks at 19200 baud only.
// The object is built over RS-232 connections whose port lists the test chooses: a port that
// does not exist, a line with nothing on it, and the emulator.
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <memory>

#include <gtest/gtest.h>

#include "common/LogFile.h"
#include "driver/connections/ConnectionRS.h"
#include "driver/connections/ConnectionUnavailable.h"
#include "driver/object/CronalDrv.h"
#include "tests/object/ObjectTestUtil.h"

namespace {

using namespace cronal;
using namespace cronal::test;

// A connection with a port list of the test's choosing; everything else is the real cable's.
class TListedConnection : public ICrConnection {
public:
    TListedConnection(ICrConnectionPtr inner, std::vector<std::string> ports)
        : inner_(std::move(inner)), ports_(std::move(ports)) {}

    std::string GetPortNames() override {
        std::string names;
        for (const std::string& port : ports_) names += port + "\r\n";
        return names;
    }
    void Open() override { inner_->Open(); }
    void Close() override { inner_->Close(); }
    void Reset() override { inner_->Reset(); }
    void CancelIO() override { inner_->CancelIO(); }
    void RestartDevice() override { inner_->RestartDevice(); }
    std::string GetName() override { return inner_->GetName(); }
    std::string GetText() override { return inner_->GetText(); }
    void UpdatePortNames() override { inner_->UpdatePortNames(); }
    void Write(const ByteString& data) override { inner_->Write(data); }
    ByteString Read(int32_t count) override { return inner_->Read(count); }
    void SendCommand(TCrCommandRec& command) override { inner_->SendCommand(command); }
    void SetDeviceMode(int32_t mode) override { inner_->SetDeviceMode(mode); }
    void SetPowerMode(int32_t mode) override { inner_->SetPowerMode(mode); }
    ISerialPortPtr GetSerialPort() override { return inner_->GetSerialPort(); }
    TConnectionParams GetParams() override { return inner_->GetParams(); }
    void SetParams(const TConnectionParams& params) override { inner_->SetParams(params); }
    TPropertyValue GetProperty(int32_t index) override { return inner_->GetProperty(index); }
    ByteString ReadAnswer(int32_t mode, int32_t timeout) override { return inner_->ReadAnswer(mode, timeout); }
    ByteString RepeatAnswer(int32_t mode, int32_t timeout, ByteString& txData) override {
        return inner_->RepeatAnswer(mode, timeout, txData);
    }

private:
    ICrConnectionPtr inner_;
    std::vector<std::string> ports_;
};

// A serial line with nothing at its other end.
class SilentPty {
public:
    SilentPty() {
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) std::abort();
        path_ = name;
    }
    ~SilentPty() {
        ::close(master_);
        ::close(slave_);
    }
    const std::string& Path() const { return path_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

ICrConnectionPtr Listed(std::vector<std::string> ports, std::shared_ptr<TSerialPort> port = nullptr) {
    if (!port) port = std::make_shared<TSerialPort>();
    port->SetClosePause(50);  // the search reopens ports often
    return std::make_shared<TListedConnection>(std::make_shared<TConnectionRS>(port), std::move(ports));
}

ICrConnectionPtr Unavailable(const char* name, int32_t type) {
    return std::make_shared<TConnectionUnavailable>(name, type == 0, type == 1, type);
}

class FindDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        ::setenv("CRONAL_LOG_DIR", dir_->Path().c_str(), 1);
        ::setenv("CRONAL_SETTINGS", (dir_->Path() + "/Settings.xml").c_str(), 1);
        emulator_ = new TEmulator(EKLZ_EMU_PATH, {"--pty", "--baud", "19200", "--preset"}, dir_->Path() + "/emu.log");
    }
    static void TearDownTestSuite() {
        delete emulator_;
        delete dir_;
    }

    // The object over the given connections (the rest of the five are the cables this build
    // cannot drive), starting on the first with a port that does not exist.
    TRef<ICronal_1_0> Create(std::vector<ICrConnectionPtr> connections) {
        while (connections.size() < 5) connections.push_back(Unavailable("Кабель FTDI I2C", 1));
        TRef<ICronal_1_0> drv(TCronalDrv::Create(std::move(connections)));
        drv->put_PortName(Absent());
        drv->put_BaudRate(9600);
        drv->put_RetryCount(1);
        drv->put_ByteTimeout(100);
        drv->put_LogEnabled(true);
        return drv;
    }

    static std::string Absent() { return dir_->Path() + "/no-such-port"; }
    static std::string Emulator() { return emulator_->Where(); }

    static inline TempDir* dir_ = nullptr;
    static inline TEmulator* emulator_ = nullptr;
    SilentPty silent_;
    LogWatch log_{dir_->Path()};
};

TEST_F(FindDeviceTest, EveryPortAtEveryRateUntilTheDeviceAnswers) {
    auto drv = Create({Listed({Absent(), silent_.Path(), Emulator(), "/dev/never-reached"})});
    log_.Mark();
    EXPECT_EQ(drv->FindDevice(1), 0) << drv->get_ResultDescription();
    EXPECT_EQ(drv->get_ResultDescription(), "Ошибок нет");
    EXPECT_EQ(drv->get_PortName(), Emulator());
    EXPECT_EQ(drv->get_BaudRate(), 19200);
    EXPECT_EQ(drv->get_ConnectionIndex(), 0);
    EXPECT_EQ(drv->get_RetryCount(), 1);
    // The settings found stay: the next command goes there.
    EXPECT_EQ(drv->ReadStatus1(), 0);
    const std::string text = log_.Since();
    EXPECT_TRUE(Contains(text, "[DEBUG] BaudRate=2400\r\n"));
    EXPECT_TRUE(Contains(text, "[DEBUG] BaudRate=115200\r\n"));  // the ports before were tried at every rate
    EXPECT_FALSE(Contains(text, "never-reached"));
}

TEST_F(FindDeviceTest, NothingAnsweringPutsEverySettingBack) {
    auto port = std::make_shared<TSerialPort>();
    ICrConnectionPtr cable = Listed({Absent(), silent_.Path()}, port);
    auto drv = Create({cable});
    drv->put_SignalDelay(33);
    drv->put_DeviceOnTime(1234);
    drv->put_DeviceOffTime(567);
    drv->put_CommandTimeout(4321);
    EXPECT_EQ(drv->FindDevice(1), -1);
    EXPECT_EQ(drv->get_ResultCode(), -1);
    EXPECT_EQ(drv->get_ResultDescription(), "Нет связи с устройством");
    EXPECT_EQ(drv->get_PortName(), Absent());
    EXPECT_EQ(drv->get_BaudRate(), 9600);
    EXPECT_EQ(drv->get_RetryCount(), 1);
    EXPECT_EQ(drv->get_ByteTimeout(), 100);
    EXPECT_EQ(drv->get_SignalDelay(), 33);
    EXPECT_EQ(drv->get_DeviceOnTime(), 1234);
    EXPECT_EQ(drv->get_DeviceOffTime(), 567);
    EXPECT_EQ(drv->get_CommandTimeout(), 4321);
    EXPECT_EQ(drv->get_ConnectionIndex(), 0);
    // The cable holds the settings too, and the silent port its byte time-outs: the short waits
    // of the search's probes are gone with it.
    const TConnectionParams params = cable->GetParams();
    EXPECT_EQ(params.PortName, Absent());
    EXPECT_EQ(params.BaudRate, 9600);
    EXPECT_EQ(params.RetryCount, 1);
    EXPECT_EQ(params.ByteTimeout, 100);
    EXPECT_EQ(params.SignalDelay, 33);
    EXPECT_EQ(params.DeviceOffTime, 567);
    EXPECT_EQ(port->GetTimeouts(), (TSerialTimeouts{100, 1, 100, 1, 100}));
}

TEST_F(FindDeviceTest, TheDeviceIsFoundOnTheSecondPortOfTheList) {
    auto drv = Create({Listed({silent_.Path(), Emulator(), "/dev/never-reached"})});
    log_.Mark();
    EXPECT_EQ(drv->FindDevice(1), 0) << drv->get_ResultDescription();
    EXPECT_EQ(drv->get_PortName(), Emulator());
    EXPECT_EQ(drv->get_BaudRate(), 19200);
    EXPECT_EQ(drv->ReadStatus1(), 0);
    EXPECT_FALSE(Contains(log_.Since(), "never-reached"));
}

TEST_F(FindDeviceTest, WithoutThePortListOnlyTheRatesOfTheCurrentPortAreTried) {
    auto drv = Create({Listed({Absent()})});
    drv->put_PortName(Emulator());
    EXPECT_EQ(drv->FindDevice(0), 0);
    EXPECT_EQ(drv->get_BaudRate(), 19200);
    // Found at once with the current settings: nothing changes.
    EXPECT_EQ(drv->FindDevice(0), 0);
    EXPECT_EQ(drv->get_BaudRate(), 19200);
}

TEST_F(FindDeviceTest, OverAllConnectionsTheOneThatAnswersBecomesCurrent) {
    auto drv = Create({Listed({Absent()}), Unavailable("Кабель LPT, I2C", 1), Listed({silent_.Path(), Emulator()})});
    EXPECT_EQ(drv->FindDevice(3), 0) << drv->get_ResultDescription();
    EXPECT_EQ(drv->get_ConnectionIndex(), 2);
    EXPECT_EQ(drv->get_PortName(), Emulator());
    EXPECT_EQ(drv->get_BaudRate(), 19200);
    EXPECT_EQ(drv->ReadStatus1(), 0);
}

TEST_F(FindDeviceTest, OverAllConnectionsNothingAnsweringRestoresTheConnectionToo) {
    auto drv = Create({Listed({Absent()}), Unavailable("Кабель LPT, I2C", 1), Listed({silent_.Path()})});
    EXPECT_EQ(drv->FindDevice(3), -1);
    EXPECT_EQ(drv->get_ConnectionIndex(), 0);
    EXPECT_EQ(drv->get_PortName(), Absent());
    EXPECT_EQ(drv->get_BaudRate(), 9600);
}

// After a search, ordinary commands wait and retry as configured (RetryCount 3: three attempts
// of up to three writes each, a byte time-out of 300 ms), however short the waits of the
// search's probes were: a device that acknowledges late, that refuses the first frames, or whose
// answer is lost is still served, and no command is written more often than configured. Each
// case searches anew from a wrong rate.
TEST_F(FindDeviceTest, OrdinaryCommandsAfterASearchKeepTheConfiguredTimeoutsAndRetries) {
    const std::string control = dir_->Path() + "/find-retries.ctl";
    TEmulator emulator(EKLZ_EMU_PATH, {"--pty", "--baud", "19200", "--preset", "--control", control},
                             dir_->Path() + "/emu-retries.log");
    ICrConnectionPtr cable = Listed({});
    auto drv = Create({cable});
    drv->put_PortName(emulator.Where());
    drv->put_RetryCount(3);
    drv->put_ByteTimeout(300);

    struct TCase {
        const char* Faults[2];
        int32_t Result;
        const char* Frames;  // frames of ReadStatus1 the device received
    };
    const TCase cases[] = {
        {{"ack-delay:150", nullptr}, 0, "OK 1"},  // later than any probe waits, within the byte time-out
        {{"nak:2", nullptr}, 0, "OK 3"},
        {{"nak:2", "ack-delay:150"}, 0, "OK 3"},
        {{"drop", nullptr}, 0, "OK 1"},           // the lost answer is asked for again, not the command
        {{"nak:8", nullptr}, 0, "OK 9"},
        {{"nak:9", nullptr}, -1, "OK 9"},         // nine writes and no more
    };
    for (const TCase& c : cases) {
        const std::string label = std::string(c.Faults[0]) + (c.Faults[1] ? std::string(" ") + c.Faults[1] : "");
        drv->put_BaudRate(9600);
        ASSERT_EQ(drv->FindDevice(0), 0) << label;
        ASSERT_EQ(drv->get_BaudRate(), 19200) << label;
        EXPECT_EQ(drv->get_RetryCount(), 3) << label;
        EXPECT_EQ(drv->get_ByteTimeout(), 300) << label;
        EXPECT_EQ(cable->GetParams().RetryCount, 3) << label;
        EXPECT_EQ(cable->GetParams().ByteTimeout, 300) << label;

        ASSERT_EQ(EmulatorControl(control, "counters reset"), "OK");
        for (const char* fault : c.Faults) {
            if (fault) {
                ASSERT_EQ(EmulatorControl(control, std::string("fault ") + fault).rfind("OK", 0), 0u) << fault;
            }
        }
        EXPECT_EQ(drv->ReadStatus1(), c.Result) << label << ": " << drv->get_ResultDescription();
        EXPECT_EQ(EmulatorControl(control, "counter 07"), c.Frames) << label;
        ASSERT_EQ(EmulatorControl(control, "fault clear"), "OK none") << label;
    }
}

}  // namespace
