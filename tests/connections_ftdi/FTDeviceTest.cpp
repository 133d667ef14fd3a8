// The FTDI access layer: the library bound all or nothing, the use count, the status texts, the
// adapter list, and the CBUS line configurations set only when they change.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "driver/connections/ConnectionFTI2C.h"
#include "driver/connections/ConnectionFTRS.h"
#include "driver/connections/FTDevice.h"
#include "driver/connections/FTI2CBus.h"
#include "driver/protocol/DriverError.h"
#include "tests/connections_ftdi/FakeAdapter.h"

namespace cronal::test {
namespace {

// Runs the action and returns the text of any std::exception it throws, or "(no error)", so
// outcomes are compared as strings; other exception types pass through.
std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// With no library bound, the entry points are back to null and no use is counted, so nothing can
// call into an unloaded library.
void ExpectNothingBound() {
    EXPECT_FALSE(d2xx::Loaded());
    EXPECT_EQ(d2xx::UseCount(), 0);
    EXPECT_EQ(d2xx::Api().FT_ListDevices, nullptr);
    EXPECT_EQ(d2xx::Api().FT_SetUSBParameters, nullptr);
}

TEST(FTDIBinding, LibraryThatCannotBeLoadedLeavesNothingBound) {
    // Changes the variable for the rest of the process; each TFakeAdapter sets it again to its own
    // path.
    setenv("CRONAL_FTDI_LIB", "/nonexistent/libftd2xx.so", 1);
    EXPECT_EQ(MessageOf([] { TFTDevice::GetDeviceNames(); }), "Error loading library /nonexistent/libftd2xx.so");
    ExpectNothingBound();
    // The cables are still made, with no port names, and fail only when used.
    TConnectionFTRS serial;
    EXPECT_EQ(serial.GetPortNames(), "");
    TConnectionParams params;
    params.PortName = "FT123456";
    params.RetryCount = 1;
    serial.SetParams(params);
    EXPECT_EQ(MessageOf([&] { serial.Open(); }), "Error loading library /nonexistent/libftd2xx.so");
    TConnectionFTI2C i2c;
    EXPECT_EQ(i2c.GetPortNames(), "");
    ExpectNothingBound();
}

TEST(FTDIBinding, LibraryMissingOneEntryPointIsNotUsedAtAll) {
    // The broken fake lacks one entry point; the binding then takes none of them and unloads the
    // library.
    TFakeAdapter broken(BROKEN_FTD2XX_PATH);
    EXPECT_EQ(MessageOf([] { TFTDevice::GetDeviceNames(); }), "Symbol not found: FT_SetUSBParameters");
    ExpectNothingBound();
    TFTDevice device;
    EXPECT_EQ(MessageOf([&] { device.OpenBySerial(FAKEFT_SERIAL); }), "Symbol not found: FT_SetUSBParameters");
    // No open reached the fake, so nothing was called in a library that was not fully bound.
    EXPECT_EQ(broken.OpenCount(), 0) << "no call may reach a library that is not taken";
    ExpectNothingBound();
}

// Each TFTDevice holds one use of the library while it exists, opened or not; a static call holds
// one only for its duration.
TEST(FTDIBinding, EveryDeviceHoldsOneUseUntilItGoes) {
    TFakeAdapter fake;
    {
        TFTDevice first;
        first.OpenBySerial(FAKEFT_SERIAL);
        first.SetBaudRate(9600);
        first.Purge();
        EXPECT_EQ(d2xx::UseCount(), 1);
        {
            TFTDevice second;
            // Purge on a device never opened fails with the not-open text, which carries no status
            // number.
            EXPECT_EQ(MessageOf([&] { second.Purge(); }), "Ошибка D2: Устройство не открыто");
            EXPECT_EQ(d2xx::UseCount(), 2);
        }
        EXPECT_EQ(d2xx::UseCount(), 1);
        TFTDevice::GetDeviceNames();  // a class operation holds it only for its call
        EXPECT_EQ(d2xx::UseCount(), 1);
    }
    // Once the last device is gone the library is unloaded.
    ExpectNothingBound();
}

TEST(FTDIDeviceList, SkipsAdaptersWithoutSerialNumberAndCountsThemInTheIndex) {
    TFakeAdapter fake;
    EXPECT_EQ(TFTDevice::GetDeviceList(), std::vector<std::string>({"0. EKLZ FTDI Cable, №FT123456"}));
    // Each name is followed by CRLF, and the serial cable lists the same text.
    EXPECT_EQ(TFTDevice::GetDeviceNames(), "0. EKLZ FTDI Cable, №FT123456\r\n");
    TConnectionFTRS serial;
    EXPECT_EQ(serial.GetPortNames(), "0. EKLZ FTDI Cable, №FT123456\r\n");
}

// The trace hook may be replaced from one thread while another traces calls: every call reaches a
// whole hook (the old or the new one), never one being replaced.
TEST(FTDIDevice, TheTraceHookMayBeReplacedWhileCallsAreTraced) {
    TFakeAdapter adapter;
    std::atomic<bool> stop{false};
    std::atomic<int> traced{0};
    // This thread keeps making library calls, each passing through the trace hook, while the main
    // loop keeps replacing the hook.
    std::thread caller([&] {
        while (!stop) {
            int32_t count = 0;
            TD2Device::GetDeviceCount(count);
        }
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // At least 2000 replacements and 1000 traced calls, but never longer than 30 s, so a slow
    // machine still ends the test.
    for (int i = 0; (i < 2000 || traced < 1000) && std::chrono::steady_clock::now() < until; ++i) {
        // A hook that owns state of its own, as a logging hook does.
        auto lines = std::make_shared<std::vector<std::string>>();
        // A replaced hook is destroyed together with its vector, so a call must hold a whole hook
        // while it runs.
        TD2Device::SetTraceHook([lines, &traced](const std::string& text) {
            lines->push_back(text);
            ++traced;
        });
    }
    stop = true;
    caller.join();
    // Clears the hook before traced, which the last hook refers to, goes out of scope.
    TD2Device::SetTraceHook(nullptr);
    EXPECT_GT(traced.load(), 0);
}

TEST(FTDIDevice, StatusTexts) {
    const struct {
        uint32_t Status;
        const char* Message;
    } cases[] = {
        {1, "Ошибка D2: 1, Неверный дескриптор"},
        {2, "Ошибка D2: 2, Устройство не найдено"},
        {8, "Ошибка D2: 8, Устройство не открыто для стирания"},
        {15, "Ошибка D2: 15, EEPROM не запрограммирована"},
        {17, "Ошибка D2: 17, Другая ошибка"},
        {18, "Ошибка D2: 18, Неизвестная ошибка"},
        {1000, "Ошибка D2: 1000, Неизвестная ошибка"},
    };
    for (const auto& c : cases) {
        // Statuses 18 and 1000 get the same unknown-error text, so any code past the known ones
        // falls to it; status 0 throws nothing.
        EXPECT_EQ(MessageOf([&] { TFTDevice::Check(c.Status); }), c.Message) << c.Status;
    }
    EXPECT_EQ(MessageOf([] { TFTDevice::Check(0); }), "(no error)");
}

TEST(FTDIDevice, OpenBySerialNumberAndShortRead) {
    TFakeAdapter fake;
    TFTDevice device;
    EXPECT_EQ(MessageOf([&] { device.OpenBySerial("NOSUCH"); }), "Ошибка D2: 2, Устройство не найдено");
    EXPECT_FALSE(device.Opened());
    device.OpenBySerial(FAKEFT_SERIAL);
    EXPECT_TRUE(device.Opened());
    device.OpenBySerial("NOSUCH");  // a held handle is kept, whatever the name
    // The second OpenBySerial opened nothing: the fake saw a single open.
    EXPECT_EQ(fake.OpenCount(), 1);

    // Short 50 ms time-outs keep the failing long read below quick.
    device.SetTimeouts(50, 50);
    device.Write(ByteString("\x02\x01\x07\x06", 4));  // status request: ACK then the answer frame
    EXPECT_EQ(device.Read(1), ByteString("\x06", 1));
    try {
        device.Read(1000);  // the answer is shorter
        FAIL() << "a short read must fail";
    } catch (const EDriverError& e) {
        // A read that stops short reports code -1, not a D2 status.
        EXPECT_EQ(e.Code, -1);
    }
}

TEST(FTDIDevice, PortNameGivesTheSerialNumber) {
    // Everything after the first № is the serial number, and a name without one is taken whole:
    // "1. a №b, №c" gives "b, №c".
    EXPECT_EQ(SerialNumberOfPortName("0. Converter, №FT123456"), "FT123456");
    EXPECT_EQ(SerialNumberOfPortName("FT123456"), "FT123456");
    EXPECT_EQ(SerialNumberOfPortName("1. a №b, №c"), "b, №c");
}

TEST(FTDII2CBus, SensingConfigurationIsSetOncePerChange) {
    TFakeAdapter fake;
    auto device = std::make_shared<TFTDevice>();
    device->OpenBySerial(FAKEFT_SERIAL);
    TFTI2CBus bus(device);
    bus.SetSCL(true);
    EXPECT_TRUE(bus.GetSCL());
    EXPECT_TRUE(bus.GetSCL());
    EXPECT_TRUE(bus.GetSDA()) << "an input pin is released and pulled up";
    EXPECT_TRUE(bus.GetSDA());
    EXPECT_TRUE(bus.GetSCL());
    bus.SetLines(true, true);
    EXPECT_TRUE(bus.GetSDA());
    // Eight calls give six masks because repeated reads in the same configuration set nothing:
    // SetSCL gives 0xF1, the two GetSCL 0xE1, the two GetSDA 0xD1, the next GetSCL 0xE1, SetLines
    // 0xF3 and the last GetSDA 0xD3.
    EXPECT_EQ(fake.TakeBitModes(), std::vector<uint8_t>({0xF1, 0xE1, 0xD1, 0xE1, 0xF3, 0xD3}));
}

}  // namespace
}  // namespace cronal::test
