// The engine with the FTDI cables current, on the fake adapter library wired to the emulated
// EKLZ: the serial cable over the adapter's UART, the I2C cable over its CBUS pins.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "driver/connections/ConnectionFTI2C.h"
#include "driver/connections/ConnectionFTRS.h"
#include "driver/connections/Connections.h"
#include "driver/protocol/CrDevice.h"
#include "driver/protocol/CronalFrame.h"
#include "tests/connections_ftdi/FakeAdapter.h"

namespace cronal::test {
namespace {

using namespace std::chrono_literals;

// The port name in the listed form; the cables open the adapter whose serial number follows the
// first №.
const char* const PortName = "0. EKLZ FTDI Cable, №FT123456";

// Fake is declared before Device, so the adapter library is set up before the device exists and
// outlives it when the rig is destroyed.
struct TRig {
    TFakeAdapter Fake;
    std::unique_ptr<TCrDevice> Device;

    // index picks the cable: 3 is the FTDI serial cable, 4 the I2C cable over the CBUS pins.
    explicit TRig(int index) {
        std::vector<ICrConnectionPtr> connections = CreateConnections();
        connections[3] = std::make_shared<TConnectionFTRS>();
        connections[4] = std::make_shared<TConnectionFTI2C>();
        Device = std::make_unique<TCrDevice>(std::move(connections));
        Device->SetConnectionIndex(index);
        Device->SetPortName(PortName);
        Device->SetBaudRate(9600);
        Device->SetRetryCount(3);
        Device->SetByteTimeout(500);
        // Off and on times of 0 make the power cycle in Open add no waiting; the cancel test
        // raises the off time to get a long step.
        Device->SetDeviceOffTime(0);
        Device->SetDeviceOnTime(0);
    }
    // Disconnects while the fake library is still loaded, since Fake is destroyed only after this
    // body and Device.
    ~TRig() { Device->Disconnect(); }
};

ByteString TestPage() {
    ByteString page;
    // Bytes rise 0 to 255, then count down from i = 256 on: 256 gives 255, 300 gives 211, so
    // neighbouring bytes differ.
    for (int i = 0; i < DumpPageSize; ++i) page.push_back(static_cast<char>(i < 256 ? i : 511 - i));
    return page;
}

TEST(FTDISerialEndToEnd, StatusPowerCyclesOnceInWorkingMode) {
    TRig rig(3);
    const TCrStatus1 status = rig.Device->ReadStatus1();
    EXPECT_EQ(status.DeviceSerial, "1234567");
    // Open powers the device and selects working mode; the first command restarts it.
    EXPECT_EQ(rig.Fake.TakeLines(), "D1 R0 R0 D0 D1");
    rig.Device->ReadStatus1();
    EXPECT_EQ(rig.Fake.TakeLines(), "") << "later commands do not restart the device";
    EXPECT_EQ(rig.Fake.OpenCount(), 1);
    EXPECT_EQ(rig.Device->Statistics().CommandsSucceeded, 2);
}

TEST(FTDISerialEndToEnd, DumpPage) {
    TRig rig(3);
    const ByteString page = TestPage();
    rig.Fake.Emulator().WithDevice([&](emu::TEklzDevice& d) { d.Memory().Write(4321u * DumpPageSize, page); });
    ByteString data;
    rig.Device->ReadDump(4321, data);
    EXPECT_EQ(data, page);
    // The received frame is the page plus 4 more bytes.
    EXPECT_EQ(rig.Device->RxData().size(), 4u + DumpPageSize);
}

TEST(FTDISerialEndToEnd, NakIsAnsweredByWritingTheFrameAgain) {
    TRig rig(3);
    // Sums the emulator's counts over every frame code, so the difference before and after counts
    // frames of any command.
    auto frames = [&] {
        uint64_t total = 0;
        for (const auto& [code, count] : rig.Fake.Emulator().FrameCounts()) total += count;
        return total;
    };
    rig.Device->ReadStatus1();
    const uint64_t before = frames();
    // The control reply begins with OK when the fault is taken.
    EXPECT_EQ(rig.Fake.Control("fault nak:2").substr(0, 2), "OK");
    EXPECT_EQ(rig.Device->ReadStatus1().DeviceSerial, "1234567");
    EXPECT_EQ(frames() - before, 3u) << "two NAKs, so the frame went out three times";
}

TEST(FTDISerialEndToEnd, CancelEndsADelayStepAndEveryOpeningOperationUntilReset) {
    TRig rig(3);
    // A 10-second off time makes the power cycle in ReadStatus1 a long wait, so the cancel at 200
    // ms falls inside that delay step.
    rig.Device->SetDeviceOffTime(10000);
    std::atomic<bool> aborted = false;
    std::thread worker([&] {
        try {
            rig.Device->ReadStatus1();
        } catch (const EAbort&) {
            aborted = true;
        }
    });
    std::this_thread::sleep_for(200ms);
    rig.Device->CancelIO();
    worker.join();
    EXPECT_TRUE(aborted);
    ICrConnectionPtr cable = rig.Device->Connection();
    // The cancel stays in force: each cable operation throws EAbort until Reset.
    EXPECT_THROW(cable->Write(ByteString("\x05", 1)), EAbort);
    EXPECT_THROW(cable->Read(1), EAbort);
    EXPECT_THROW(cable->RestartDevice(), EAbort);
    TCrCommandRec command;
    EXPECT_THROW(cable->SendCommand(command), EAbort);
    // Reset clears the cancel, and an off time of 0 lets the next command run without the long
    // wait.
    cable->Reset();
    rig.Device->SetDeviceOffTime(0);
    EXPECT_EQ(rig.Device->ReadStatus1().DeviceSerial, "1234567");
}

TEST(FTDII2CEndToEnd, StatusAndDumpPageOverTheCbusPins) {
    TRig rig(4);
    EXPECT_EQ(rig.Device->ReadStatus1().DeviceSerial, "1234567");
    // The bit-mode masks set since the fake was reset, in order.
    const std::vector<uint8_t> masks = rig.Fake.TakeBitModes();
    ASSERT_FALSE(masks.empty());
    EXPECT_EQ(masks.front(), 0xF1) << "the first Open: SCL high, SDA low";

    const ByteString page = TestPage();
    rig.Fake.Emulator().WithDevice([&](emu::TEklzDevice& d) { d.Memory().Write(77u * DumpPageSize, page); });
    ByteString data;
    rig.Device->ReadDump(77, data);
    EXPECT_EQ(data, page);
}

TEST(FTDII2CEndToEnd, NoSerialPortAndNoRawRead) {
    TRig rig(4);
    ICrConnectionPtr cable = rig.Device->Connection();
    try {
        cable->GetSerialPort();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid connection type");
    }
    // On this cable Read returns empty bytes instead of throwing.
    EXPECT_EQ(cable->Read(5), ByteString());
    EXPECT_EQ(std::get<int32_t>(cable->GetProperty(PropInterfaceType)), 1);
}

}  // namespace
}  // namespace cronal::test
