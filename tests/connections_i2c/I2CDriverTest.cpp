// The bit-level master and the LPT I2C cable against a scripted port: the control register values,
// the line waits of the bus check, the cancel flag, port names and texts, the errors of the real
// port access when no port can be opened, and direct port access granted thread by thread and
// only ever on the two parallel ports.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/Errors.h"
#include "driver/connections/ConnectionI2C.h"
#include "driver/connections/Connections.h"
#include "driver/connections/GiveIO.h"
#include "driver/connections/I2CDriver.h"
#include "driver/protocol/DriverError.h"

namespace cronal::test {
namespace {

// A port whose status register follows a script (by the number of the read) and which records
// every write.
class TScriptedPort : public IPortAccess {
public:
    void Open(uint32_t baseAddress) override {
        open = true;
        openedBase = baseAddress;
    }
    void Close() override { open = false; }
    bool IsOpen() const override { return open; }
    uint8_t ReadPort(uint32_t address) override {
        reads.push_back(address);
        return status(static_cast<int>(reads.size()) - 1);
    }
    void WritePort(uint32_t address, uint8_t value) override { writes.emplace_back(address, value); }

    size_t Accesses() const { return reads.size() + writes.size(); }

    bool open = false;
    uint32_t openedBase = 0;
    // Both lines high, with the cable's unused inputs set, unless a test says otherwise.
    std::function<uint8_t(int read)> status = [](int) { return uint8_t(0xFF); };
    std::vector<uint32_t> reads;
    std::vector<std::pair<uint32_t, uint8_t>> writes;
};

constexpr uint8_t SclBit = 0x20;
constexpr uint8_t SdaBit = 0x10;
// Status bits the cable does not use, set to show that only bits 5 and 4 are looked at.
constexpr uint8_t OtherBits = 0xCF;

struct TDriverFixture : ::testing::Test {
    std::shared_ptr<TScriptedPort> port = std::make_shared<TScriptedPort>();
    TI2CDriver driver{port};

    // How often the master has released SCL so far.
    int Pulses() const {
        int pulses = 0;
        for (const auto& w : port->writes)
            if ((w.second & 0x01) == 0) ++pulses;
        return pulses;
    }
};

// ---- Control register ----

struct TLineCase {
    bool scl, sda;
    uint8_t control;
};

TEST_F(TDriverFixture, EachLineStateGivesItsControlValueAtBasePlusTwo) {
    const TLineCase cases[] = {
        {true, true, 0xFC},
        {false, true, 0xFD},
        {true, false, 0xFE},
        {false, false, 0xFF},
    };
    for (uint32_t base : {0x378u, 0x278u}) {
        driver.SetBaseAddress(base);
        for (const TLineCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "base " << std::hex << base << " SCL " << c.scl << " SDA " << c.sda);
            c.sda ? driver.SDAHigh() : driver.SDALow();
            c.scl ? driver.SCLHigh() : driver.SCLLow();
            ASSERT_FALSE(port->writes.empty());
            EXPECT_EQ(port->writes.back().first, base + 2);
            EXPECT_EQ(port->writes.back().second, c.control);
            EXPECT_EQ(driver.ControlValue(), c.control);
        }
    }
}

// ---- Sense reads and the bus check ----

struct TBusCase {
    const char* name;
    std::function<uint8_t(int)> status;
    enum { Passes, NoLink, Restart } outcome;
};

TEST_F(TDriverFixture, BusCheckTellsAStuckLineFromADeviceThatMustBeRestarted) {
    const TBusCase cases[] = {
        {"both lines free", [](int) { return uint8_t(OtherBits | SclBit | SdaBit); }, TBusCase::Passes},
        {"clock stretched for a while",
         [](int read) { return uint8_t(OtherBits | SdaBit | (read >= 3 ? SclBit : 0)); }, TBusCase::Passes},
        {"SCL held low", [](int) { return uint8_t(OtherBits | SdaBit); }, TBusCase::NoLink},
        {"SDA held low", [](int) { return uint8_t(OtherBits | SclBit); }, TBusCase::NoLink},
        {"SCL pulled low once SDA is free",
         [](int read) { return uint8_t(OtherBits | (read == 0 ? SclBit : SdaBit)); }, TBusCase::Restart},
        // A device caught sending a byte lets SDA go after the master's third extra clock.
        {"SDA freed by clocking", [this](int) { return uint8_t(OtherBits | SclBit | (Pulses() >= 4 ? SdaBit : 0)); },
         TBusCase::Passes},
    };
    for (const TBusCase& c : cases) {
        SCOPED_TRACE(c.name);
        port->status = c.status;
        port->reads.clear();
        port->writes.clear();
        driver.SetWaitLimit(5);
        switch (c.outcome) {
            case TBusCase::Passes:
                EXPECT_NO_THROW(driver.BusCheck());
                break;
            case TBusCase::NoLink:
                try {
                    driver.BusCheck();
                    ADD_FAILURE() << "no error";
                } catch (const EDriverError& e) {
                    EXPECT_EQ(e.Code, -1);
                    EXPECT_STREQ(e.what(), "Нет связи с устройством");
                }
                break;
            case TBusCase::Restart:
                try {
                    driver.BusCheck();
                    ADD_FAILURE() << "no error";
                } catch (const EDriverError& e) {
                    ADD_FAILURE() << "a driver error with code " << e.Code;
                } catch (const Exception& e) {
                    EXPECT_STREQ(e.what(), "Необходимо перезапустить ЭКЛЗ");
                }
                break;
        }
        for (uint32_t address : port->reads) EXPECT_EQ(address, 0x379u);
    }
}

TEST_F(TDriverFixture, SenseReadsLookOnlyAtTheirOwnStatusBits) {
    port->status = [](int) { return uint8_t(OtherBits | SclBit); };
    EXPECT_TRUE(driver.ReadSCL());
    EXPECT_FALSE(driver.ReadSDA());
    port->status = [](int) { return uint8_t(SdaBit); };
    EXPECT_FALSE(driver.ReadSCL());
    EXPECT_TRUE(driver.ReadSDA());
}

TEST_F(TDriverFixture, ByteWithoutAcknowledgeIsNoLinkAfterItsNinthClock) {
    // SDA reads high at the acknowledge clock: nobody answers.
    try {
        driver.WriteByte(0xA5);
        ADD_FAILURE() << "no error";
    } catch (const EDriverError& e) {
        EXPECT_EQ(e.Code, -1);
    }
    // Eight data bits and the acknowledge bit: SCL released nine times, and left low.
    EXPECT_EQ(Pulses(), 9);
    EXPECT_EQ(port->writes.back().second & 0x01, 0x01);
}

// ---- Cancel ----

TEST_F(TDriverFixture, CancelStopsEveryLineOperationBeforeThePortIsTouched) {
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"SDAHigh", [&] { driver.SDAHigh(); }},   {"SCLLow", [&] { driver.SCLLow(); }},
        {"SCLHigh", [&] { driver.SCLHigh(); }},   {"ReadSDA", [&] { driver.ReadSDA(); }},
        {"Start", [&] { driver.Start(); }},       {"WriteByte", [&] { driver.WriteByte(0x04); }},
        {"ReadByte", [&] { driver.ReadByte(); }}, {"BusCheck", [&] { driver.BusCheck(); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        driver.CancelIO();
        const size_t before = port->Accesses();
        try {
            operation();
            ADD_FAILURE() << "not cancelled";
        } catch (const EAbort& e) {
            EXPECT_STREQ(e.what(), "Операция отменена");
        }
        EXPECT_EQ(port->Accesses(), before);
    }
    driver.Reset();
    EXPECT_NO_THROW(driver.SDAHigh());
    driver.CancelIO();
    driver.Close();
    EXPECT_NO_THROW(driver.SDAHigh()) << "Close clears the cancel flag";
}

// ---- The cable ----

struct TConnectionFixture : ::testing::Test {
    std::shared_ptr<TScriptedPort> port = std::make_shared<TScriptedPort>();
    TConnectionI2C connection{port};

    void SetPort(const std::string& name, int32_t signalDelay = 0) {
        TConnectionParams params;
        params.PortName = name;
        params.SignalDelay = signalDelay;
        params.ByteTimeout = 5;
        params.RetryCount = 3;
        connection.SetParams(params);
    }
};

TEST_F(TConnectionFixture, PortNameGivesTheBaseAddressTheCableOpensAndShows) {
    const std::pair<const char*, uint32_t> names[] = {
        {"378h, LPT1", 0x378}, {"278h, LPT2", 0x278}, {"378", 0x378}, {"278h", 0x278}};
    for (const auto& [name, base] : names) {
        SCOPED_TRACE(name);
        SetPort(name, 20);
        connection.Open();
        EXPECT_EQ(port->openedBase, base);
        connection.Close();
    }
    SetPort("278h, LPT2", 20);
    EXPECT_EQ(connection.GetText(), "LPT, 278h, 20 мкс.");
    SetPort("3bch", 0);
    EXPECT_EQ(connection.GetText(), "LPT, 3BCh, 0 мкс.");
}

// Another base address may be anything (a disk controller, a timer): the cable refuses it
// before any port is opened or touched.
TEST_F(TConnectionFixture, PortNameOutsideTheListIsRefusedAtOpen) {
    for (const char* name : {"3bch", "3BCh, LPT3", "2", "000", "FFFh", "379h, LPT1"}) {
        SCOPED_TRACE(name);
        SetPort(name);
        try {
            connection.Open();
            ADD_FAILURE() << "opened";
        } catch (const Exception& e) {
            EXPECT_EQ(e.what(), std::string("Порт \"") + name +
                                    "\" не подходит для кабеля LPT: укажите порт из списка (378h, LPT1 или 278h, LPT2)");
        }
        EXPECT_FALSE(port->open);
        EXPECT_EQ(port->Accesses(), 0u);
    }
}

TEST_F(TConnectionFixture, NameWithoutHexDigitsFailsAtOpenNotWhenItIsPushed) {
    SetPort("278h, LPT2");
    for (const char* name : {"COM1", "/dev/ttyS0", ""}) {
        SCOPED_TRACE(name);
        // Settings are pushed to the current cable while the name may still be another cable's.
        EXPECT_NO_THROW(SetPort(name));
        EXPECT_EQ(connection.Driver().BaseAddress(), 0x278u);
        EXPECT_THROW(connection.Open(), EConvertError);
        EXPECT_FALSE(port->open);
    }
}

TEST_F(TConnectionFixture, FixedAnswersOfTheCable) {
    EXPECT_EQ(connection.GetName(), "Кабель LPT, I2C");
    EXPECT_EQ(connection.GetPortNames(), "378h, LPT1\r\n278h, LPT2\r\n");
    EXPECT_EQ(connection.GetProperty(PropCapBaudRate), TPropertyValue(false));
    EXPECT_EQ(connection.GetProperty(PropCapSignalDelay), TPropertyValue(true));
    EXPECT_EQ(connection.GetProperty(PropInterfaceType), TPropertyValue(int32_t(1)));
    EXPECT_EQ(connection.GetProperty(7), TPropertyValue(int32_t(0)));
    try {
        connection.GetSerialPort();
        ADD_FAILURE() << "a serial port";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid connection type");
    }
    SetPort("378h, LPT1");
    connection.Open();
    EXPECT_EQ(connection.Read(10), ByteString());
    EXPECT_EQ(port->Accesses(), 0u) << "Read touches the bus";
}

TEST(ConnectionTable, LptCableIsAtIndexOne) {
    const auto connections = CreateConnections();
    ASSERT_GE(connections.size(), 2u);
    EXPECT_NE(std::dynamic_pointer_cast<TConnectionI2C>(connections[1]), nullptr);
}

TEST_F(TConnectionFixture, ParametersComeBackAsTheyWereSet) {
    TConnectionParams params;
    params.PortName = "278h, LPT2";
    params.BaudRate = 9600;
    params.RetryCount = 4;
    params.ByteTimeout = 150;
    params.SignalDelay = 7;
    params.DeviceOnTime = 11;
    params.DeviceOffTime = 12;
    connection.SetParams(params);
    EXPECT_EQ(connection.GetParams(), params);
    EXPECT_EQ(connection.Driver().SignalDelay(), 7);
}

// ---- Real port access ----

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/cronal-giveio-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) path = pattern;
    }
    ~TempDir() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
    std::string path;
};

std::string OpenError(TGiveIO& port, uint32_t base) {
    try {
        port.Open(base);
    } catch (const EGiveIOException& e) {
        return e.what();
    }
    return "opened";
}

TEST(GiveIO, BaseAddressesMapToTheirPpdevDevices) {
    EXPECT_EQ(TGiveIO::DeviceName(0x378), "parport0");
    EXPECT_EQ(TGiveIO::DeviceName(0x278), "parport1");
    EXPECT_EQ(TGiveIO::DeviceName(0x3BC), "");
}

TEST(GiveIO, DeviceThatCannotBeOpenedNamesItsPathAndTheSystemReason) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    // No such device: ENOENT.
    TGiveIO missing(dir.path, false);
    EXPECT_EQ(OpenError(missing, 0x278),
              "Ошибка создания файла " + dir.path + "/parport1\r\n" + std::strerror(ENOENT));
    EXPECT_FALSE(missing.IsOpen());
    // A file that is no parallel port: it opens, but cannot be claimed.
    std::ofstream(dir.path + "/parport0") << "not a port";
    TGiveIO notAPort(dir.path, false);
    EXPECT_EQ(OpenError(notAPort, 0x378),
              "Ошибка создания файла " + dir.path + "/parport0\r\n" + std::strerror(ENOTTY));
    EXPECT_FALSE(notAPort.IsOpen());
}

// Direct port input and output as the processor gives it: a grant holds for the thread that
// asked for it, and an access from any other thread would kill the process (here it is counted).
class TThreadPortIO : public IDirectPortIO {
public:
    bool Permit(uint32_t base, uint32_t count, bool on) override {
        std::lock_guard<std::mutex> lock(mutex_);
        permits.push_back(base);
        if (on && refuse_ != 0) {
            errno = refuse_;
            return false;
        }
        for (uint32_t port = base; port < base + count; ++port) {
            if (on)
                granted_.insert({std::this_thread::get_id(), port});
            else
                granted_.erase({std::this_thread::get_id(), port});
        }
        return true;
    }
    uint8_t In(uint32_t address) override {
        Access(address);
        return 0xFF;
    }
    void Out(uint32_t address, uint8_t) override { Access(address); }

    void Refuse(int error) { refuse_ = error; }
    int faults = 0;    // accesses without a grant on their thread
    int accesses = 0;
    std::vector<uint32_t> permits;  // bases asked for, granted or taken back

private:
    void Access(uint32_t address) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++accesses;
        if (!granted_.count({std::this_thread::get_id(), address})) ++faults;
    }

    std::mutex mutex_;
    std::set<std::pair<std::thread::id, uint32_t>> granted_;
    int refuse_ = 0;
};

// Without a ppdev device the port is reached directly. The exchange may run on a thread other
// than the one that opened the port, one that even existed before: each thread is granted the
// port before its first access.
TEST(GiveIO, DirectAccessIsGrantedOnEveryThreadBeforeItsFirstAccess) {
    TempDir dir;  // no ppdev devices in it
    auto io = std::make_shared<TThreadPortIO>();
    TGiveIO port(dir.path, true, io);

    std::mutex mutex;
    std::condition_variable turn;
    int step = 0;  // 1: the port is open, 2: the thread has used it
    std::thread early([&] {
        std::unique_lock<std::mutex> lock(mutex);
        turn.wait(lock, [&] { return step == 1; });
        port.WritePort(0x37A, 0xFC);
        port.ReadPort(0x379);
        step = 2;
        turn.notify_all();
    });
    port.Open(0x378);
    EXPECT_FALSE(port.UsesDevice());
    {
        std::lock_guard<std::mutex> lock(mutex);
        step = 1;
    }
    turn.notify_all();
    early.join();
    port.ReadPort(0x379);
    std::thread([&] {
        for (int i = 0; i < 3; ++i) port.WritePort(0x37A, 0xFF);
    }).join();
    EXPECT_EQ(io->accesses, 6);
    EXPECT_EQ(io->faults, 0) << "a thread touched the port without its grant";
    EXPECT_EQ(io->permits, std::vector<uint32_t>({0x378, 0x378, 0x378})) << "one grant per thread";

    // The other port: granted afresh on the thread that uses it.
    port.Open(0x278);
    port.WritePort(0x27A, 0xFC);
    EXPECT_EQ(io->faults, 0);
    port.Close();

    // A thread refused its grant gets the error of the open, not a dead process.
    port.Open(0x378);
    io->Refuse(EPERM);
    std::thread([&] {
        try {
            port.ReadPort(0x379);
            ADD_FAILURE() << "read without a grant";
        } catch (const EGiveIOException& e) {
            EXPECT_EQ(std::string(e.what()), "Ошибка создания файла ioperm 378h\r\n" + std::string(std::strerror(EPERM)));
        }
    }).join();
    EXPECT_EQ(io->faults, 0);
}

TEST(GiveIO, OnlyTheTwoParallelPortsAreEverTouched) {
    TempDir dir;
    auto io = std::make_shared<TThreadPortIO>();
    TGiveIO port(dir.path, true, io);
    for (uint32_t base : {0x3BCu, 0x2F8u, 0x3F8u, 0x0u, 0x379u, 0x1F0u}) {
        SCOPED_TRACE(base);
        char expected[128];
        std::snprintf(expected, sizeof expected,
                      "Порт %.3Xh не является параллельным портом LPT1 (378h) или LPT2 (278h)", base);
        EXPECT_EQ(OpenError(port, base), expected);
        EXPECT_FALSE(port.IsOpen());
    }
    EXPECT_TRUE(io->permits.empty());
    EXPECT_EQ(io->accesses, 0);
}

TEST(GiveIO, RegistersOfAClosedPortCannotBeReached) {
    TGiveIO port("/nonexistent", false);
    const std::function<void()> accesses[] = {[&] { port.ReadPort(0x379); }, [&] { port.WritePort(0x37A, 0xFC); }};
    for (const auto& access : accesses) {
        try {
            access();
            ADD_FAILURE() << "reached";
        } catch (const EGiveIOException& e) {
            EXPECT_STREQ(e.what(), "Файл не открыт");
        }
    }
}

}  // namespace
}  // namespace cronal::test
