// The RS-232 connections: the byte handshake against a device played by hand on a
// pseudo-terminal, and the ISP cable's power and mode lines against a port that records them.
#include "driver/connections/ConnectionRS.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "common/LogFile.h"
#include "driver/connections/ConnectionRS_ISP.h"
#include "driver/connections/ConnectionUnavailable.h"
#include "driver/connections/Connections.h"
#include "driver/protocol/CronalFrame.h"
#include "driver/protocol/DriverError.h"
#include "tests/support/TempDir.h"
#include "tests/connections/PtyPair.h"
#include "tests/connections/RecordingPort.h"
#include "tests/connections/ScriptedDevice.h"

namespace cronal {
namespace {

using test::PtyPair;
using test::RecordingPort;
using test::ScriptedDevice;
using Clock = std::chrono::steady_clock;

// The log of this test program goes to a folder of its own, set before anything logs.
test::TempDir& LogFolder() {
    // A function-local static, so the folder is made on first use and stays until the program
    // ends, outliving every test that logs into it.
    static test::TempDir dir;
    return dir;
}
// The lambda runs once while this file's globals are initialised, before any test body; the
// overwrite flag 1 replaces a CRONAL_LOG_DIR inherited from the environment.
const bool logFolderSet = [] {
    setenv("CRONAL_LOG_DIR", LogFolder().Path().c_str(), 1);
    return true;
}();

// The ASCII ACK, NAK and ENQ bytes as one-byte strings, so scripted replies can be built by
// concatenating them with frames.
const std::string Ack(1, '\x06');
const std::string Nak(1, '\x15');
const std::string Enq(1, '\x05');

// A status request and a short answer to it.
const ByteString StatusCommand = TCronalFrame::Encode(ByteString("\x07\x01", 2));
const ByteString StatusAnswer = TCronalFrame::Encode(ByteString("\x00\x12\x34\x56", 4));

// Byte i is seed + 7 * i, wrapped to a char: 'a' gives 0x61, 0x68, 0x6F and so on. Two pages with
// different seeds differ at every position, so a wrong or shifted page cannot compare equal.
ByteString Page(char seed) {
    ByteString page;
    for (int i = 0; i < DumpPageSize; ++i) page.push_back(static_cast<char>(seed + i * 7));
    return page;
}

// A dump page answer: STX, LEN 1, the result code, the 512 page bytes and a CRC over all of
// them from LEN on.
ByteString PageAnswer(const ByteString& page) {
    // The CRC is taken over LEN 0x01, result code 0x00 and the page, but not over STX. It is cast
    // to one byte, so the whole answer is 1 + 2 + 512 + 1 = 516 bytes, the 2 + 1 + 1 + 512 checked
    // further down.
    ByteString body = ByteString("\x01\x00", 2) + page;
    return ByteString(1, '\x02') + body + static_cast<char>(TCronalFrame::GetCRC(body));
}

// The defaults give a status request in mode 0 with a 1000 time-out. Tests pass mode 1 for a dump
// page, and other time-outs to shorten or stretch the wait for the answer.
TCrCommandRec Command(const ByteString& frame = StatusCommand, int32_t mode = 0, int32_t timeout = 1000) {
    TCrCommandRec command;
    command.TxData = frame;
    command.Mode = mode;
    command.Timeout = timeout;
    return command;
}

// ---- TConnectionRS on a pseudo-terminal ---------------------------------------------------

class ConnectionRSTest : public ::testing::Test {
protected:
    // The close pause is dropped because cases close and reopen the pseudo-terminal often.
    // Params(3) sets three retries and the default byte time-out of 300.
    void SetUp() override {
        port->SetClosePause(0);
        Params(3);
    }
    // The byte time-out leaves the hand-played device room on a busy machine.
    void Params(int32_t retryCount, int32_t byteTimeout = 300) {
        // Every call rewrites all four fields and hands the whole set to SetParams, so loops can
        // change RetryCount case by case on the same connection.
        params.PortName = pty.SlavePath();
        params.BaudRate = 9600;
        params.RetryCount = retryCount;
        params.ByteTimeout = byteTimeout;
        connection.SetParams(params);
    }
    // One exchange; returns the code of the EDriverError it raised, 0 when it went through.
    int32_t Exchange(TCrCommandRec& command) {
        // Reset comes before each send, so an exchange started here does not inherit a cancel or
        // failure from an earlier case. Only EDriverError is turned into a code; EAbort and other
        // exceptions still escape and fail the test.
        try {
            connection.Reset();
            connection.SendCommand(command);
            return 0;
        } catch (const EDriverError& e) {
            return e.Code;
        }
    }

    // Members are built in this order and destroyed in reverse. The port exists before the
    // connection that takes it, and the pseudo-terminal outlives both.
    PtyPair pty;
    std::shared_ptr<TSerialPort> port = std::make_shared<TSerialPort>();
    TConnectionRS connection{port};
    TConnectionParams params;
};

TEST_F(ConnectionRSTest, StatusExchangeReadsTheAnswerFrame) {
    // ACK and the answer arrive in one write. The connection still has to take them apart: it sets
    // Acknowledged at the ACK and puts the whole encoded frame, STX included, in RxData.
    ScriptedDevice device(pty, {Ack + StatusAnswer});
    auto command = Command();
    ASSERT_EQ(Exchange(command), 0);
    EXPECT_EQ(command.RxData, StatusAnswer);
    EXPECT_TRUE(command.Acknowledged);
    EXPECT_GE(command.AckTime, 0);
    EXPECT_EQ(device.Received(), std::vector<std::string>{StatusCommand});
}

// framesReceived counts the frames the device saw. With RetryCount 3 and three NAKs, frames 1 to 3
// are each refused and no fourth is written, so the trailing ACK and answer are never used and the
// code is -1.
TEST_F(ConnectionRSTest, HandshakeRepeatsTheFrameAfterNakAndStopsAtRetryCount) {
    struct Case {
        const char* what;
        int32_t retryCount;
        std::vector<std::string> replies;
        int32_t code;           // 0: answer read
        size_t framesReceived;  // by the device
        bool acknowledged;
    } cases[] = {
        {"NAK, then ACK", 3, {Nak, Ack + StatusAnswer}, 0, 2, true},
        {"noise before ACK is passed over", 3, {std::string("\x00\xFF\x02\x05", 4) + Ack + StatusAnswer}, 0, 1, true},
        {"NAK RetryCount times", 3, {Nak, Nak, Nak, Ack + StatusAnswer}, -1, 3, false},
        {"one NAK with RetryCount 1", 1, {Nak, Ack + StatusAnswer}, -1, 1, false},
        {"silent device", 3, {}, -1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Params(c.retryCount);
        auto command = Command();
        {
            // The device lives only in this block, so each case's device is gone before
            // Acknowledged is checked and before the next case begins.
            ScriptedDevice device(pty, c.replies);
            EXPECT_EQ(Exchange(command), c.code);
            // let a late frame reach the device before it is counted
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(device.CountReceived(StatusCommand), c.framesReceived);
        }
        EXPECT_EQ(command.Acknowledged, c.acknowledged);
        if (c.code == 0) {
            EXPECT_EQ(command.RxData, StatusAnswer);
        }
    }
}

// RetryCount also limits how many bytes after the ACK are searched for STX. With 3, two noise
// bytes put STX third and it is found. Three noise bytes put it fourth, which gives 102. With 1,
// STX must be the very first byte.
TEST_F(ConnectionRSTest, StxIsLookedForInAtMostRetryCountBytes) {
    struct Case {
        int32_t retryCount;
        size_t noise;  // bytes before STX
        int32_t code;
    } cases[] = {{3, 0, 0}, {3, 2, 0}, {3, 3, 102}, {1, 0, 0}, {1, 1, 102}};
    for (const auto& c : cases) {
        SCOPED_TRACE("RetryCount " + std::to_string(c.retryCount) + ", noise " + std::to_string(c.noise));
        Params(c.retryCount);
        // The noise bytes are 0xFF and sit between the ACK and the answer, so they are met only
        // during the STX search, not while waiting for the ACK.
        ScriptedDevice device(pty, {Ack + std::string(c.noise, '\xFF') + StatusAnswer});
        auto command = Command();
        try {
            connection.Reset();
            connection.SendCommand(command);
            EXPECT_EQ(c.code, 0);
            EXPECT_EQ(command.RxData, StatusAnswer);
        } catch (const EDriverError& e) {
            EXPECT_EQ(e.Code, c.code);
            EXPECT_EQ(e.Message(), "Превышено максимальное количество попыток приема STX");
            // Error 102 comes after the ACK was already taken, so the command stays acknowledged
            // even though the exchange failed.
            EXPECT_TRUE(command.Acknowledged);
        }
    }
}

TEST_F(ConnectionRSTest, LengthZeroLeavesTheAnswerEmpty) {
    // STX followed by LEN 0 and nothing else still succeeds. RxData is then empty rather than
    // holding those two bytes.
    ScriptedDevice device(pty, {Ack + std::string("\x02\x00", 2)});
    auto command = Command();
    ASSERT_EQ(Exchange(command), 0);
    EXPECT_EQ(command.RxData, "");
}

TEST_F(ConnectionRSTest, DumpPageAnswerCarriesItsFiveHundredTwelveBytes) {
    const ByteString answer = PageAnswer(Page('a'));
    // The text after the CRC is left unread: RxData ends exactly at the answer's CRC byte.
    ScriptedDevice device(pty, {Ack + answer + "trailing"});
    // The frame starts with command code 0x03, the code the end-to-end dump test counts. Mode 1
    // tells the connection to expect the long page answer.
    auto command = Command(TCronalFrame::Encode(ByteString("\x03\x00\x10", 3)), 1);
    ASSERT_EQ(Exchange(command), 0);
    EXPECT_EQ(command.RxData.size(), size_t(2 + 1 + 1 + 512));
    EXPECT_EQ(command.RxData, answer);
    EXPECT_TRUE(TCronalFrame::CheckCRC(command.RxData));
}

TEST_F(ConnectionRSTest, DamagedAnswerTakesFiveHundredTwelveMoreBytesOffTheLine) {
    ByteString damaged = StatusAnswer;
    // XOR with 0x55 changes only the final byte, the answer's CRC.
    damaged.back() ^= 0x55;
    {
        // After a bad CRC the connection reads 512 further bytes, and the exchange still returns 0
        // with those bytes appended to RxData. The CRC is not rejected at this level.
        ScriptedDevice device(pty, {Ack + damaged + Page('x')});
        auto command = Command();
        ASSERT_EQ(Exchange(command), 0);
        EXPECT_EQ(command.RxData, damaged + Page('x'));
    }
    {
        // Here the 512 extra bytes never come, so the extra read times out with -1 after the ACK
        // was already accepted.
        ScriptedDevice device(pty, {Ack + damaged});  // nothing follows: no link
        auto command = Command();
        EXPECT_EQ(Exchange(command), -1);
        EXPECT_TRUE(command.Acknowledged);
    }
}

TEST_F(ConnectionRSTest, StaleBytesAreDroppedBeforeTheFrameIsSent) {
    // Opening first gives the stale bytes a port to land in. The 50 ms sleep lets them reach its
    // buffer before the exchange starts.
    connection.Open();
    pty.Write(Ack + StatusAnswer);  // left over from an earlier exchange
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ScriptedDevice device(pty, {Nak, Ack + StatusAnswer});
    auto command = Command();
    ASSERT_EQ(Exchange(command), 0);
    // Had the stale ACK been taken, the first frame would have succeeded and the device would have
    // seen one frame. Two frames mean the stale bytes were dropped and the scripted NAK was
    // honoured.
    EXPECT_EQ(device.CountReceived(StatusCommand), 2u);  // the stale ACK was not taken
}

// An exchange cut short leaves the device's ACK or answer on the way. When those bytes come only
// after the next exchange has begun (here 20 ms after), and before the device answers the next
// frame, they must be dropped, not taken for the next frame's ACK and answer.
TEST_F(ConnectionRSTest, LateBytesOfAnExchangeCutShortAreNotTakenByTheNextOne) {
    // An answer with an ACK byte in its data: what a late answer is mistaken for depends on it.
    const ByteString oldAnswer = TCronalFrame::Encode(ByteString("\x00\x06\x66\x66", 4));
    const ByteString newAnswer = StatusAnswer;
    struct Case {
        const char* what;
        std::string beforeCut;  // what the device sends for the first frame in time
        bool cancel;            // cut by CancelIO (else by the time-out)
        std::string late;       // what it sends once the next exchange has begun
    } cases[] = {
        {"no ACK in time", "", false, Ack + oldAnswer},
        {"no answer in time", Ack, false, oldAnswer},
        {"cancelled before the ACK", "", true, Ack + oldAnswer},
        {"cancelled while the answer is awaited", Ack, true, oldAnswer},
        {"answer cut off in the middle", Ack + oldAnswer.substr(0, 3), false, oldAnswer.substr(3)},
    };
    // A 100 byte time-out and a 150 first-command time-out make the cut-short exchanges end
    // quickly. The second command keeps the default of 1000.
    Params(3, 100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto first = Command(StatusCommand, 0, 150);
        // Plays the device for the first frame: it reads the whole frame and sends what arrives in
        // time. In the cancel cases it then waits 50 ms and cancels from this thread, while the
        // connection is still waiting.
        std::thread device([&] {
            EXPECT_EQ(pty.Read(StatusCommand.size()), StatusCommand);
            pty.Write(c.beforeCut);
            if (c.cancel) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                connection.CancelIO();
            }
        });
        // The first exchange must fail: EDriverError when cut by the time-out, EAbort when
        // cancelled. Which one arrived is checked against c.cancel.
        try {
            connection.Reset();
            connection.SendCommand(first);
            ADD_FAILURE() << "the first exchange went through";
        } catch (const EDriverError& e) {
            EXPECT_FALSE(c.cancel) << e.what();
        } catch (const EAbort&) {
            EXPECT_TRUE(c.cancel);
        }
        // Joined before the variable is reused: move-assigning to a std::thread that is still
        // joinable calls std::terminate.
        device.join();

        // The device answers the second frame only after its late bytes for the first.
        device = std::thread([&] {
            // The 20 ms delay lets the second exchange begin before the late bytes arrive.
            // Dropping stale bytes when the exchange starts therefore cannot catch them.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            pty.Write(c.late);
            EXPECT_EQ(pty.Read(StatusCommand.size()), StatusCommand);
            pty.Write(Ack + newAnswer);
        });
        auto second = Command();
        // Success with newAnswer shows the late bytes were not taken for this frame's ACK or
        // answer. This matters because oldAnswer's data holds a 0x06 that could pass for an ACK.
        EXPECT_EQ(Exchange(second), 0);
        EXPECT_EQ(second.RxData, newAnswer);
        device.join();
    }
}

TEST_F(ConnectionRSTest, RepeatAnswerAsksWithEnq) {
    // The scripted reply has no ACK: a repeat request is answered by the frame alone.
    ScriptedDevice device(pty, {StatusAnswer});
    connection.Open();
    ByteString tx = "junk";
    // tx is overwritten with the single ENQ that was sent, so its earlier contents do not matter.
    EXPECT_EQ(connection.RepeatAnswer(0, 1000, tx), StatusAnswer);
    EXPECT_EQ(tx, Enq);
    EXPECT_EQ(device.Received(), std::vector<std::string>{Enq});
}

TEST_F(ConnectionRSTest, CancelFromAnotherThreadEndsTheWaitForTheAnswer) {
    ScriptedDevice device(pty, {Ack});  // acknowledges, then keeps the answer back
    // A 100000 time-out means only the cancel, after 200 ms, can end the wait. SendCommand is
    // called directly so the EAbort itself can be checked.
    auto command = Command(StatusCommand, 0, 100000);
    std::thread canceller([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        connection.CancelIO();
    });
    EXPECT_THROW(connection.SendCommand(command), EAbort);
    canceller.join();
    EXPECT_TRUE(command.Acknowledged);
    connection.Reset();
}

TEST_F(ConnectionRSTest, ParamsReachThePortAndTheText) {
    EXPECT_EQ(connection.GetParams(), params);
    EXPECT_EQ(port->GetPortName(), pty.SlavePath());
    EXPECT_EQ(port->GetBaudRate(), 9600);
    // The text is the port name and the baud rate joined by a comma and a space.
    EXPECT_EQ(connection.GetText(), pty.SlavePath() + ", 9600");
    EXPECT_EQ(connection.GetSerialPort(), port);
}

TEST_F(ConnectionRSTest, EveryByteSentAndReceivedIsLogged) {
    ScriptedDevice device(pty, {Nak, Ack + StatusAnswer});
    // Logging is on only for this exchange and off again before the file is read.
    Logger().SetEnabled(true);
    auto command = Command();
    int32_t code = Exchange(command);
    Logger().SetEnabled(false);
    ASSERT_EQ(code, 0);
    const std::string log = test::ReadFile(Logger().DailyFileName());
    auto count = [&](const std::string& text) {
        size_t n = 0;
        // Restarting the search at pos + 1 counts occurrences that overlap.
        for (size_t pos = log.find(text); pos != std::string::npos; pos = log.find(text, pos + 1)) ++n;
        return n;
    };
    // The status frame is logged twice, once for the NAKed write and once for the repeat. Incoming
    // bytes are logged per read, so STX and LEN each get a line of their own and the rest of the
    // answer gets one.
    EXPECT_EQ(count("-> " + RecordingPort::Hex(StatusCommand) + "\r\n"), 2u);
    EXPECT_EQ(count("<- 15\r\n"), 1u);
    EXPECT_EQ(count("<- 06\r\n"), 1u);
    EXPECT_EQ(count("<- 02\r\n"), 1u);  // STX and LEN one byte at a time, the rest in one read
    EXPECT_EQ(count("<- " + RecordingPort::Hex(StatusAnswer.substr(2)) + "\r\n"), 1u);
}

// ---- the connection table ---------------------------------------------------------------------

TEST(Connections, TableHoldsTheFiveCablesWithTheirProperties) {
    struct Case {
        const char* name;
        bool capBaudRate;
        bool capSignalDelay;
        int32_t interfaceType;
    } cases[] = {
        {"Кабель RS232", true, false, 0},      {"Кабель LPT, I2C", false, true, 1},
        {"Кабель RS232, ISP", true, false, 0}, {"Кабель FTDI RS232", true, false, 0},
        {"Кабель FTDI I2C", false, true, 1},
    };
    // The order matters: indices 0 and 2 are checked for the RS and ISP types, and each index must
    // carry the name and properties of the same row below.
    auto connections = CreateConnections();
    ASSERT_EQ(connections.size(), 5u);
    EXPECT_NE(std::dynamic_pointer_cast<TConnectionRS>(connections[0]), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<TConnectionRS_ISP>(connections[2]), nullptr);
    for (size_t i = 0; i < 5; ++i) {
        const auto& c = cases[i];
        auto& connection = connections[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(connection->GetName(), c.name);
        EXPECT_EQ(connection->GetProperty(PropCapBaudRate), TPropertyValue(c.capBaudRate));
        EXPECT_EQ(connection->GetProperty(PropCapSignalDelay), TPropertyValue(c.capSignalDelay));
        EXPECT_EQ(connection->GetProperty(PropInterfaceType), TPropertyValue(c.interfaceType));
    }
}

// A cable this build cannot drive keeps its place and refuses clearly.
TEST(Connections, UnavailableCableRefusesEverythingThatReachesTheDevice) {
    // Both interface types are tried. For type 1 the exact GetSerialPort message is checked; for
    // type 0 any Exception passes.
    for (int32_t interfaceType : {0, 1}) {
        TConnectionUnavailable connection("Кабель FTDI RS232", true, false, interfaceType);
        try {
            connection.Open();
            FAIL() << "an unavailable cable opened";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(TConnectionUnavailable::UnavailableText), std::string::npos);
        }
        auto command = Command();
        EXPECT_THROW(connection.SendCommand(command), Exception);
        EXPECT_THROW(connection.Write("x"), Exception);
        // Close and CancelIO are allowed, so shutdown code can treat this cable like any other.
        EXPECT_NO_THROW(connection.Close());
        EXPECT_NO_THROW(connection.CancelIO());
        try {
            connection.GetSerialPort();
            FAIL() << "an unavailable cable gave a serial port";
        } catch (const Exception& e) {
            if (interfaceType == 1) {
                EXPECT_EQ(e.Message(), "Invalid connection type");
            }
        }
    }
}

// ---- time-outs, power and mode lines, against a recording port -------------------------------

TConnectionParams RecordedParams(int32_t offTime = 0, int32_t onTime = 0) {
    // These parameters go only to a RecordingPort, which turns each call into an event string. The
    // byte time-out of 100 is what appears in the expected Timeouts events.
    TConnectionParams params;
    params.PortName = "COM1";
    params.BaudRate = 9600;
    params.RetryCount = 3;
    params.ByteTimeout = 100;
    params.DeviceOffTime = offTime;
    params.DeviceOnTime = onTime;
    return params;
}

TEST(ConnectionTimeouts, PlainCableSetsByteTimeoutsPerAttemptIspCableOnlyInSetParams) {
    // The third of the five numbers is the read wait. It is the byte time-out of 100 per attempt
    // and becomes the command's 1000 once the ACK has come.
    const std::string byteTimeouts = "Timeouts 100,1,100,1,100";
    const std::string answerTimeouts = "Timeouts 100,1,1000,1,100";
    const std::string write = "Write " + RecordingPort::Hex(StatusCommand);
    {
        auto port = std::make_shared<RecordingPort>();
        TConnectionRS connection(port);
        connection.SetParams(RecordedParams());
        EXPECT_TRUE(port->Events("Timeouts").empty());
        port->Feed(Nak + Ack + StatusAnswer);
        auto command = Command();
        connection.SendCommand(command);
        // The plain cable records nothing in SetParams. On SendCommand it sets byte time-outs
        // before each attempt, purges and writes, then widens the wait for the answer after the
        // ACK.
        std::vector<std::string> expected = {"Open",         byteTimeouts, "Purge", write, byteTimeouts,
                                             "Purge",        write,        answerTimeouts};
        EXPECT_EQ(port->Events(), expected);
    }
    {
        auto port = std::make_shared<RecordingPort>();
        TConnectionRS_ISP connection(port);
        connection.SetParams(RecordedParams());
        EXPECT_EQ(port->Events(), std::vector<std::string>{byteTimeouts});
        port->ClearEvents();
        port->Feed(Nak + Ack + StatusAnswer);
        auto command = Command();
        connection.SendCommand(command);
        // The ISP cable set byte time-outs once in SetParams, so its attempts only purge and
        // write.
        std::vector<std::string> expected = {"Open", "Purge", write, "Purge", write, answerTimeouts};
        EXPECT_EQ(port->Events(), expected);
    }
}

TEST(ConnectionTimeouts, DumpPageBytesAreReadUnderByteTimeouts) {
    auto port = std::make_shared<RecordingPort>();
    TConnectionRS connection(port);
    connection.SetParams(RecordedParams());
    port->Feed(PageAnswer(Page('p')));
    EXPECT_EQ(connection.ReadAnswer(1, 5000), PageAnswer(Page('p')));
    // In mode 1 the wait for the answer uses the given 5000, then byte time-outs of 100 come back
    // for the page bytes.
    std::vector<std::string> expected = {"Timeouts 100,1,5000,1,100", "Timeouts 100,1,100,1,100"};
    EXPECT_EQ(port->Events("Timeouts"), expected);
}

TEST(ConnectionIsp, WorkingModePowerCyclesOnceUntilClose) {
    struct Step {
        const char* what;
        std::function<void(TConnectionRS_ISP&)> action;
        std::vector<std::string> lines;  // DTR and RTS changes it makes
        int32_t modeAfter;
    };
    const std::vector<std::string> working = {"RTS=0", "DTR=0", "DTR=1"};
    const std::vector<std::string> programming = {"RTS=1", "DTR=0", "DTR=1"};
    // The steps share one connection and run in order; each expectation depends on the mode the
    // step before it left behind.
    std::vector<Step> steps = {
        {"first working mode", [](auto& c) { c.SetDeviceMode(1); }, working, 1},
        {"working mode again", [](auto& c) { c.SetDeviceMode(1); }, {}, 1},
        {"close forgets the mode", [](auto& c) { c.Close(); }, {}, 0},
        {"working mode after close", [](auto& c) { c.SetDeviceMode(1); }, working, 1},
        {"programming mode", [](auto& c) { c.SetDeviceMode(2); }, programming, 2},
        {"unknown mode: no line action", [](auto& c) { c.SetDeviceMode(7); }, {}, 7},
        {"working mode from there", [](auto& c) { c.SetDeviceMode(1); }, working, 1},
        {"another port forgets the mode", [](auto& c) {
             auto params = RecordedParams();
             params.PortName = "COM2";
             c.SetParams(params);
         }, {}, 0},
    };
    auto port = std::make_shared<RecordingPort>();
    TConnectionRS_ISP connection(port);
    connection.SetParams(RecordedParams());
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        port->ClearEvents();
        step.action(connection);
        std::vector<std::string> lines;
        for (const auto& e : port->Events())
            if (e.rfind("DTR", 0) == 0 || e.rfind("RTS", 0) == 0) lines.push_back(e);
        EXPECT_EQ(lines, step.lines);
        EXPECT_EQ(connection.DeviceMode(), step.modeAfter);
    }
}

TEST(ConnectionIsp, PowerModeDrivesDtr) {
    auto port = std::make_shared<RecordingPort>();
    TConnectionRS_ISP connection(port);
    // Called without SetParams. Mode 0 raises DTR and mode 1 lowers it.
    connection.SetPowerMode(0);
    EXPECT_TRUE(port->GetDTR());
    connection.SetPowerMode(1);
    EXPECT_FALSE(port->GetDTR());
    try {
        connection.SetPowerMode(2);
        FAIL() << "power mode 2 accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Invalid power mode, 2");
    }
    // Only two DTR events: the refused mode 2 touched no line.
    EXPECT_EQ(port->Events("DTR"), (std::vector<std::string>{"DTR=1", "DTR=0"}));
}

TEST(ConnectionIsp, PlainCableHasNoLinesToDrive) {
    auto port = std::make_shared<RecordingPort>();
    TConnectionRS connection(port);
    connection.SetParams(RecordedParams());
    // On the plain cable these three calls change no line at all.
    connection.SetDeviceMode(1);
    connection.SetPowerMode(0);
    connection.RestartDevice();
    EXPECT_TRUE(port->Events("DTR").empty());
    EXPECT_TRUE(port->Events("RTS").empty());
}

TEST(ConnectionIsp, RestartWithZeroTimesStillWaitsOneStepEach) {
    auto port = std::make_shared<RecordingPort>();
    TConnectionRS_ISP connection(port);
    connection.SetParams(RecordedParams(0, 0));
    auto start = Clock::now();
    connection.RestartDevice();
    // The 40 ms lower bound holds even with both times set to 0.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 40);
    EXPECT_EQ(port->Events("DTR"), (std::vector<std::string>{"DTR=0", "DTR=1"}));
}

TEST(ConnectionIsp, CancelEndsThePowerCycleDelay) {
    auto port = std::make_shared<RecordingPort>();
    TConnectionRS_ISP connection(port);
    connection.SetParams(RecordedParams(60000, 60000));
    // Cancels 100 ms into the 60000 off time, long before power would come back.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        connection.CancelIO();
    });
    EXPECT_THROW(connection.SetDeviceMode(1), EAbort);
    canceller.join();
    EXPECT_EQ(port->Events("DTR"), std::vector<std::string>{"DTR=0"});  // power stays off
    // The mode stays 0 because the cycle never finished.
    EXPECT_EQ(connection.DeviceMode(), 0);  // so the next command power-cycles again
}

}  // namespace
}  // namespace cronal
