// The FTDI cables through the driver object as a host reaches it: libCronalDrv.so loaded by the
// public loader, with CRONAL_FTDI_LIB naming the fake adapter library, whose first adapter's UART
// is joined to an emulated EKLZ inside it. The test opens the same library file and so controls
// the very adapter the driver talks to.
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "cronal/Cronal.h"
#include "tests/connections_ftdi/FakeAdapter.h"
#include "tests/object/ObjectTestUtil.h"

namespace {

using namespace cronal;
using namespace cronal::test;

// The one adapter of the fake library that has a serial number; the other is left out of lists.
const char* const AdapterPort = "0. EKLZ FTDI Cable, №" FAKEFT_SERIAL;

// The log's folder is fixed at the library's first use, and the FTDI cables read the adapter
// list when the object is made: both are set before any object exists.
class FtdiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<TempDir>();
        ::mkdir(LogDir().c_str(), 0755);
        ::setenv("CRONAL_LOG_DIR", LogDir().c_str(), 1);
        ::setenv("CRONAL_SETTINGS", (dir_->Path() + "/Settings.xml").c_str(), 1);
        ::setenv("CRONALDRV_PATH", CRONALDRV_LIBRARY, 1);
        ::setenv("CRONAL_FTDI_LIB", FAKE_FTD2XX_PATH, 1);
    }
    void TearDown() override { dir_.reset(); }

    static std::string LogDir() { return dir_->Path() + "/log"; }

private:
    static inline std::unique_ptr<TempDir> dir_;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new FtdiEnvironment);

TDispatch DispatchOf(ICronal_1_0& drv) {
    void* p = nullptr;
    EXPECT_EQ(drv.QueryInterface(CRONAL_IID_DISPATCH, &p), CRONAL_S_OK);
    return TDispatch(static_cast<CronalDispatch*>(p));
}

class FtdiCableObjectTest : public ::testing::Test {
protected:
    // A fresh emulated device behind the adapter, then the object on the FTDI serial cable with
    // short time-outs and no power-cycle pauses.
    void SetUp() override {
        fake_ = std::make_unique<test::TFakeAdapter>();
        drv_ = CreateCronalDrv();
        drv_->put_ConnectionIndex(3);
        drv_->put_RetryCount(1);
        drv_->put_ByteTimeout(100);
        drv_->put_DeviceOffTime(0);
        drv_->put_DeviceOnTime(0);
        drv_->put_LogEnabled(true);
    }
    void TearDown() override {
        if (drv_) drv_->Disconnect();
        drv_ = {};
        fake_.reset();
    }

    // The speed the emulated device's line runs at, from its own status.
    int DeviceBaud() {
        std::smatch m;
        const std::string status = fake_->Control("status");
        if (!std::regex_search(status, m, std::regex("baud=(\\d+)"))) return 0;
        return std::stoi(m[1]);
    }

    std::unique_ptr<test::TFakeAdapter> fake_;
    TRef<ICronal_1_0> drv_;
    LogWatch log_{FtdiEnvironment::LogDir()};
};

TEST_F(FtdiCableObjectTest, ConnectionNamesAndTheAdapterListReachTheHost) {
    TDispatch d = DispatchOf(*drv_);
    EXPECT_EQ(d.Call("GetConnectionNames").AsString(),
              "Кабель RS232\r\nКабель LPT, I2C\r\nКабель RS232, ISP\r\nКабель FTDI RS232\r\nКабель FTDI I2C\r\n");

    // Both FTDI cables list the adapters with a serial number; asking does not change the
    // current connection, and the list replaces whatever PortNames held.
    drv_->put_ConnectionIndex(0);
    for (int32_t index : {3, 4}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(d.Call("QueryPortNames", {index}).AsInt32(), 0);
        EXPECT_EQ(d.Get("PortNames").AsString(), std::string(AdapterPort) + "\r\n");
        EXPECT_EQ(d.Call("QueryPortNames", {int32_t{1}}).AsInt32(), 0);
        EXPECT_EQ(d.Get("PortNames").AsString(), "378h, LPT1\r\n278h, LPT2\r\n");
    }
    EXPECT_EQ(drv_->get_ConnectionIndex(), 0);
    EXPECT_EQ(d.Call("GetInterfaceType", {int32_t{3}}).AsInt32(), 0);
    EXPECT_EQ(d.Call("GetInterfaceType", {int32_t{4}}).AsInt32(), 1);
}

TEST_F(FtdiCableObjectTest, SearchOverTheAdapterListFindsTheDeviceAtItsSpeed) {
    const int deviceBaud = DeviceBaud();
    ASSERT_GT(deviceBaud, 2400) << "the search must first miss at a lower rate";
    drv_->put_PortName("0. No Such Cable, №XX000000");
    drv_->put_BaudRate(2400);

    log_.Mark();
    EXPECT_EQ(drv_->FindDevice(1), 0) << drv_->get_ResultDescription();
    EXPECT_EQ(drv_->get_ResultDescription(), "Ошибок нет");
    EXPECT_EQ(drv_->get_ConnectionIndex(), 3);
    EXPECT_EQ(drv_->get_PortName(), AdapterPort);
    EXPECT_EQ(drv_->get_BaudRate(), deviceBaud);
    const std::string text = log_.Since();
    EXPECT_TRUE(Contains(text, "[DEBUG] BaudRate=2400\r\n"));
    EXPECT_TRUE(Contains(text, "[DEBUG] BaudRate=" + std::to_string(deviceBaud) + "\r\n"));
    EXPECT_FALSE(Contains(text, "[DEBUG] BaudRate=115200\r\n")) << "the search stops at the first answer";

    // The settings found stay: the next command goes over the adapter to the same device.
    EXPECT_EQ(drv_->ReadStatus1(), 0) << drv_->get_ResultDescription();
    EXPECT_EQ(drv_->get_DeviceSerial(), "1234567");
    EXPECT_GE(fake_->OpenCount(), 1);
}

TEST_F(FtdiCableObjectTest, SearchWithNothingAnsweringPutsTheSettingsBack) {
    // The device takes every command and never answers: every trial times out.
    ASSERT_EQ(fake_->Control("fault drop:50").substr(0, 2), "OK");
    drv_->put_PortName("0. No Such Cable, №XX000000");
    drv_->put_BaudRate(4800);
    EXPECT_EQ(drv_->FindDevice(1), -1);
    EXPECT_EQ(drv_->get_ResultDescription(), "Нет связи с устройством");
    EXPECT_EQ(drv_->get_ConnectionIndex(), 3);
    EXPECT_EQ(drv_->get_PortName(), "0. No Such Cable, №XX000000");
    EXPECT_EQ(drv_->get_BaudRate(), 4800);
}

// The host's raw serial calls on the FTDI cable, with nothing coming from the device: a read
// under the port's first time-outs (0) takes what is there at once, and a read with a long
// time-out ends when another thread calls CancelIO, though it holds the object's lock.
TEST_F(FtdiCableObjectTest, SerialReadEndsAtOnceOrOnCancel) {
    using Clock = std::chrono::steady_clock;
    drv_->put_PortName(AdapterPort);
    ASSERT_EQ(drv_->SerialOpen(), 0) << drv_->get_ResultDescription();
    std::string data;
    auto start = Clock::now();
    EXPECT_EQ(drv_->SerialRead(1, data), -1);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));

    ASSERT_EQ(drv_->SerialSetTimeouts(0, 0, 10000, 0, 1000), 0);
    start = Clock::now();
    auto read = std::async(std::launch::async, [&] { return drv_->SerialRead(1, data); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    drv_->CancelIO();
    EXPECT_EQ(read.get(), -2);
    EXPECT_EQ(drv_->get_ResultDescription(), "Операция отменена");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(drv_->SerialReset(), 0);
    EXPECT_EQ(drv_->SerialClose(), 0);
}

}  // namespace
