// The serial port against a pseudo-terminal (the test plays the device on the master side) and
// against a loopback TCP server.
#include "driver/connections/SerialPort.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"

#include "driver/protocol/DriverError.h"
#include "tests/connections/PtyPair.h"
#include "tests/connections/TcpServer.h"

namespace cronal {
namespace {

using test::PtyPair;
using test::TcpServer;
using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string AllByteValues() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    return bytes;
}

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        port.SetPortName(pty.SlavePath());
        port.SetClosePause(0);
        port.SetTimeouts(100, 1, 300, 1, 300);
    }

    PtyPair pty;
    TSerialPort port;
};

TEST(SerialPortDefaults, FreshPortIsClosedWithTheDocumentedSettings) {
    TSerialPort port;
    EXPECT_FALSE(port.Opened());
    EXPECT_EQ(port.GetBaudRate(), 57600);
    EXPECT_EQ(port.GetPortName(), "/dev/ttyS0");
    EXPECT_FALSE(port.GetDTR());
    EXPECT_FALSE(port.GetRTS());
    EXPECT_EQ(port.GetTimeouts(), (TSerialTimeouts{1000, 0, 10000, 0, 1000}));
    port.SetTimeout(300);
    EXPECT_EQ(port.GetTimeouts(), (TSerialTimeouts{300, 0, 300, 0, 300}));
}

TEST(SerialPortNames, DevicePathOfEachKindOfName) {
    struct Case {
        const char* name;
        const char* path;
    } cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM12", "/dev/ttyS11"},
        {"com2", "/dev/ttyS1"},
        {"COM0", "/dev/COM0"},
        {"COMX", "/dev/COMX"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"ttyACM1", "/dev/ttyACM1"},
        {"tcp://localhost:4000", "tcp://localhost:4000"},
    };
    for (const auto& c : cases) EXPECT_EQ(TSerialPort::DevicePath(c.name), c.path) << c.name;
    EXPECT_TRUE(TSerialPort::IsNetworkName("tcp://10.0.0.1:2000"));
    EXPECT_FALSE(TSerialPort::IsNetworkName("/dev/ttyS0"));
}

TEST_F(SerialPortTest, EveryByteValuePassesUnchangedBothWays) {
    const std::string bytes = AllByteValues();
    port.Write(bytes);
    EXPECT_EQ(pty.Read(bytes.size()), bytes);
    pty.Write(bytes);
    port.SetTimeouts(100, 1, 1000, 1, 1000);
    EXPECT_EQ(port.Read(int32_t(bytes.size())), bytes);
}

TEST_F(SerialPortTest, OpensRaw8N1AtTheStoredRateAndFollowsRateChanges) {
    port.SetBaudRate(9600);
    EXPECT_FALSE(port.Opened());  // settings made while closed wait for the open
    port.Open();
    ASSERT_TRUE(port.Opened());
    termios tio = pty.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B9600));
    EXPECT_EQ(cfgetispeed(&tio), speed_t(B9600));
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);

    port.SetBaudRate(115200);  // re-applied on the open port
    tio = pty.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B115200));
    EXPECT_EQ(port.GetBaudRate(), 115200);
}

// How an open that fails is reported: the code (-1 no link for now, -100 a failure to fix) and the
// message naming the port and the reason.
struct TOpenFailure {
    int32_t Code = 0;  // 0: opened
    std::string Message;
};

TOpenFailure TryOpen(TSerialPort& port) {
    try {
        port.Open();
        return {};
    } catch (const EDriverError& e) {
        return {e.Code, e.Message()};
    } catch (const ESerialPortException& e) {
        return {-100, e.Message()};
    }
}

TEST_F(SerialPortTest, SecondOpenerIsRefusedUntilTheFirstCloses) {
    port.Open();
    TSerialPort other;
    other.SetClosePause(0);
    other.SetPortName(pty.SlavePath());
    const TOpenFailure failure = TryOpen(other);
    EXPECT_EQ(failure.Code, -1) << "a port held by another program is no link for now";
    EXPECT_EQ(failure.Message, "Невозможно открыть порт \"" + pty.SlavePath() + "\": порт занят другой программой");
    EXPECT_FALSE(other.Opened());
    port.Close();
    EXPECT_NO_THROW(other.Open());
}

// Each reason a tty cannot be opened, in the message with the port's name.
TEST(SerialPortOpen, TheMessageSaysWhyThePortCannotBeOpened) {
    PtyPair pty;
    const std::string locked = pty.SlavePath();
    test::TempDir dir;
    const std::string noAccess = dir.Path() + "/ttyNOACCESS";
    test::WriteFile(noAccess, "");
    chmod(noAccess.c_str(), 0);
    struct Case {
        std::string port;
        int32_t code;
        std::string reason;  // after "Невозможно открыть порт \"<port>\": "
    };
    std::vector<Case> cases = {
        {"/dev/cronal-no-such-port", -100, "нет такого устройства (/dev/cronal-no-such-port)"},
        {"COM97", -100, "нет такого устройства (/dev/ttyS96)"},
        {locked, -1, "порт занят другой программой"},
        {"tcp://no-port-given", -100, "нужно имя вида tcp://узел:порт"},
    };
    // Root opens every file: the permission case is for everybody else.
    if (geteuid() != 0) cases.push_back({noAccess, -100, "нет прав доступа: добавьте пользователя в группу \""});
    TSerialPort holder;
    holder.SetPortName(locked);
    holder.Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        TSerialPort port;
        port.SetPortName(c.port);
        const TOpenFailure failure = TryOpen(port);
        EXPECT_EQ(failure.Code, c.code);
        EXPECT_EQ(failure.Message.rfind("Невозможно открыть порт \"" + c.port + "\": " + c.reason, 0), 0u)
            << failure.Message;
        EXPECT_FALSE(port.Opened());
    }
}

TEST_F(SerialPortTest, EmptyWriteAndZeroReadNeitherOpenNorCheckTheCancelFlag) {
    port.CancelIO();
    EXPECT_NO_THROW(port.Write(""));
    EXPECT_EQ(port.Read(0), "");
    EXPECT_FALSE(port.Opened());
}

TEST_F(SerialPortTest, CancelFlagStopsTransfersUntilResetOrClose) {
    port.Open();
    port.CancelIO();
    try {
        port.Read(1);
        FAIL() << "read ran with the cancel flag set";
    } catch (const EAbort& e) {
        EXPECT_EQ(e.Message(), "Операция отменена");
    }
    EXPECT_THROW(port.Write("x"), EAbort);
    EXPECT_THROW(port.Open(), EAbort);
    EXPECT_THROW(port.CheckCancelled(), EAbort);

    port.Reset();
    pty.Write("a");
    EXPECT_EQ(port.Read(1), "a");

    port.CancelIO();
    port.Close();  // clears the flag too
    pty.Write("b");
    EXPECT_EQ(port.Read(1), "b");
}

TEST_F(SerialPortTest, CancelFromAnotherThreadEndsAWaitingRead) {
    port.SetTimeouts(0, 0, 100000, 0, 1000);  // a read that would wait 100 s for its byte
    port.Open();
    std::thread canceller([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        port.CancelIO();
    });
    EXPECT_THROW(port.Read(1), EAbort);
    canceller.join();
    port.Reset();
    pty.Write("c");
    EXPECT_EQ(port.Read(1), "c");  // a stale wake-up does not disturb the next read
}

TEST_F(SerialPortTest, ReadWaitsTheFullStoredConstantNotTheLimitedOne) {
    port.SetTimeouts(0, 0, 1500, 0, 1000);
    EXPECT_EQ(port.GetTimeouts().ReadTotalTimeoutConstant, 1500);
    auto start = Clock::now();
    try {
        port.Read(1);
        FAIL() << "read without data succeeded";
    } catch (const EDriverError& e) {
        EXPECT_EQ(e.Code, -1);
        EXPECT_EQ(e.Message(), "Нет связи с устройством");
    }
    EXPECT_GE(MsSince(start), 1500);
}

TEST_F(SerialPortTest, ReadCompletedAfterItsDeadlineFails) {
    // No time-outs at all: the read waits for its byte, but its deadline is 0 ms.
    port.SetTimeouts(0, 0, 0, 0, 0);
    port.Open();
    std::thread device([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pty.Write("d");
    });
    try {
        port.Read(1);
        FAIL() << "late data was accepted";
    } catch (const EDriverError& e) {
        EXPECT_EQ(e.Code, -1);
    }
    device.join();
}

TEST_F(SerialPortTest, ReadCollectsBytesThatComeInPieces) {
    port.SetTimeouts(200, 1, 1000, 1, 1000);
    port.Open();
    std::thread device([this] {
        for (char c : std::string("piece")) {
            pty.Write(std::string(1, c));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    EXPECT_EQ(port.Read(5), "piece");
    device.join();
}

TEST_F(SerialPortTest, PurgeDropsWhatHasArrived) {
    port.Open();
    pty.Write("stale");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    port.Purge();
    pty.Write("z");
    EXPECT_EQ(port.Read(1), "z");
}

TEST_F(SerialPortTest, PurgeAndCloseDropTheRestOfAPartlyReadAnswer) {
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "close" : "purge");
        pty.Write("ab");
        EXPECT_EQ(port.Read(1), "a");  // "b" has come in and waits for the next read
        if (close) {
            port.Close();
        } else {
            port.Purge();
        }
        pty.Write("z");
        EXPECT_EQ(port.Read(1), "z");
    }
}

TEST_F(SerialPortTest, FlushSucceedsOnAnOpenLine) {
    port.Write("abc");
    EXPECT_NO_THROW(port.Flush());
    EXPECT_EQ(pty.Read(3), "abc");
}

TEST_F(SerialPortTest, HungUpDeviceIsNoLink) {
    port.SetTimeouts(0, 0, 100000, 0, 1000);
    port.Open();
    pty.CloseMaster();
    try {
        port.Read(1);
        FAIL() << "read from a hung-up line succeeded";
    } catch (const EDriverError& e) {
        EXPECT_EQ(e.Code, -1);
    }
    EXPECT_TRUE(port.Opened());  // errors leave the port open
}

TEST_F(SerialPortTest, ModemLinesOnALineWithoutThemFailAndKeepTheFlags) {
    port.Open();  // driving the lines at open is not an error on a pseudo-terminal
    EXPECT_THROW(port.SetDTR(true), EOSError);
    EXPECT_FALSE(port.GetDTR());
    EXPECT_THROW(port.SetRTS(true), EOSError);
    EXPECT_FALSE(port.GetRTS());
}

// The pause after closing a tty is waited for only when this port opens the same tty again within
// it: closing (and so ending a program) does not wait, and another port opens at once.
TEST_F(SerialPortTest, TheClosePauseComesBeforeReopeningTheSameTtyOnly) {
    const int32_t pause = 3000;
    port.SetClosePause(pause);
    port.Open();
    port.SetPortName(pty.SlavePath());
    EXPECT_TRUE(port.Opened()) << "the same name does nothing";

    auto start = Clock::now();
    port.Close();
    EXPECT_LT(MsSince(start), pause) << "closing does not wait for the pause";
    port.Open();
    EXPECT_GE(MsSince(start), pause) << "reopening the same tty waits for the rest of it";

    PtyPair other;
    port.SetPortName(other.SlavePath());  // closes the first tty
    start = Clock::now();
    port.Open();
    EXPECT_LT(MsSince(start), pause) << "another tty opens at once";
    EXPECT_EQ(port.GetPortName(), other.SlavePath());

    // A cancel ends the wait before a reopen.
    port.SetPortName(pty.SlavePath());
    port.Open();
    port.Close();
    std::thread canceller([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        port.CancelIO();
    });
    EXPECT_THROW(port.Open(), EAbort);
    canceller.join();
}

// ---- TCP serial server ---------------------------------------------------------------------

class SerialPortTcpTest : public ::testing::Test {
protected:
    void SetUp() override {
        port.SetPortName(server.PortName());
        port.SetClosePause(0);
        port.SetTimeouts(100, 1, 500, 1, 500);
        port.Open();
        ASSERT_TRUE(server.Accept());
    }

    TcpServer server;
    TSerialPort port;
};

TEST_F(SerialPortTcpTest, CarriesEveryByteValueBothWays) {
    const std::string bytes = AllByteValues();
    port.Write(bytes);
    EXPECT_EQ(server.Receive(bytes.size()), bytes);
    server.Send(bytes);
    EXPECT_EQ(port.Read(int32_t(bytes.size())), bytes);
}

TEST_F(SerialPortTcpTest, HasNoModemLinesAndKeepsItsRate) {
    EXPECT_THROW(port.SetDTR(true), EOSError);
    EXPECT_THROW(port.SetRTS(false), EOSError);
    EXPECT_FALSE(port.GetDTR());
    port.SetBaudRate(115200);  // stored, nothing to apply
    EXPECT_EQ(port.GetBaudRate(), 115200);
    EXPECT_TRUE(port.Opened());
    EXPECT_NO_THROW(port.Flush());
}

TEST_F(SerialPortTcpTest, PurgeDropsWhatHasArrived) {
    server.Send("stale");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    port.Purge();
    server.Send("z");
    EXPECT_EQ(port.Read(1), "z");
}

// A connection the server closes or resets (a server that serves one client at a time turns a second
// one away so) is no link naming the port, and the next operation connects again. Closing a TCP port
// never waits.
TEST_F(SerialPortTcpTest, AConnectionClosedOrResetByTheServerIsNoLinkAndIsMadeAgain) {
    const std::string lost = "Нет связи с устройством: порт \"" + server.PortName() +
                             "\" закрыл соединение (занят другой программой или сервер остановлен)";
    port.SetClosePause(5000);
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        if (reset) server.ResetClient(); else server.CloseClient();
        try {
            port.Write("x");
            port.Read(1);
            FAIL() << "read from a closed connection succeeded";
        } catch (const EDriverError& e) {
            EXPECT_EQ(e.Code, -1);
            EXPECT_EQ(e.Message(), lost);
        }
        EXPECT_FALSE(port.Opened());
        port.Open();
        ASSERT_TRUE(server.Accept());
        server.Send("z");
        EXPECT_EQ(port.Read(1), "z");
    }
    auto start = Clock::now();
    port.Close();
    EXPECT_LT(MsSince(start), 5000) << "no pause after closing a TCP port";
}

TEST(SerialPortTcp, NobodyListeningIsNoLinkNamingThePort) {
    std::string name;
    {
        TcpServer gone;  // a port that was free a moment ago and is closed now
        name = gone.PortName();
    }
    TSerialPort port;
    port.SetPortName(name);
    const TOpenFailure failure = TryOpen(port);
    EXPECT_EQ(failure.Code, -1);
    EXPECT_EQ(failure.Message,
              "Невозможно открыть порт \"" + name + "\": соединение отклонено (сервер не запущен или занят)");
    EXPECT_FALSE(port.Opened());
}

}  // namespace
}  // namespace cronal
