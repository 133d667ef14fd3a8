// The FTDI binding over libftdi1: which library is bound (CRONAL_FTDI_LIB, then libftd2xx.so,
// then libftdi1), the real libftdi1 with no adapter attached, the D2XX calls over a fake
// libftdi1 whose adapters loop their UARTs back (the rate programmed after a bit mode, the
// kernel's serial driver taken and given back, reads that end in time or on a cancel), and the
// other cables working when no FTDI library can be loaded.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <memory>
#include <stdexcept>
#include <string>

#include "driver/connections/ConnectionFTRS.h"
#include "driver/connections/Connections.h"
#include "driver/connections/D2XX.h"
#include "driver/connections/FTDevice.h"
#include "driver/connections/SerialPort.h"
#include "driver/protocol/CrDevice.h"
#include "driver/protocol/DriverError.h"
#include "emulator/EmuCore.h"
#include "emulator/EmuPreset.h"
#include "emulator/EmuServer.h"
#include "tests/connections_ftdi/fake/FakeLibFtdi.h"

namespace cronal::test {
namespace {

using namespace d2xx;

const char* const Missing = "/nonexistent/libmissing.so";

std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

void ExpectNothingBound() {
    EXPECT_FALSE(Loaded());
    EXPECT_EQ(UseCount(), 0);
    EXPECT_EQ(BoundLibrary(), "");
    EXPECT_EQ(Api().FT_ListDevices, nullptr);
    EXPECT_EQ(Api().FT_SetUSBParameters, nullptr);
}

// Each test chooses its libraries; CRONAL_FTDI_LIB and the defaults are put back afterwards.
class LibFtdiBinding : public ::testing::Test {
protected:
    void SetUp() override {
        const char* chosen = std::getenv("CRONAL_FTDI_LIB");
        if (chosen) saved_ = chosen;
        hadChosen_ = chosen != nullptr;
        unsetenv("CRONAL_FTDI_LIB");
    }
    void TearDown() override {
        if (hadChosen_)
            setenv("CRONAL_FTDI_LIB", saved_.c_str(), 1);
        else
            unsetenv("CRONAL_FTDI_LIB");
        SetDefaultLibraries("", "");
        ExpectNothingBound();
    }

    // libftd2xx.so and libftdi1 as the binding will look for them.
    void Use(const char* chosen, const char* vendor, const char* libFtdi) {
        if (chosen)
            setenv("CRONAL_FTDI_LIB", chosen, 1);
        else
            unsetenv("CRONAL_FTDI_LIB");
        SetDefaultLibraries(vendor, libFtdi);
    }

private:
    std::string saved_;
    bool hadChosen_ = false;
};

TEST_F(LibFtdiBinding, LibraryIsChosenByVariableThenVendorThenLibFtdi) {
    const struct {
        const char* Chosen;   // CRONAL_FTDI_LIB, nullptr: not set
        const char* Vendor;   // in place of libftd2xx.so
        const char* LibFtdi;  // in place of libftdi1.so.2
        std::string Bound;    // the file bound, or the error
    } cases[] = {
        {FAKE_FTD2XX_PATH, Missing, FAKE_LIBFTDI_PATH, FAKE_FTD2XX_PATH},
        {nullptr, FAKE_FTD2XX_PATH, FAKE_LIBFTDI_PATH, FAKE_FTD2XX_PATH},
        {nullptr, Missing, FAKE_LIBFTDI_PATH, FAKE_LIBFTDI_PATH},
        // the variable stands for both: no fallback, and its library must offer the D2XX calls
        {"/nonexistent/chosen.so", FAKE_FTD2XX_PATH, FAKE_LIBFTDI_PATH, "Error loading library /nonexistent/chosen.so"},
        {FAKE_LIBFTDI_PATH, Missing, FAKE_LIBFTDI_PATH, "Symbol not found: FT_ListDevices"},
        // neither: the error names the first library tried
        {nullptr, Missing, "/nonexistent/libftdi1.so.2", std::string("Error loading library ") + Missing},
        // a library found but incomplete is not used, nor replaced by the other
        {nullptr, Missing, BROKEN_LIBFTDI_PATH, "Symbol not found: ftdi_read_pins"},
        {nullptr, BROKEN_FTD2XX_PATH, FAKE_LIBFTDI_PATH, "Symbol not found: FT_SetUSBParameters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Chosen ? c.Chosen : "(not set)") + " | " + c.Vendor + " | " + c.LibFtdi);
        Use(c.Chosen, c.Vendor, c.LibFtdi);
        std::string bound;
        const std::string error = MessageOf([&] {
            Load();
            bound = BoundLibrary();
            EXPECT_NE(Api().FT_SetUSBParameters, nullptr);
            Unload();
        });
        EXPECT_EQ(error == "(no error)" ? bound : error, c.Bound);
        ExpectNothingBound();
    }
}

TEST_F(LibFtdiBinding, RealLibFtdiWithoutAdaptersListsNothingAndCannotOpen) {
    void* real = dlopen("libftdi1.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!real) GTEST_SKIP() << "libftdi1.so.2 is not installed (Debian package libftdi1-2)";
    dlclose(real);
    Use(nullptr, Missing, "");
    int32_t count = -1;
    ASSERT_EQ(TD2Device::GetDeviceCount(count), FT_OK);
    if (count != 0) GTEST_SKIP() << "an FTDI adapter is attached to this machine";
    EXPECT_EQ(TFTDevice::GetDeviceNames(), "");
    {
        TFTDevice device;
        EXPECT_EQ(MessageOf([&] { device.OpenBySerial("FT123456"); }), "Ошибка D2: 2, Устройство не найдено");
        EXPECT_EQ(BoundLibrary(), "libftdi1.so.2");
        EXPECT_FALSE(device.Opened());
        EXPECT_EQ(MessageOf([&] { device.Purge(); }), "Ошибка D2: Устройство не открыто");
    }
    ExpectNothingBound();
}

// The fake libftdi1's control calls: the test opens the same file the binding opens.
class TFakeLibFtdi {
public:
    TFakeLibFtdi() {
        module_ = dlopen(FAKE_LIBFTDI_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!module_) throw std::runtime_error(dlerror());
        reset_ = reinterpret_cast<void (*)(int, int)>(dlsym(module_, "fakeftdi_reset"));
        state_ = reinterpret_cast<int (*)(char*, int)>(dlsym(module_, "fakeftdi_state"));
        live_ = reinterpret_cast<int (*)()>(dlsym(module_, "fakeftdi_live_contexts"));
        kernelDriver_ = reinterpret_cast<int (*)(int)>(dlsym(module_, "fakeftdi_kernel_driver"));
        setKernelDriver_ = reinterpret_cast<void (*)(int, int)>(dlsym(module_, "fakeftdi_set_kernel_driver"));
        events_ = reinterpret_cast<int (*)(char*, int)>(dlsym(module_, "fakeftdi_usb_events"));
        receive_ = reinterpret_cast<void (*)(const char*, int)>(dlsym(module_, "fakeftdi_receive"));
        if (!reset_ || !state_ || !live_ || !kernelDriver_ || !setKernelDriver_ || !events_ || !receive_)
            throw std::runtime_error("fake libftdi1 without its control calls");
    }
    ~TFakeLibFtdi() { dlclose(module_); }

    void Reset(int devices, int chunk = 0) { reset_(devices, chunk); }
    // The value of one "key=value" word of the adapter's state.
    std::string State(const std::string& key) {
        char text[512];
        state_(text, sizeof text);
        const std::string state = std::string(" ") + text + " ";
        const size_t at = state.find(" " + key + "=");
        if (at == std::string::npos) return "?";
        const size_t from = at + key.size() + 2;
        return state.substr(from, state.find(' ', from) - from);
    }
    int LiveContexts() { return live_(); }
    // Whether the kernel's serial driver holds the adapter at index (its ttyUSB is there).
    bool KernelDriver(int index) { return kernelDriver_(index) != 0; }
    void SetKernelDriver(int index, bool bound) { setKernelDriver_(index, bound ? 1 : 0); }
    // "detach:<serial> claim:<serial> ..." since the reset.
    std::string UsbEvents() {
        char text[1024];
        events_(text, sizeof text);
        return text;
    }
    // Bytes that reach the first adapter's UART from outside.
    void Receive(const std::string& bytes) { receive_(bytes.data(), static_cast<int>(bytes.size())); }

private:
    void* module_ = nullptr;
    void (*reset_)(int, int) = nullptr;
    int (*state_)(char*, int) = nullptr;
    int (*live_)() = nullptr;
    int (*kernelDriver_)(int) = nullptr;
    void (*setKernelDriver_)(int, int) = nullptr;
    int (*events_)(char*, int) = nullptr;
    void (*receive_)(const char*, int) = nullptr;
};

class LibFtdiAdapter : public LibFtdiBinding {
protected:
    void SetUp() override {
        LibFtdiBinding::SetUp();
        Use(nullptr, Missing, FAKE_LIBFTDI_PATH);
        fake.Reset(1);
    }
    void TearDown() override {
        EXPECT_EQ(fake.LiveContexts(), 0) << "every libftdi1 context is freed";
        LibFtdiBinding::TearDown();
    }

    TFakeLibFtdi fake;
};

TEST_F(LibFtdiAdapter, ListsAndOpensTheAdapterBySerialNumber) {
    EXPECT_EQ(TFTDevice::GetDeviceNames(), "0. " FAKEFTDI_DESCRIPTION ", №" FAKEFTDI_SERIAL "\r\n");
    TConnectionFTRS serial;
    EXPECT_EQ(serial.GetPortNames(), "0. " FAKEFTDI_DESCRIPTION ", №" FAKEFTDI_SERIAL "\r\n");

    TFTDevice device;
    EXPECT_EQ(MessageOf([&] { device.OpenBySerial("FT000000"); }), "Ошибка D2: 2, Устройство не найдено");
    device.OpenBySerial(FAKEFTDI_SERIAL);
    EXPECT_TRUE(device.Opened());
    EXPECT_EQ(fake.State("open"), "1");
    // A second user cannot take the adapter while it is open.
    TFTDevice other;
    EXPECT_EQ(MessageOf([&] { other.OpenBySerial(FAKEFTDI_SERIAL); }), "Ошибка D2: 3, Устройство не открыто");
    EXPECT_TRUE(device.Close());
    EXPECT_EQ(fake.State("open"), "0");
    other.OpenBySerial(FAKEFTDI_SERIAL);
    EXPECT_EQ(fake.State("open"), "1");
}

TEST_F(LibFtdiAdapter, SettingsReachTheAdapter) {
    TFTDevice device;
    device.OpenBySerial(FAKEFTDI_SERIAL);
    device.SetBaudRate(115200);
    device.SetDataCharacteristics(8, 2, 2);
    device.SetDTR(true);
    device.SetRTS(false);
    device.SetLatencyTimer(2);
    device.SetUSBParameters(64, 64);
    device.SetTimeouts(150, 250);
    const struct {
        const char* Key;
        const char* Value;
    } expected[] = {
        {"baud", "115200"},   {"line", "8,2,2,0"},     {"dtr", "1"},          {"rts", "0"},
        {"latency", "2"},     {"read_chunk", "64"},    {"write_chunk", "64"}, {"read_timeout", "150"},
        {"write_timeout", "250"},
    };
    for (const auto& e : expected) EXPECT_EQ(fake.State(e.Key), e.Value) << e.Key;
    EXPECT_EQ(device.GetLatencyTimer(), 2);

    // Values the adapter refuses come back as the D2XX statuses.
    const struct {
        std::function<void()> Call;
        const char* Message;
    } refused[] = {
        {[&] { device.SetBaudRate(50); }, "Ошибка D2: 7, Неверное значение скорости"},
        {[&] { device.SetLatencyTimer(0); }, "Ошибка D2: 6, Неверное значение параметра"},
        {[&] { device.SetDataCharacteristics(9, 0, 0); }, "Ошибка D2: 6, Неверное значение параметра"},
        {[&] { device.SetUSBParameters(100, 64); }, "Ошибка D2: 6, Неверное значение параметра"},
    };
    for (const auto& r : refused) EXPECT_EQ(MessageOf(r.Call), r.Message);
    EXPECT_EQ(fake.State("baud"), "115200") << "a refused rate leaves the old one";
}

TEST_F(LibFtdiAdapter, CbusBitBangSetsMaskAndReadsPins) {
    TFTDevice device;
    device.OpenBySerial(FAKEFTDI_SERIAL);
    const struct {
        uint8_t Mask;
        uint8_t Pins;  // outputs at their level, inputs pulled up
    } cases[] = {{0xF1, 0x01}, {0xE1, 0x01}, {0xD1, 0x03}, {0xF3, 0x03}, {0xF0, 0x00}, {0xC0, 0x03}};
    for (const auto& c : cases) {
        device.SetBitMode(c.Mask, FT_BITMODE_CBUS_BITBANG);
        EXPECT_EQ(fake.State("bitmode"), "0x20");
        EXPECT_EQ(device.GetBitMode(), c.Pins) << int(c.Mask);
    }
    device.SetBitMode(0, FT_BITMODE_RESET);
    EXPECT_EQ(fake.State("bitmode"), "0x00");
}

TEST_F(LibFtdiAdapter, ReadGathersBytesAndStopsShortAtTheTimeout) {
    for (int chunk : {0, 1}) {  // all at once, or one byte per USB transfer
        SCOPED_TRACE(chunk);
        fake.Reset(1, chunk);
        TFTDevice device;
        device.OpenBySerial(FAKEFTDI_SERIAL);
        device.SetTimeouts(30, 30);
        device.Write(ByteString("\x02\x01\x07\x06\x00", 5));
        EXPECT_EQ(device.Read(4), ByteString("\x02\x01\x07\x06", 4));
        EXPECT_EQ(device.Read(1), ByteString("\x00", 1));

        // Three of five bytes: the D2XX call returns them with FT_OK, the device reports no link.
        device.Write("abc");
        try {
            device.Read(5);
            FAIL() << "a short read must fail";
        } catch (const EDriverError& e) {
            EXPECT_EQ(e.Code, -1);
        }
    }
}

TEST_F(LibFtdiAdapter, RawCallsKeepTheD2XXConventions) {
    Load();
    const TD2XXApi& api = Api();
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(api.FT_OpenEx(const_cast<char*>(FAKEFTDI_DESCRIPTION), FT_OPEN_BY_DESCRIPTION, &handle), FT_OK);
    ASSERT_EQ(api.FT_SetTimeouts(handle, 20, 20), FT_OK);

    char data[8] = "12345";
    DWORD count = 0;
    ASSERT_EQ(api.FT_Write(handle, data, 3, &count), FT_OK);
    EXPECT_EQ(count, 3u);
    DWORD queued = 0;
    EXPECT_EQ(api.FT_GetQueueStatus(handle, &queued), FT_OK);
    EXPECT_EQ(queued, 3u);
    char in[8] = {};
    EXPECT_EQ(api.FT_Read(handle, in, 5, &count), FT_OK) << "a time-out is not an error";
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::string(in, 3), "123");

    // Purging the receive side drops what came, ours as well as the adapter's.
    ASSERT_EQ(api.FT_Write(handle, data, 4, &count), FT_OK);
    EXPECT_EQ(api.FT_GetQueueStatus(handle, &queued), FT_OK);
    EXPECT_EQ(api.FT_Purge(handle, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
    EXPECT_EQ(api.FT_Read(handle, in, 1, &count), FT_OK);
    EXPECT_EQ(count, 0u);

    ULONG type = 0;
    char serial[16] = {}, description[64] = {};
    EXPECT_EQ(api.FT_GetDeviceInfo(handle, &type, nullptr, serial, description, nullptr), FT_OK);
    EXPECT_EQ(type, 5u) << "FT232R";
    EXPECT_STREQ(serial, FAKEFTDI_SERIAL);
    EXPECT_STREQ(description, FAKEFTDI_DESCRIPTION);
    EXPECT_EQ(api.FT_EE_Read(handle, nullptr), FT_NOT_SUPPORTED);
    EXPECT_EQ(api.FT_CyclePort(handle), FT_NOT_SUPPORTED);
    EXPECT_EQ(api.FT_SetFlowControl(handle, 0x0100, 0, 0), FT_OK);
    EXPECT_EQ(fake.State("flow"), "0x0100");

    ASSERT_EQ(api.FT_Close(handle), FT_OK);
    // A handle once closed is refused, not followed.
    EXPECT_EQ(api.FT_Read(handle, in, 1, &count), FT_INVALID_HANDLE);
    EXPECT_EQ(api.FT_Close(handle), FT_INVALID_HANDLE);
    Unload();
}

TEST_F(LibFtdiAdapter, NoAdapterPresent) {
    fake.Reset(0);
    EXPECT_EQ(TFTDevice::GetDeviceNames(), "");
    TFTDevice device;
    EXPECT_EQ(MessageOf([&] { device.OpenBySerial(FAKEFTDI_SERIAL); }), "Ошибка D2: 2, Устройство не найдено");
}

TEST_F(LibFtdiAdapter, UnloadClosesAdaptersLeftOpen) {
    Load();
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(Api().FT_Open(0, &handle), FT_OK);
    EXPECT_EQ(fake.State("open"), "1");
    Unload();
    EXPECT_EQ(fake.State("open"), "0");
}

// ---- the FTDI serial cable over libftdi1 ----

TConnectionParams CableParams(const std::string& serial, int32_t baudRate) {
    TConnectionParams params;
    params.PortName = "0. " FAKEFTDI_DESCRIPTION ", №" + serial;
    params.BaudRate = baudRate;
    params.RetryCount = 3;
    params.ByteTimeout = 50;
    return params;
}

// The cable's Open ends with the CBUS bit mode, in which libftdi1 programs four times the rate it
// is given: every later change of speed, by the cable or by its port, must still give the chip
// the rate asked for.
TEST_F(LibFtdiAdapter, SpeedChangedAfterTheBitModeIsTheSpeedProgrammed) {
    TConnectionFTRS connection;
    connection.SetParams(CableParams(FAKEFTDI_SERIAL, 9600));
    connection.Open();
    ASSERT_EQ(fake.State("bitmode"), "0x20");
    EXPECT_EQ(fake.State("baud"), "9600");
    const ISerialPortPtr port = connection.GetSerialPort();
    for (int32_t rate : {19200, 4800, 115200, 921600, 9600}) {
        SCOPED_TRACE(rate);
        connection.SetParams(CableParams(FAKEFTDI_SERIAL, rate));
        EXPECT_EQ(fake.State("baud"), std::to_string(rate)) << "set by the cable";
        port->SetBaudRate(rate == 9600 ? 57600 : 9600);
        EXPECT_EQ(fake.State("baud"), rate == 9600 ? "57600" : "9600") << "set by the port";
    }
    EXPECT_EQ(fake.State("bitmode"), "0x20") << "the bit mode stays as it was";
    // ... and a rate set once the bit mode is reset is not changed either.
    connection.Close();
    TFTDevice device;
    device.OpenBySerial(FAKEFTDI_SERIAL);
    device.SetBitMode(0, FT_BITMODE_RESET);
    device.SetBaudRate(38400);
    EXPECT_EQ(fake.State("baud"), "38400");
}

// libftdi1 unbinds the kernel's serial driver from the adapter it opens (its ttyUSB goes away).
// Only the adapter in use may lose it, and it gets it back when it is closed, however that
// happens; an adapter that had no driver bound gets none.
TEST_F(LibFtdiAdapter, OnlyTheAdapterInUseLeavesTheKernelDriverAndGetsItBack) {
    fake.Reset(3);
    const std::string listed = "0. " FAKEFTDI_DESCRIPTION ", №" FAKEFTDI_SERIAL "\r\n"
                               "1. " FAKEFTDI_DESCRIPTION ", №" FAKEFTDI_SERIAL_1 "\r\n"
                               "2. " FAKEFTDI_DESCRIPTION ", №" FAKEFTDI_SERIAL_2 "\r\n";
    EXPECT_EQ(TFTDevice::GetDeviceNames(), listed);
    EXPECT_EQ(fake.UsbEvents(), "") << "listing claims nothing";

    const std::string used = FAKEFTDI_SERIAL_1;
    const struct {
        const char* What;
        bool BoundBefore;
        std::function<void(TConnectionFTRS&)> Close;
    } cases[] = {
        {"closed by the cable", true, [](TConnectionFTRS& c) { c.Close(); }},
        {"closed by its port", true, [](TConnectionFTRS& c) { c.GetSerialPort()->Close(); }},
        {"closed as the cable goes", true, [](TConnectionFTRS&) {}},
        {"no driver bound before", false, [](TConnectionFTRS& c) { c.Close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        fake.Reset(3);
        fake.SetKernelDriver(1, c.BoundBefore);
        {
            TConnectionFTRS connection;
            connection.SetParams(CableParams(used, 9600));
            connection.Open();
            EXPECT_EQ(fake.UsbEvents(), c.BoundBefore ? "detach:" + used + " claim:" + used : "claim:" + used);
            EXPECT_FALSE(fake.KernelDriver(1));
            EXPECT_TRUE(fake.KernelDriver(0));
            EXPECT_TRUE(fake.KernelDriver(2));
            c.Close(connection);
        }
        EXPECT_EQ(fake.KernelDriver(1), c.BoundBefore);
        EXPECT_EQ(fake.UsbEvents(), c.BoundBefore ? "detach:" + used + " claim:" + used + " release:" + used +
                                                        " attach:" + used
                                                  : "claim:" + used + " release:" + used);
        EXPECT_TRUE(fake.KernelDriver(0));
        EXPECT_TRUE(fake.KernelDriver(2));
    }

    // An adapter the library still holds when it is unloaded is given back too.
    fake.Reset(3);
    Load();
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(Api().FT_OpenEx(const_cast<char*>(FAKEFTDI_SERIAL_2), FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_OK);
    EXPECT_FALSE(fake.KernelDriver(2));
    Unload();
    EXPECT_TRUE(fake.KernelDriver(2));
}

// The port starts with time-outs of 0: a read then takes what is there instead of waiting for
// bytes that may never come (the object's lock is held meanwhile).
TEST_F(LibFtdiAdapter, PortReadWithTimeoutZeroTakesWhatIsThere) {
    TConnectionFTRS connection;
    connection.SetParams(CableParams(FAKEFTDI_SERIAL, 9600));
    const ISerialPortPtr port = connection.GetSerialPort();
    port->Open();
    auto read = std::async(std::launch::async, [&] {
        const auto start = std::chrono::steady_clock::now();
        try {
            port->Read(1);
            ADD_FAILURE() << "a byte out of nothing";
        } catch (const EDriverError& e) {
            EXPECT_EQ(e.Code, -1);
        }
        return std::chrono::steady_clock::now() - start;
    });
    if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the read waits for ever";
        fake.Receive("x");  // lets it end
    }
    EXPECT_LT(read.get(), std::chrono::seconds(1));

    fake.Receive("ab");
    EXPECT_EQ(port->Read(2), "ab");
}

// A read with a long time-out ends when CancelIO comes from another thread, and the port works
// again after Reset.
TEST_F(LibFtdiAdapter, PortReadWithALongTimeoutEndsOnCancel) {
    TConnectionFTRS connection;
    connection.SetParams(CableParams(FAKEFTDI_SERIAL, 9600));
    const ISerialPortPtr port = connection.GetSerialPort();
    port->SetTimeouts(0, 0, 10000, 0, 1000);
    port->Open();
    const auto start = std::chrono::steady_clock::now();
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        connection.CancelIO();
    });
    EXPECT_THROW(port->Read(1), EAbort);
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    EXPECT_THROW(port->Read(1), EAbort) << "until Reset";
    port->Reset();
    fake.Receive("z");
    EXPECT_EQ(port->Read(1), "z");
}

TEST_F(LibFtdiBinding, WithoutAnyFtdiLibraryTheOtherCablesWork) {
    Use(nullptr, Missing, "/nonexistent/libftdi1.so.2");
    auto emulator = std::make_shared<emu::TEklzEmulator>();
    emulator->WithDevice([](emu::TEklzDevice& d) { return emu::ApplyPreset(d); });
    emu::TEmuServer server(emulator);
    const std::string pty = server.OpenPty();
    server.Start();

    TCrDevice device(CreateConnections());
    for (auto& connection : device.Connections()) {
        try {
            if (auto port = std::dynamic_pointer_cast<TSerialPort>(connection->GetSerialPort()))
                port->SetClosePause(0);
        } catch (const Exception&) {
            // cables without a serial port
        }
    }
    device.SetBaudRate(9600);
    device.SetRetryCount(3);
    device.SetByteTimeout(300);

    device.SetConnectionIndex(3);
    device.SetPortName("0. Cable, №FT123456");
    EXPECT_EQ(MessageOf([&] { device.ReadStatus1(); }), std::string("Error loading library ") + Missing);
    EXPECT_EQ(device.Connections()[3]->GetPortNames(), "");
    ExpectNothingBound();

    device.SetConnectionIndex(0);
    device.SetPortName(pty);
    EXPECT_EQ(device.ReadStatus1().DeviceSerial, "1234567");
    device.Disconnect();
    server.Stop();
}

}  // namespace
}  // namespace cronal::test
