// The LPT I2C cable end to end: the engine with the cable current, on a simulated parallel port
// whose registers reach the emulated EKLZ through a bit-level I2C slave.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "driver/protocol/CronalFrame.h"
#include "driver/protocol/DriverError.h"
#include "tests/support/SimulatedPort.h"

namespace cronal::test {
namespace {

using namespace std::chrono_literals;

int32_t NoLinkCode(const std::function<void()>& exchange) {
    try {
        exchange();
    } catch (const EDriverError& e) {
        return e.Code;
    }
    return 0;
}

ByteString EveryByteValueTwice() {
    ByteString page;
    for (int i = 0; i < DumpPageSize; ++i) page.push_back(static_cast<char>(i < 256 ? i : 511 - i));
    return page;
}

TEST(LptI2CEndToEnd, StatusIsOneWriteAndOneReadTransaction) {
    TI2CRig rig;
    const TCrStatus1 status = rig.Device->ReadStatus1();
    EXPECT_EQ(status.DeviceSerial, "1234567");
    EXPECT_EQ(status.Flags, rig.Emu->WithDevice([](emu::TEklzDevice& d) { return d.Flags(); }));

    const emu::TI2CSlaveCounts counts = rig.Slave->Counts();
    EXPECT_EQ(counts.AddressBytes, ByteString("\x04\x05", 2));
    EXPECT_EQ(counts.BytesWritten, TCronalFrame::Encode(ByteString("\x07\x01", 2)).size());
    EXPECT_EQ(counts.Frames, 1u);
    EXPECT_EQ(counts.Stops, 2u) << "each transaction ends with a STOP";
    EXPECT_EQ(rig.Device->Statistics().CommandsSucceeded, 1);
    EXPECT_EQ(rig.Device->Statistics().RetryCount, 0);
}

TEST(LptI2CEndToEnd, DumpPageComesOverTheBusBitForBit) {
    TI2CRig rig;
    const ByteString page = EveryByteValueTwice();
    rig.Emu->WithDevice([&](emu::TEklzDevice& d) { d.Memory().Write(4321u * DumpPageSize, page); });
    ByteString data;
    rig.Device->ReadDump(4321, data);
    EXPECT_EQ(data, page);
    // STX, LEN 1, result code, the page, CRC.
    EXPECT_EQ(rig.Device->RxData().size(), 4u + DumpPageSize);
}

struct TAddressCase {
    uint32_t cardBase;
    const char* portName;
    bool reached;
};

TEST(LptI2CEndToEnd, PortNameChoosesTheCardThatIsTalkedTo) {
    const TAddressCase cases[] = {
        {0x278, "278h, LPT2", true},
        {0x378, "378h, LPT1", true},
        // Nothing at 278h: the lines read high, so no device acknowledges.
        {0x378, "278h, LPT2", false},
    };
    for (const TAddressCase& c : cases) {
        SCOPED_TRACE(c.portName);
        TI2CRig rig(c.cardBase, c.portName);
        rig.Device->SetSignalDelay(20);
        const int32_t code = NoLinkCode([&] { rig.Device->ReadStatus1(); });
        EXPECT_EQ(code, c.reached ? 0 : -1);
        EXPECT_EQ(rig.Port->OpenedBase(), c.portName[0] == '2' ? 0x278u : 0x378u);
        EXPECT_EQ(rig.Connection->GetText(), std::string("LPT, ") + std::string(c.portName, 4) + ", 20 мкс.");
    }
}

TEST(LptI2CEndToEnd, DeviceThatNeverAcknowledgesFailsEveryAttemptAtItsFirstByte) {
    TI2CRig rig;
    rig.Slave->SetAddress(0x03);
    EXPECT_EQ(NoLinkCode([&] { rig.Device->ReadStatus1(); }), -1);
    const emu::TI2CSlaveCounts counts = rig.Slave->Counts();
    // One address byte per write attempt (RetryCount 3), not one byte of the frame.
    EXPECT_EQ(counts.AddressBytes, ByteString("\x04\x04\x04", 3));
    EXPECT_EQ(counts.BytesWritten, 0u);
    EXPECT_EQ(rig.Emu->FramesReceived(0x07), 0u);
    EXPECT_EQ(rig.Device->Statistics().CommandCount, 0);
}

TEST(LptI2CEndToEnd, CommandOutlastingItsTimeoutFailsInTheFinalBusCheck) {
    struct {
        const char* fault;
        int32_t code;
    } const cases[] = {
        {"delay:300", 0},    // within the 1000 ms the engine gives a status request
        {"delay:3000", -1},  // the device still holds the bus when the wait ends
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        TI2CRig rig;
        ASSERT_FALSE(rig.Emu->AddFault(c.fault));
        EXPECT_EQ(NoLinkCode([&] { rig.Device->ReadStatus1(); }), c.code);
        // The whole frame went in once; nothing after it reached the device.
        EXPECT_EQ(rig.Emu->FramesReceived(0x07), 1u);
        if (c.code == 0) {
            EXPECT_GE(rig.Device->Statistics().TotalAckTime, 300) << "the device's working time";
        } else {
            EXPECT_EQ(rig.Slave->Counts().AddressBytes, ByteString("\x04", 1));
        }
    }
}

TEST(LptI2CEndToEnd, FrameIsAcknowledgedOnceTheDeviceHasTakenItWhateverFollows) {
    struct {
        const char* name;
        std::function<void(TI2CRig&)> fault;
        bool acknowledged;
    } const cases[] = {
        {"device busy past the release wait", [](TI2CRig& rig) { rig.Emu->AddFault("delay:2000"); }, true},
        {"device at another address", [](TI2CRig& rig) { rig.Slave->SetAddress(0x03); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TI2CRig rig;
        c.fault(rig);
        TCrCommandRec command;
        command.TxData = TCronalFrame::Encode(ByteString("\x07\x01", 2));
        command.Timeout = 200;
        rig.Device->Connect();
        EXPECT_EQ(NoLinkCode([&] { rig.Connection->SendCommand(command); }), -1);
        EXPECT_EQ(command.Acknowledged, c.acknowledged);
    }
}

TEST(LptI2CEndToEnd, DeviceHoldingTheClockOnceDataIsFreeMustBeRestarted) {
    TI2CRig rig;
    rig.Slave->Hang();
    try {
        rig.Device->ReadStatus1();
        ADD_FAILURE() << "no error";
    } catch (const EDriverError& e) {
        ADD_FAILURE() << "driver error " << e.Code << " " << e.what();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Необходимо перезапустить ЭКЛЗ");
    }
    EXPECT_EQ(rig.Slave->Counts().Starts, 0u);
    // Restarted, the device answers again.
    rig.Slave->ClearFaults();
    EXPECT_NO_THROW(rig.Device->ReadStatus1());
}

TEST(LptI2CEndToEnd, CancelFromAnotherThreadEndsTheTransactionAtTheNextLineOperation) {
    TI2CRig rig;
    // The cancel arrives at a fixed register access in the middle of reading the page.
    constexpr uint64_t cancelAt = 2000;
    rig.Port->SetAfterAccess([&](uint64_t access) {
        if (access == cancelAt) std::thread([&] { rig.Device->CancelIO(); }).join();
    });
    ByteString data;
    EXPECT_THROW(rig.Device->ReadDump(7, data), EAbort);
    EXPECT_EQ(rig.Port->Accesses(), cancelAt) << "the port was used after the cancel";
    EXPECT_EQ(rig.Device->Statistics().CommandCount, 0);
}

TEST(LptI2CEndToEnd, CancelEndsTheWaitForABusyDevice) {
    emu::TEklzConfig config = TI2CRig::Config();
    config.InitTimeMs = 100000;  // as long as the engine waits for archive initialisation
    TI2CRig rig(0x378, "378h, LPT1", config);
    std::thread canceller([&] {
        for (int i = 0; i < 10000 && rig.Emu->FramesReceived(0x26) == 0; ++i) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);
        rig.Device->CancelIO();
    });
    EXPECT_THROW(rig.Device->InitArchive(), EAbort);
    canceller.join();
    EXPECT_EQ(rig.Emu->FramesReceived(0x26), 1u);
}

TEST(LptI2CEndToEnd, ReadCutShortDoesNotBlockTheNextCommand) {
    // A status exchange on a free bus takes a fixed number of line changes.
    uint64_t plainWrites = 0;
    {
        TI2CRig rig;
        rig.Device->ReadStatus1();
        plainWrites = rig.Port->Writes();
    }
    // Cancelled at points spread over one byte of the page, the device is sometimes left holding
    // SDA low for a 0 bit; the next command then clocks it free before it starts.
    int clockedFree = 0;
    for (uint64_t cancelAt = 2000; cancelAt < 2040; cancelAt += 3) {
        SCOPED_TRACE(cancelAt);
        TI2CRig rig;
        rig.Emu->WithDevice([&](emu::TEklzDevice& d) { d.Memory().Write(7u * DumpPageSize, EveryByteValueTwice()); });
        rig.Port->SetAfterAccess([&](uint64_t access) {
            if (access == cancelAt) rig.Device->CancelIO();
        });
        ByteString data;
        EXPECT_THROW(rig.Device->ReadDump(7, data), EAbort);
        rig.Port->SetAfterAccess(nullptr);
        const uint64_t before = rig.Port->Writes();
        EXPECT_NO_THROW(rig.Device->ReadStatus1());
        if (rig.Port->Writes() - before > plainWrites) ++clockedFree;
    }
    EXPECT_GT(clockedFree, 0) << "no cancel point left the device holding SDA";
}

}  // namespace
}  // namespace cronal::test
