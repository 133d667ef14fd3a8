// The device search through the driver object on the LPT I2C cable. The object is built over the
// machine's connections with the LPT cable's port access replaced by two simulated parallel port
// cards, one at 378h (LPT1) and one at 278h (LPT2), each with its own emulated bus device; the
// shared library has no way to be given a simulated port, so the object is made in-process the
// way the library's factory makes it. On an I2C cable the baud rate plays no part: each port is
// one trial, which the devices on the cards count as address bytes on their buses.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "driver/connections/ConnectionI2C.h"
#include "driver/connections/Connections.h"
#include "driver/object/CronalDrv.h"
#include "emulator/i2c/I2CBusSlave.h"
#include "emulator/i2c/LptI2CCable.h"
#include "tests/support/SimulatedPort.h"
#include "tests/object/ObjectTestUtil.h"

namespace {

using namespace cronal;
using namespace cronal::test;

// An address no device on the cards answers at: a card whose device is set to it is a port
// where nothing acknowledges.
constexpr uint8_t DeafAddress = 0x03;

// One card with the cable and an emulated EKLZ on its bus.
struct TCard {
    explicit TCard(uint32_t base) {
        emu::TEklzConfig config;
        config.InitTimeMs = 0;
        Emu = std::make_shared<emu::TEklzEmulator>(config);
        Slave = std::make_shared<emu::TI2CBusSlave>(Emu);
        Port = std::make_shared<test::TSimulatedPort>(std::make_shared<emu::TLptI2CCable>(Slave), base);
    }
    // Address bytes seen on this card's bus: one 04h per write transaction, 05h per read.
    ByteString AddressBytes() const { return Slave->Counts().AddressBytes; }

    std::shared_ptr<emu::TEklzEmulator> Emu;
    std::shared_ptr<emu::TI2CBusSlave> Slave;
    std::shared_ptr<test::TSimulatedPort> Port;
};

// The machine's two parallel ports: each register address reaches the card it belongs to.
class TTwoCards : public IPortAccess {
public:
    TTwoCards(std::shared_ptr<test::TSimulatedPort> lpt1, std::shared_ptr<test::TSimulatedPort> lpt2)
        : lpt1_(std::move(lpt1)), lpt2_(std::move(lpt2)) {}

    void Open(uint32_t baseAddress) override { Card(baseAddress).Open(baseAddress); }
    void Close() override {
        lpt1_->Close();
        lpt2_->Close();
    }
    bool IsOpen() const override { return lpt1_->IsOpen() || lpt2_->IsOpen(); }
    uint8_t ReadPort(uint32_t address) override { return Card(address).ReadPort(address); }
    void WritePort(uint32_t address, uint8_t value) override { Card(address).WritePort(address, value); }

private:
    test::TSimulatedPort& Card(uint32_t address) { return (address & 0xF00) == 0x200 ? *lpt2_ : *lpt1_; }

    std::shared_ptr<test::TSimulatedPort> lpt1_;
    std::shared_ptr<test::TSimulatedPort> lpt2_;
};

// The object raises its exchange thread to real-time priority, and the simulated bus is polled
// without sleeping: a test must not hold a shared processor that way. Without CAP_SYS_NICE (and
// with the default RLIMIT_RTPRIO and RLIMIT_NICE of 0) the raise is refused and the exchange goes
// on at normal priority. Capabilities belong to a thread: this runs on the thread the tests run on.
class NoRealTimeEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (::syscall(SYS_capget, &header, data) != 0) return;
        data[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
        data[CAP_TO_INDEX(CAP_SYS_NICE)].permitted &= ~CAP_TO_MASK(CAP_SYS_NICE);
        ::syscall(SYS_capset, &header, data);
    }
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new NoRealTimeEnvironment);

class LptCableObjectTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        ::setenv("CRONAL_LOG_DIR", dir_->Path().c_str(), 1);
        ::setenv("CRONAL_SETTINGS", (dir_->Path() + "/Settings.xml").c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // The object over the machine's connections with the LPT cable on the two cards, current on
    // LPT1, one attempt per write, and a baud rate that is not the default.
    TRef<ICronal_1_0> Create() {
        std::vector<ICrConnectionPtr> connections = CreateConnections();
        connections.at(1) = std::make_shared<TConnectionI2C>(std::make_shared<TTwoCards>(lpt1_.Port, lpt2_.Port));
        TRef<ICronal_1_0> drv(TCronalDrv::Create(std::move(connections)));
        drv->put_ConnectionIndex(1);
        drv->put_PortName("378h, LPT1");
        drv->put_BaudRate(4800);
        drv->put_SignalDelay(0);
        drv->put_RetryCount(1);
        drv->put_LogEnabled(true);
        return drv;
    }

    static inline TempDir* dir_ = nullptr;
    TCard lpt1_{0x378};
    TCard lpt2_{0x278};
    LogWatch log_{dir_->Path()};
};

TEST_F(LptCableObjectTest, SearchTriesEachPortOnceAndKeepsThePortThatAnswers) {
    lpt1_.Slave->SetAddress(DeafAddress);
    auto drv = Create();
    log_.Mark();
    EXPECT_EQ(drv->FindDevice(1), 0) << drv->get_ResultDescription();
    const std::string searchLog = log_.Since();
    EXPECT_EQ(drv->get_ResultDescription(), "Ошибок нет");
    EXPECT_EQ(drv->get_ConnectionIndex(), 1);
    EXPECT_EQ(drv->get_PortName(), "278h, LPT2");
    EXPECT_EQ(drv->get_BaudRate(), 4800) << "no rate is tried on an I2C cable";
    EXPECT_FALSE(Contains(searchLog, "[DEBUG] BaudRate="));
    EXPECT_TRUE(Contains(searchLog, "TCronalDrv.FindDevice(1)"));
    // LPT1: the trial with the current settings and the search's one trial there, each ending
    // at the unacknowledged address byte. LPT2: one trial, a write and a read transaction.
    EXPECT_EQ(lpt1_.AddressBytes(), ByteString("\x04\x04", 2));
    EXPECT_EQ(lpt2_.AddressBytes(), ByteString("\x04\x05", 2));
    EXPECT_EQ(lpt2_.Emu->FramesReceived(0x94), 1u);

    // The port found stays: the next command goes to LPT2.
    EXPECT_EQ(drv->ReadStatus1(), 0) << drv->get_ResultDescription();
    EXPECT_EQ(drv->get_DeviceSerial(), "1234567");
    EXPECT_EQ(drv->GetConnectionParams(1), 0);
    EXPECT_EQ(drv->get_ConnectionText(), "LPT, 278h, 0 мкс.");
}

TEST_F(LptCableObjectTest, SearchOnTheCurrentPortIsOneTrialAndNothingAnsweringPutsTheSettingsBack) {
    lpt1_.Slave->SetAddress(DeafAddress);
    auto drv = Create();
    drv->put_SignalDelay(7);
    EXPECT_EQ(drv->FindDevice(0), -1);
    EXPECT_EQ(drv->get_ResultCode(), -1);
    EXPECT_EQ(drv->get_ResultDescription(), "Нет связи с устройством");
    // One trial with the current settings, one for the search, and none at other rates.
    EXPECT_EQ(lpt1_.AddressBytes(), ByteString("\x04\x04", 2));
    EXPECT_EQ(lpt2_.AddressBytes(), ByteString());
    EXPECT_EQ(drv->get_ConnectionIndex(), 1);
    EXPECT_EQ(drv->get_PortName(), "378h, LPT1");
    EXPECT_EQ(drv->get_BaudRate(), 4800);
    EXPECT_EQ(drv->get_SignalDelay(), 7);
}

// On the I2C cable there is no ACK byte: the device has taken the command when it acknowledged
// every byte of the write transaction that carried the frame. A device that does so has the
// command whatever becomes of the answer; a bus where nothing answers at the address never had it.
TEST_F(LptCableObjectTest, ACommandIsAcknowledgedWhenTheDeviceTookItsWholeFrame) {
    auto drv = Create();
    drv->put_RetryCount(3);
    ASSERT_EQ(drv->ActivateBin("150600100900", 123456, 7701234567, 12345678, 0, 20, "ККМ"), 0)
        << drv->get_ResultDescription();
    auto documentOpen = [&] {
        const std::string reply = lpt1_.Emu->Control("status");
        return (std::stoi(reply.substr(reply.find("flags=") + 6, 2), nullptr, 16) & 0x20) != 0;
    };
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int32_t code;
        bool acknowledged;
        bool documentOpen;  // the sale registered
    };
    const std::vector<Case> cases = {
        {"answered", [] {}, 0, true, true},
        {"answer lost", [&] { lpt1_.Emu->AddFault("drop:3"); }, 102, true, true},
        {"no device at the address", [&] { lpt1_.Slave->SetAddress(DeafAddress); }, -1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        EXPECT_EQ(drv->Sale(1, 1, 10), c.code) << drv->get_ResultDescription();
        EXPECT_EQ(drv->get_CommandAcknowledged(), c.acknowledged);
        EXPECT_EQ(documentOpen(), c.documentOpen);
        lpt1_.Slave->SetAddress(emu::TI2CBusSlave::kDefaultAddress);
        lpt1_.Emu->Control("fault clear");
        ASSERT_EQ(drv->CancelDocument(), 0) << drv->get_ResultDescription();
    }
}

}  // namespace
