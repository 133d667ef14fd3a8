// The engine with the RS-232 cable against eklz-emu, on a pseudo-terminal and over TCP: each test
// starts its own emulator and stops it however the test ends. The ISP cable's power and mode
// lines are checked against the emulator's power model in-process, through a port that hands its
// bytes and lines to the emulator's serial endpoint.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "driver/connections/ConnectionRS.h"
#include "driver/connections/ConnectionRS_ISP.h"
#include "driver/connections/Connections.h"
#include "driver/connections/SerialPort.h"
#include "driver/protocol/CrDevice.h"
#include "driver/protocol/DriverError.h"
#include "emulator/EmuCore.h"
#include "emulator/EmuEndpoint.h"
#include "tests/support/Emulator.h"

namespace cronal {
namespace {

using test::TEmulator;

constexpr int StatusCode = 0x07;
const ByteString StatusRequest("\x07\x01", 2);

// The RS-232 cable's port, made quick to close (tests reopen ports all the time).
void ShortenClosePause(TCrDevice& device) {
    for (auto& connection : device.Connections()) {
        try {
            if (auto port = std::dynamic_pointer_cast<TSerialPort>(connection->GetSerialPort()))
                port->SetClosePause(0);
        } catch (const Exception&) {
            // cables without a serial port
        }
    }
}

class ExchangeE2ETest : public ::testing::TestWithParam<const char*> {
protected:
    void Start(const std::vector<std::string>& extra = {}) {
        emulator = std::make_unique<TEmulator>(EKLZ_EMU_PATH, TEmulator::TransportNamed(GetParam()), extra);
        ShortenClosePause(device);
        device.SetPortName(emulator->Where());
        device.SetBaudRate(9600);
        device.SetRetryCount(3);
        device.SetByteTimeout(300);  // room for the emulator on a busy machine
    }
    void Fault(const std::string& faultText) { ASSERT_EQ(emulator->Control("fault " + faultText).rfind("OK", 0), 0u); }
    // One status request; the code of the EDriverError it raised, else the result code.
    int32_t Status() {
        ByteString answer;
        try {
            return device.Send(StatusRequest, answer);
        } catch (const EDriverError& e) {
            return e.Code;
        }
    }

    TCrDevice device{CreateConnections()};
    std::unique_ptr<TEmulator> emulator;  // declared last: stopped before the engine goes
};

TEST_P(ExchangeE2ETest, StatusAndSerialNumberExchange) {
    Start({"--serial", "7654321"});
    ByteString answer;
    ASSERT_EQ(device.Send(StatusRequest, answer), 0);
    EXPECT_EQ(answer.size(), 20u);
    std::string serial;
    device.ReadSerialTxt(serial);
    EXPECT_EQ(std::stoull(serial), 7654321u) << serial;
    EXPECT_EQ(device.Statistics().CommandsSucceeded, 2);
    EXPECT_EQ(device.Statistics().RetryCount, 0);
}

TEST_P(ExchangeE2ETest, DumpPageComesInModeOneWithItsFiveHundredTwelveBytes) {
    Start({"--preset"});
    ByteString first, again;
    device.ReadDump(0, first);
    EXPECT_EQ(first.size(), 512u);
    EXPECT_EQ(device.RxData().size(), 2u + 1 + 1 + 512);  // STX, LEN 1, code, page, CRC
    device.ReadDump(0, again);
    EXPECT_EQ(again, first);
    EXPECT_EQ(emulator->FramesReceived(0x03), 2);
}

TEST_P(ExchangeE2ETest, NakedFrameIsWrittenAgain) {
    Start();
    Fault("nak:1");
    EXPECT_EQ(Status(), 0);
    EXPECT_EQ(emulator->FramesReceived(StatusCode), 2);  // the NAKed frame and its repetition
    EXPECT_EQ(device.Statistics().RetryCount, 0);
}

TEST_P(ExchangeE2ETest, NoiseBeforeStxIsPassedOverWithinRetryCountBytes) {
    Start();
    Fault("noise:2");
    EXPECT_EQ(Status(), 0);
    EXPECT_EQ(device.Statistics().RetryCount, 0);

    // Three noise bytes before every answer, the repeated ones too: the STX is never among the
    // first RetryCount bytes.
    Fault("noise:3:3");
    EXPECT_EQ(Status(), 102);
    EXPECT_EQ(emulator->FramesReceived(StatusCode), 2);  // acknowledged once each, never re-sent

    EXPECT_EQ(Status(), 0);  // and the line is usable again
}

TEST_P(ExchangeE2ETest, DamagedAnswerIsAskedForAgainNeverResent) {
    Start();
    Fault("bad-crc:1");
    ByteString answer;
    EXPECT_EQ(device.Send(StatusRequest, answer), 0);
    EXPECT_EQ(answer.size(), 20u);
    EXPECT_EQ(device.Statistics().RetryCount, 1);
    EXPECT_EQ(emulator->FramesReceived(StatusCode), 1);
}

TEST_P(ExchangeE2ETest, SilentDeviceFailsWithNoLink) {
    Start();
    ASSERT_EQ(emulator->Control("power off").rfind("OK", 0), 0u);
    try {
        ByteString answer;
        device.Send(StatusRequest, answer);
        FAIL() << "a device without power answered";
    } catch (const EDriverError& e) {
        EXPECT_EQ(e.Code, -1);
        EXPECT_EQ(e.Message(), "Нет связи с устройством");
    }
    EXPECT_EQ(device.Statistics().CommandCount, 0);  // failed exchanges are not counted
    ASSERT_EQ(emulator->Control("power on").rfind("OK", 0), 0u);
    EXPECT_EQ(Status(), 0);
}

TEST_P(ExchangeE2ETest, CancelFromAnotherThreadEndsALongWait) {
    // Archive initialisation: the engine waits up to 100 s for its answer, the device takes 60 s.
    Start({"--init-time", "60000"});
    std::atomic<bool> done{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (!done) device.CancelIO();
    });
    EXPECT_THROW(device.InitArchive(), EAbort);
    done = true;
    canceller.join();
    EXPECT_EQ(device.Statistics().CommandCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, ExchangeE2ETest, ::testing::Values("pty", "tcp"),
                         [](const auto& info) { return std::string(info.param); });

// Only a pseudo-terminal carries a line speed the emulator can see.
class LineSpeedE2ETest : public ExchangeE2ETest {};

TEST_P(LineSpeedE2ETest, WrongLineSpeedLeavesTheDeviceDeaf) {
    Start();
    device.SetBaudRate(19200);
    EXPECT_EQ(Status(), -1);
    EXPECT_EQ(emulator->FramesReceived(StatusCode), 0);
    device.SetBaudRate(9600);
    EXPECT_EQ(Status(), 0);
}

INSTANTIATE_TEST_SUITE_P(Pty, LineSpeedE2ETest, ::testing::Values("pty"),
                         [](const auto& info) { return std::string(info.param); });

// ---- the ISP cable against the emulator's power model -----------------------------------------

// A serial port whose bytes, DTR (power) and RTS (start mode) go to the emulator's serial end.
// Like a real port, opening drives the lines to the flags last set.
class EndpointPort : public ISerialPort {
public:
    explicit EndpointPort(std::shared_ptr<emu::TEklzEmulator> emulator) : endpoint_(std::move(emulator)) {}

    void Open() override {
        CheckCancelled();
        if (opened_) return;
        opened_ = true;
        endpoint_.SetBaudRate(baudRate_);
        endpoint_.SetDTR(dtr_);
        endpoint_.SetRTS(rts_);
    }
    void Close() override {
        opened_ = false;
        cancelled_ = false;
    }
    void Purge() override {
        Open();
        endpoint_.ReadAvailable();
    }
    void Reset() override { cancelled_ = false; }
    void Flush() override { Open(); }
    void CancelIO() override { cancelled_ = true; }
    void CheckCancelled() override {
        if (cancelled_) RaiseCancelled();
    }
    bool Opened() override { return opened_; }
    void Write(const ByteString& data) override {
        if (data.empty()) return;
        CheckCancelled();
        Open();
        endpoint_.Write(data);
    }
    ByteString Read(int32_t count) override {
        if (count <= 0) return ByteString();
        CheckCancelled();
        Open();
        int deadline = count * timeouts_.ReadTotalTimeoutMultiplier + timeouts_.ReadTotalTimeoutConstant;
        ByteString data = endpoint_.Read(size_t(count), deadline);
        if (data.size() < size_t(count)) RaiseNoLink();
        return data;
    }
    void SetDTR(bool value) override {
        Open();
        endpoint_.SetDTR(value);
        dtr_ = value;
    }
    void SetRTS(bool value) override {
        Open();
        endpoint_.SetRTS(value);
        rts_ = value;
    }
    int32_t GetBaudRate() override { return baudRate_; }
    bool GetDTR() override { return dtr_; }
    bool GetRTS() override { return rts_; }
    void SetBaudRate(int32_t value) override {
        baudRate_ = value;
        if (opened_) endpoint_.SetBaudRate(value);
    }
    std::string GetPortName() override { return name_; }
    void SetPortName(const std::string& value) override {
        if (value == name_) return;
        Close();
        name_ = value;
    }
    void SetTimeout(int32_t value) override { SetTimeouts(value, 0, value, 0, value); }
    void SetTimeouts(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) override { timeouts_ = {a, b, c, d, e}; }

private:
    emu::TEmuEndpoint endpoint_;
    bool opened_ = false;
    std::atomic<bool> cancelled_{false};
    bool dtr_ = false;
    bool rts_ = false;
    int32_t baudRate_ = 9600;
    std::string name_;
    TSerialTimeouts timeouts_{};
};

class IspE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        emulator->SetLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> guard(logLock);
            log.push_back(line);
        });
        // The device sits powered in programming mode until the cable takes it over.
        emulator->SetModeLine(true);
        emulator->SetPowerLine(false);
        emulator->SetPowerLine(true);

        auto connections = CreateConnections();
        isp = std::make_shared<TConnectionRS_ISP>(std::make_shared<EndpointPort>(emulator));
        connections[2] = isp;
        device = std::make_unique<TCrDevice>(std::move(connections));
        device->SetConnectionIndex(2);
        device->SetPortName("emulator");
        device->SetBaudRate(9600);
        device->SetRetryCount(3);
        device->SetByteTimeout(100);
        device->SetDeviceOffTime(0);
        device->SetDeviceOnTime(0);
        ClearLog();
    }
    void ClearLog() {
        std::lock_guard<std::mutex> guard(logLock);
        log.clear();
    }
    size_t Logged(const std::string& text) {
        std::lock_guard<std::mutex> guard(logLock);
        size_t n = 0;
        for (const auto& line : log) n += line.find(text) != std::string::npos;
        return n;
    }
    int32_t Status() {
        ByteString answer;
        return device->Send(StatusRequest, answer);
    }
    bool Programming() {
        return emulator->WithDevice([](emu::TEklzDevice& d) { return d.ProgrammingMode(); });
    }

    std::shared_ptr<emu::TEklzEmulator> emulator = std::make_shared<emu::TEklzEmulator>();
    std::mutex logLock;
    std::vector<std::string> log;
    std::shared_ptr<TConnectionRS_ISP> isp;
    std::unique_ptr<TCrDevice> device;
};

TEST_F(IspE2ETest, FirstCommandAfterOpeningPowerCyclesInWorkingModeLaterOnesDoNot) {
    ASSERT_TRUE(Programming());
    EXPECT_EQ(Status(), 0);
    EXPECT_FALSE(Programming());
    EXPECT_EQ(Logged("power on, working mode"), 1u);

    EXPECT_EQ(Status(), 0);
    EXPECT_EQ(Status(), 0);
    EXPECT_EQ(Logged("power lost"), 1u);
    EXPECT_EQ(Logged("power on"), 1u);

    device->Disconnect();  // Close forgets the mode
    EXPECT_EQ(Status(), 0);
    EXPECT_EQ(Logged("power on, working mode"), 2u);
}

TEST_F(IspE2ETest, ProgrammingModeRestartsTheDeviceWithTheModeLineHigh) {
    EXPECT_EQ(Status(), 0);
    ASSERT_FALSE(Programming());
    isp->SetDeviceMode(2);
    EXPECT_TRUE(Programming());
    EXPECT_EQ(Logged("power on, programming mode"), 1u);
}

TEST_F(IspE2ETest, PowerModeSwitchesTheDeviceOffAndOn) {
    EXPECT_EQ(Status(), 0);
    isp->SetPowerMode(1);
    EXPECT_FALSE(emulator->PowerLine());
    ByteString answer;
    EXPECT_THROW(device->Send(StatusRequest, answer), EDriverError);  // mode 1 is kept: no restart
    isp->SetPowerMode(0);
    EXPECT_TRUE(emulator->PowerLine());
    EXPECT_EQ(Status(), 0);
}

}  // namespace
}  // namespace cronal
