// The exchange engine against scripted connections: write attempts, answer re-requests,
// statistics, time-outs, cancel, the connection settings and the thread priority.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <optional>
#include <thread>

#include "common/StrUtils.h"
#include "driver/protocol/CrDevice.h"
#include "driver/protocol/ThreadPriority.h"
#include "tests/support/ScriptedConnection.h"

namespace cronal::test {
namespace {

using TKind = TSendStep::TKind;

// Decodes to result code 0 with the answer bytes 12 34, as the first exchange test checks; tests
// reuse it wherever any successful answer will do.
const ByteString GoodAnswer = AnswerFrame(Bytes({0x00, 0x12, 0x34}));
// Framed as 02 01 07 06: the length byte 01, the data 07, and a check byte of 06, which is 01 XOR
// 07.
const ByteString StatusCommand = Bytes({0x07});

// The averages are left out, so a record with only AvgAckTime or AvgExecTime set would still count
// as empty.
bool StatisticsEmpty(const TCrStatistics& s) {
    return s.CommandCount == 0 && s.CommandsFailed == 0 && s.CommandsSucceeded == 0 && s.RetryCount == 0 &&
           s.RxBytes == 0 && s.TxBytes == 0 && s.TotalAckTime == 0 && s.TotalExecTime == 0;
}

// Runs Send and gives the EDriverError code it raised, or `std::nullopt` when it returned.
std::optional<int32_t> SendRaising(TCrDevice& device, const ByteString& data, int32_t& result) {
    ByteString answer;
    try {
        // `result` is written only when Send returns, so a caller's sentinel survives a raise.
        result = device.Send(data, answer);
        return std::nullopt;
    } catch (const EDriverError& e) {
        // Only EDriverError is turned into a code; any other exception propagates to the test.
        return e.Code;
    }
}

// Each test gets a fresh scripted device, so scripts, call logs and statistics never carry over
// between tests.
class CrDeviceTest : public ::testing::Test {
protected:
    TScriptedDevice scripted_;
    // These references are initialised after `scripted_` because of declaration order; declaring
    // them above it would bind them to an object not yet constructed.
    TCrDevice& device_ = *scripted_.Device;
    TScriptedConnection& connection_ = *scripted_.Connections[0];
};

// ---- One exchange ----

TEST_F(CrDeviceTest, SuccessfulExchangeFramesDecodesAndCounts) {
    // SendScript is consumed one step per SendCommand call, so this single step serves exactly one
    // attempt.
    connection_.SendScript.push_back(TSendStep::Reply(GoodAnswer));
    ByteString answer;
    EXPECT_EQ(device_.Send(StatusCommand, answer), 0);

    EXPECT_EQ(answer, Bytes({0x12, 0x34}));
    EXPECT_EQ(device_.Answer(), Bytes({0x12, 0x34}));
    // TxData holds the whole framed command, not the single command byte passed to Send.
    EXPECT_EQ(device_.TxData(), Bytes({0x02, 0x01, 0x07, 0x06}));
    EXPECT_EQ(device_.RxData(), GoodAnswer);
    // A stale cancel is cleared before the connection is opened and set to working mode.
    EXPECT_EQ(connection_.Calls, (std::vector<std::string>{"Reset", "SetParams", "Open", "SetDeviceMode(1)",
                                                           "SendCommand"}));
    // The frame that went to the connection is byte for byte the one reported by TxData.
    ASSERT_EQ(connection_.FrameWrites.size(), 1u);
    EXPECT_EQ(connection_.FrameWrites[0], device_.TxData());

    const TCrStatistics& s = device_.Statistics();
    EXPECT_EQ(s.CommandCount, 1);
    EXPECT_EQ(s.CommandsSucceeded, 1);
    EXPECT_EQ(s.CommandsFailed, 0);
    EXPECT_EQ(s.RetryCount, 0);
    // TxBytes counts the four framed bytes, not the one byte of command data.
    EXPECT_EQ(s.TxBytes, 4);
    EXPECT_EQ(s.RxBytes, static_cast<int32_t>(GoodAnswer.size()));
    EXPECT_EQ(s.TotalAckTime, 3);
    // With a single command, the average equals the total.
    EXPECT_EQ(s.AvgAckTime, 3);
}

// The answer wait is chosen from the first data byte alone: 26 gets 100000 whether or not more
// bytes follow. Every other first byte, and empty data, gets 1000.
TEST_F(CrDeviceTest, AnswerTimeoutDependsOnlyOnTheCommandCode) {
    device_.SetCommandTimeout(5000);  // plays no part in the answer wait
    struct Case {
        ByteString data;
        int32_t timeout;
    };
    const Case cases[] = {
        {Bytes({0x26}), 100000},
        {Bytes({0x26, 0x01, 0x02}), 100000},
        {Bytes({0x07}), 1000},
        {Bytes({0xA6}), 1000},
        {Bytes({0x03, 0x00, 0x01}), 1000},
        {ByteString(), 1000},  // no command code at all
    };
    for (const Case& c : cases) {
        connection_.SendScript.push_back(TSendStep::Reply(GoodAnswer));
        ByteString answer;
        device_.Send(c.data, answer, 1);
        ASSERT_FALSE(connection_.Commands.empty());
        // The hex form of the data identifies the failing case in the message.
        EXPECT_EQ(connection_.Commands.back().Timeout, c.timeout) << StrToHex(c.data);
        EXPECT_EQ(connection_.Commands.back().Mode, 1);
    }
}

// Result 80 is returned with its data byte 01. Check lets it through, yet statistics count every
// non-zero result as failed.
TEST_F(CrDeviceTest, NearlyFullWarningPassesCheckButCountsAsFailed) {
    connection_.SendScript.push_back(TSendStep::Reply(AnswerFrame(Bytes({0x80, 0x01}))));
    ByteString answer;
    const int32_t code = device_.Send(StatusCommand, answer);
    EXPECT_EQ(code, 0x80);
    EXPECT_EQ(answer, Bytes({0x01}));
    EXPECT_NO_THROW(device_.Check(code));
    EXPECT_EQ(device_.Statistics().CommandsFailed, 1);
    EXPECT_EQ(device_.Statistics().CommandsSucceeded, 0);
}

// Check raises the code it is given together with a fixed text. This holds for a device code, a
// plain decimal code and the negative no-link code alike; only zero passes.
TEST_F(CrDeviceTest, CheckRaisesTheCodeWithItsText) {
    struct Case {
        int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {0x02, "Некорректное состояние ЭКЛЗ"},
        {0x82, "Некорректное состояние ЭКЛЗ, ЭКЛЗ близка к заполнению"},
        {104, "Неверное значение CRC"},
        {-1, "Нет связи с устройством"},
    };
    for (const Case& c : cases) {
        try {
            device_.Check(c.code);
            ADD_FAILURE() << c.code << " passed";
        } catch (const EDriverError& e) {
            EXPECT_EQ(e.Code, c.code);
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    EXPECT_NO_THROW(device_.Check(0));
}

// A frame carries its length in one byte, so 256 bytes cannot be framed. Send refuses before
// touching the connection, and statistics stay empty.
TEST_F(CrDeviceTest, DataLongerThanAFrameHoldsAreRefusedBeforeAnythingIsSent) {
    ByteString answer = "kept";
    try {
        device_.Send(ByteString(256, '\x10'), answer);
        FAIL() << "256 bytes were sent";
    } catch (const EDriverError& e) {
        EXPECT_EQ(e.Code, ResultInvalidDataLength);
        EXPECT_STREQ(e.what(), "Неверная длина данных");
    }
    EXPECT_TRUE(connection_.Calls.empty());
    EXPECT_TRUE(StatisticsEmpty(device_.Statistics()));

    // 255 bytes still fit: the length byte is FF.
    connection_.SendScript.push_back(TSendStep::Reply(GoodAnswer));
    EXPECT_EQ(device_.Send(ByteString(255, '\x10'), answer), 0);
    ASSERT_EQ(connection_.FrameWrites.size(), 1u);
    // The written frame is 258 bytes: the leading byte, the length byte, 255 data bytes and the
    // check byte.
    EXPECT_EQ(connection_.FrameWrites[0].size(), 258u);
    EXPECT_EQ(static_cast<uint8_t>(connection_.FrameWrites[0][1]), 0xFF);
}

// ---- Write attempts and answer re-requests ----

struct ExchangeCase {
    const char* name;
    // Passed to SetRetryCount; it limits attempts, frame rewrites within an attempt and ENQ
    // re-requests alike.
    int32_t retryCount;
    // Consumed one step per SendCommand call, i.e. per write attempt.
    std::vector<TSendStep> sends;
    // Consumed one step per RepeatAnswer call, i.e. per ENQ re-request.
    std::vector<TRepeatStep> repeats;
    // Expected outcome.
    std::optional<int32_t> raised;  // EDriverError code, or nothing when Send returned
    int32_t result;                 // result code when Send returned
    // Includes the rewrites answered to NAKs, so it can exceed sendCommands.
    size_t frameWrites;             // frames written, NAK repeats included
    int sendCommands;
    int repeatCalls;
    bool acknowledged;              // the device took the frame: the command may have run
};

// GoodAnswer altered so that its check byte no longer matches; DecodeAnswer gives ResultInvalidCRC
// for such frames.
const ByteString Damage = Damaged(GoodAnswer);

// With two NAKs the frame is written three times in one attempt before the answer is lost, as in
// the case using it below.
TSendStep LostAfterNaks(int naks) {
    TSendStep step = TSendStep::Lost();
    step.Naks = naks;
    return step;
}

// With RetryCount 3, each attempt writes the frame at most three times, so three NAKed-out
// attempts give 9 writes, and a NAK-limited attempt followed by one with a single NAK gives 3 + 2
// = 5. With RetryCount 1, the first NAK ends the exchange with ResultNoLink. ENQ re-requests stop
// after RetryCount - 1 tries: two with RetryCount 3, none with 1. The last failure's code is the
// one raised. A bad check byte is returned as a result code, not raised.
const ExchangeCase ExchangeCases[] = {
    // NAKs are answered by writing the frame again, inside and across attempts.
    {"no NAK", 3, {TSendStep::Reply(GoodAnswer)}, {}, std::nullopt, 0, 1, 1, 0, true},
    {"two NAKs", 3, {TSendStep::Reply(GoodAnswer, 2)}, {}, std::nullopt, 0, 3, 1, 0, true},
    {"NAKed out, then acknowledged", 3, {TSendStep::Nakked(5), TSendStep::Reply(GoodAnswer, 1)}, {},
     std::nullopt, 0, 5, 2, 0, true},
    {"NAKed out in every attempt", 3, {TSendStep::Nakked(5), TSendStep::Nakked(5), TSendStep::Nakked(5)}, {},
     ResultNoLink, 0, 9, 3, 0, false},
    {"NAK with one attempt", 1, {TSendStep::Reply(GoodAnswer, 1)}, {}, ResultNoLink, 0, 1, 1, 0, false},
    // No acknowledgement at all: the frame is written again in the next attempt.
    {"silent, then answers", 3, {TSendStep::Silent(), TSendStep::Reply(GoodAnswer)}, {}, std::nullopt, 0, 2, 2, 0,
     true},
    {"silent throughout", 3, {TSendStep::Silent(), TSendStep::Silent(), TSendStep::Silent(102)}, {}, 102, 0, 3, 3,
     0, false},
    // A damaged answer is re-requested with ENQ, never written again.
    {"damaged, good on ENQ", 3, {TSendStep::Reply(Damage)}, {TRepeatStep::Reply(GoodAnswer)}, std::nullopt, 0, 1,
     1, 1, true},
    {"damaged, ENQ fails then good", 3, {TSendStep::Reply(Damage)},
     {TRepeatStep::Fail(), TRepeatStep::Reply(GoodAnswer)}, std::nullopt, 0, 1, 1, 2, true},
    {"damaged, every ENQ fails", 3, {TSendStep::Reply(Damage)}, {TRepeatStep::Fail(), TRepeatStep::Fail(102)}, 102,
     0, 1, 1, 2, true},
    {"damaged, damaged again on ENQ", 3, {TSendStep::Reply(Damage)}, {TRepeatStep::Reply(Damage)}, std::nullopt,
     ResultInvalidCRC, 1, 1, 1, true},
    {"damaged with one attempt", 1, {TSendStep::Reply(Damage)}, {}, std::nullopt, ResultInvalidCRC, 1, 1, 0, true},
    {"empty answer is re-requested", 3, {TSendStep::Reply(ByteString())}, {TRepeatStep::Reply(GoodAnswer)},
     std::nullopt, 0, 1, 1, 1, true},
    // An acknowledged command whose answer is lost is re-requested, never written again.
    {"lost after ACK, good on ENQ", 3, {TSendStep::Lost()}, {TRepeatStep::Reply(GoodAnswer)}, std::nullopt, 0, 1, 1,
     1, true},
    {"lost after ACK, no STX, good on second ENQ", 3, {TSendStep::Lost(102)},
     {TRepeatStep::Fail(), TRepeatStep::Reply(GoodAnswer)}, std::nullopt, 0, 1, 1, 2, true},
    {"lost after ACK, every ENQ fails", 3, {TSendStep::Lost()}, {TRepeatStep::Fail(), TRepeatStep::Fail(102)}, 102,
     0, 1, 1, 2, true},
    {"lost after ACK with one attempt", 1, {TSendStep::Lost(102)}, {}, 102, 0, 1, 1, 0, true},
    {"lost after ACK, damaged on ENQ", 3, {TSendStep::Lost()}, {TRepeatStep::Reply(Damage)}, std::nullopt,
     ResultInvalidCRC, 1, 1, 1, true},
    {"silent, then lost after ACK, good on ENQ", 3, {TSendStep::Silent(), TSendStep::Lost()},
     {TRepeatStep::Reply(GoodAnswer)}, std::nullopt, 0, 2, 2, 1, true},
    {"NAKs, then lost after ACK", 3, {LostAfterNaks(2)}, {TRepeatStep::Reply(GoodAnswer)}, std::nullopt, 0, 3, 1,
     1, true},
    // RetryCount below 1 makes one attempt.
    {"RetryCount 0 answers", 0, {TSendStep::Reply(GoodAnswer)}, {}, std::nullopt, 0, 1, 1, 0, true},
    {"RetryCount 0 silent", 0, {TSendStep::Silent(), TSendStep::Reply(GoodAnswer)}, {}, ResultNoLink, 0, 1, 1, 0,
     false},
    {"RetryCount -5 damaged", -5, {TSendStep::Reply(Damage)}, {TRepeatStep::Reply(GoodAnswer)}, std::nullopt,
     ResultInvalidCRC, 1, 1, 0, true},
};

TEST_F(CrDeviceTest, WriteAttemptsAndReRequests) {
    for (const ExchangeCase& c : ExchangeCases) {
        SCOPED_TRACE(c.name);
        // A new scripted device per case keeps each case's scripts and statistics apart.
        TScriptedDevice scripted;
        TCrDevice& device = *scripted.Device;
        TScriptedConnection& connection = *scripted.Connections[0];
        device.SetRetryCount(c.retryCount);
        connection.SendScript.assign(c.sends.begin(), c.sends.end());
        connection.RepeatScript.assign(c.repeats.begin(), c.repeats.end());

        // The sentinel is compared only when Send returned, since a raise leaves it untouched.
        int32_t result = -12345;
        const std::optional<int32_t> raised = SendRaising(device, StatusCommand, result);

        EXPECT_EQ(raised, c.raised);
        if (!c.raised) {
            EXPECT_EQ(result, c.result);
        }
        EXPECT_EQ(connection.FrameWrites.size(), c.frameWrites);
        EXPECT_EQ(connection.Count("SendCommand"), c.sendCommands);
        EXPECT_EQ(connection.RepeatCalls, c.repeatCalls);
        EXPECT_EQ(device.CommandAcknowledged(), c.acknowledged);
        // Every write, whether a NAK rewrite or a new attempt, resends the identical frame.
        for (const ByteString& frame : connection.FrameWrites) EXPECT_EQ(frame, Bytes({0x02, 0x01, 0x07, 0x06}));
        // Every re-request uses the command's answer time-out.
        for (int32_t timeout : connection.RepeatTimeouts) EXPECT_EQ(timeout, 1000);

        const TCrStatistics& s = device.Statistics();
        if (c.raised) {
            // Raising exchanges leave even CommandCount at zero, although frames were written.
            EXPECT_TRUE(StatisticsEmpty(s));  // an exchange that raises is not counted
        } else {
            EXPECT_EQ(s.CommandCount, 1);
            // The statistics' RetryCount follows the ENQ re-requests, not the extra write
            // attempts.
            EXPECT_EQ(s.RetryCount, c.repeatCalls);
            EXPECT_EQ(s.CommandsSucceeded + s.CommandsFailed, 1);
            EXPECT_EQ(s.CommandsFailed, c.result == 0 ? 0 : 1);
        }
    }
}

// A probe of a device search writes its frame in one attempt with the short ACK wait of the rate;
// a device that took it is served as by Send. The next Send is an ordinary exchange again.
TEST_F(CrDeviceTest, ProbeMakesOneAttemptWithItsAckWaitAndLeavesSendAsConfigured) {
    struct TCase {
        const char* name;
        std::vector<TSendStep> sends;
        std::vector<TRepeatStep> repeats;
        std::optional<int32_t> raised;
        int sendCommands;
        int repeatCalls;
    };
    // In the silent case the queued reply is never used: the probe's one attempt fails and raises
    // ResultNoLink.
    const TCase cases[] = {
        {"silent", {TSendStep::Silent(), TSendStep::Reply(GoodAnswer)}, {}, ResultNoLink, 1, 0},
        {"answers", {TSendStep::Reply(GoodAnswer)}, {}, std::nullopt, 1, 0},
        {"lost after ACK, good on ENQ", {TSendStep::Lost()}, {TRepeatStep::Reply(GoodAnswer)}, std::nullopt, 1, 1},
        {"damaged, good on ENQ", {TSendStep::Reply(Damage)}, {TRepeatStep::Reply(GoodAnswer)}, std::nullopt, 1, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TScriptedDevice scripted;
        TCrDevice& device = *scripted.Device;
        TScriptedConnection& connection = *scripted.Connections[0];
        device.SetBaudRate(2400);
        device.SetByteTimeout(1000);
        device.SetRetryCount(3);
        connection.SendScript.assign(c.sends.begin(), c.sends.end());
        connection.RepeatScript.assign(c.repeats.begin(), c.repeats.end());

        ByteString answer;
        std::optional<int32_t> raised;
        try {
            EXPECT_EQ(device.Probe(StatusCommand, answer), 0);
        } catch (const EDriverError& e) {
            raised = e.Code;
        }
        EXPECT_EQ(raised, c.raised);
        EXPECT_EQ(connection.Count("SendCommand"), c.sendCommands);
        EXPECT_EQ(connection.RepeatCalls, c.repeatCalls);
        ASSERT_FALSE(connection.Commands.empty());
        // Only the first command's ACK wait is checked; it is ProbeTime for 2400 baud, a byte
        // time-out of 1000 and the four-byte frame.
        EXPECT_EQ(connection.Commands[0].AckTimeout, TCrDevice::ProbeTime(2400, 1000, 4));
        // The parameters pushed after the probe still carry the configured three attempts and byte
        // time-out.
        EXPECT_EQ(connection.Pushed.back().RetryCount, 3);
        EXPECT_EQ(connection.Pushed.back().ByteTimeout, 1000);

        // An ordinary command afterwards: the configured attempts and no probe wait.
        connection.Commands.clear();
        // Two silent steps then a reply need all three configured attempts, showing the probe's
        // one-attempt limit did not persist.
        connection.SendScript = {TSendStep::Silent(), TSendStep::Silent(), TSendStep::Reply(GoodAnswer)};
        EXPECT_EQ(device.Send(StatusCommand, answer), 0);
        ASSERT_EQ(connection.Commands.size(), 3u);
        // An ACK wait of zero marks an ordinary command, which has no probe wait.
        for (const TCrCommandRec& command : connection.Commands) EXPECT_EQ(command.AckTimeout, 0);
    }
}

TEST(CrDeviceProbeTime, AFewByteTimesAtTheRatePlusTheMarginWithinTheByteTimeout) {
    struct TCase {
        int32_t baudRate, byteTimeout;
        size_t frameLength;
        int32_t expected;
    };
    // The time is (frame length + 4) bytes of 10 bits at the rate, rounded up, plus ProbeMargin;
    // it is then capped at the byte time-out and raised to at least 1. For example, 16 bytes at
    // 2400 baud is 160 / 2400 s = 66.7 ms, giving 67. With a byte time-out of 0 the cap gives 0
    // and the floor gives 1.
    const TCase cases[] = {
        {2400, 1000, 4, 34 + TCrDevice::ProbeMargin},   // 8 bytes of 10 bits: 33.3 ms, rounded up
        {9600, 1000, 4, 9 + TCrDevice::ProbeMargin},
        {115200, 1000, 4, 1 + TCrDevice::ProbeMargin},
        {2400, 1000, 12, 67 + TCrDevice::ProbeMargin},  // a longer frame takes longer to go out
        {2400, 60, 4, 60},                               // never beyond the byte time-out
        {115200, 0, 4, 1},                               // and at least a millisecond
        {0, 1000, 4, 1000},                              // no rate: the byte time-out
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TCrDevice::ProbeTime(c.baudRate, c.byteTimeout, c.frameLength), c.expected)
            << c.baudRate << " baud, byte time-out " << c.byteTimeout << ", " << c.frameLength << " bytes";
}

TEST_F(CrDeviceTest, RetryCountBelowOneIsPushedAsOne) {
    device_.SetRetryCount(0);
    ASSERT_FALSE(connection_.Pushed.empty());
    // The connection is never handed fewer than one attempt.
    EXPECT_EQ(connection_.Pushed.back().RetryCount, 1);
    EXPECT_EQ(device_.RetryCount(), 0);  // the setting itself is kept as given
}

TEST_F(CrDeviceTest, ReRequestsAccumulateInStatistics) {
    // The damaged answer takes a failed ENQ and then a good one (two re-requests), the lost answer
    // one, and the clean one none, for a total of 3.
    connection_.SendScript = {TSendStep::Reply(Damage), TSendStep::Lost(), TSendStep::Reply(GoodAnswer)};
    connection_.RepeatScript = {TRepeatStep::Fail(), TRepeatStep::Reply(GoodAnswer), TRepeatStep::Reply(GoodAnswer)};
    ByteString answer;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(device_.Send(StatusCommand, answer), 0);
    EXPECT_EQ(device_.Statistics().RetryCount, 3);
    EXPECT_EQ(device_.Statistics().CommandCount, 3);
    EXPECT_EQ(device_.Statistics().CommandsSucceeded, 3);

    // ResetStatistics zeroes every counter and total.
    device_.ResetStatistics();
    EXPECT_TRUE(StatisticsEmpty(device_.Statistics()));
}

TEST_F(CrDeviceTest, OtherFailuresAreNeitherRetriedNorCounted) {
    // OtherError stands for a failure that is neither a missing acknowledgement nor a bad answer.
    TSendStep other;
    other.Kind = TKind::OtherError;
    connection_.SendScript = {other, TSendStep::Reply(GoodAnswer)};
    ByteString answer;
    // It is not retried: one SendCommand, the queued reply unused, no statistics and no received
    // data.
    EXPECT_THROW(device_.Send(StatusCommand, answer), std::runtime_error);
    EXPECT_EQ(connection_.Count("SendCommand"), 1);
    EXPECT_TRUE(StatisticsEmpty(device_.Statistics()));
    EXPECT_TRUE(device_.RxData().empty());
}

// ---- Cancel ----

TEST_F(CrDeviceTest, CancelFromAnotherThreadEndsTheExchangeAndReleasesTheLock) {
    TSendStep waiting;
    waiting.Kind = TKind::WaitForCancel;
    // WaitForCancel blocks inside SendCommand until the connection's cancel is called, so the
    // exchange holds the engine's lock meanwhile.
    connection_.SendScript = {waiting, TSendStep::Reply(GoodAnswer)};

    std::exception_ptr raised;
    // Scheduling is per thread, so both readings are taken inside the exchange thread.
    TThreadSched before, after;
    std::thread exchange([&] {
        before = CurrentThreadSched();
        try {
            ByteString answer;
            device_.Send(StatusCommand, answer);
        } catch (...) {
            raised = std::current_exception();
        }
        after = CurrentThreadSched();
    });
    // Cancelling only once SendCommand is blocked matters, because Send clears a stale cancel with
    // Reset before opening; an earlier cancel would be lost.
    connection_.WaitUntilWaiting();
    device_.CancelIO();  // must not wait for the engine's lock, which the exchange holds
    exchange.join();

    ASSERT_TRUE(raised);
    try {
        // Rethrowing checks the exact type, EAbort, rather than just that something was thrown.
        std::rethrow_exception(raised);
    } catch (const EAbort& e) {
        EXPECT_STREQ(e.what(), "Операция отменена");
    } catch (...) {
        ADD_FAILURE() << "not the abort exception";
    }
    EXPECT_EQ(connection_.CancelCalls, 1);
    EXPECT_EQ(connection_.Count("SendCommand"), 1);  // a cancel is not retried
    EXPECT_EQ(connection_.RepeatCalls, 0);
    EXPECT_TRUE(StatisticsEmpty(device_.Statistics()));
    // The raised priority is restored even when the exchange ends by abort.
    EXPECT_EQ(before, after);
    EXPECT_TRUE(device_.CommandAcknowledged()) << "the frame was taken before the cancel";

    // The lock is free and the cancelled state does not stop the next command.
    ByteString answer;
    // This consumes the second scripted step, which the cancelled exchange never reached.
    EXPECT_EQ(device_.Send(StatusCommand, answer), 0);
    EXPECT_EQ(device_.Statistics().CommandCount, 1);
}

// Whether the device took the frame describes the last exchange only, however it ended.
TEST_F(CrDeviceTest, AcknowledgementIsThatOfTheLastExchange) {
    TSendStep other;
    other.Kind = TKind::OtherError;
    // One attempt makes the silent and lost steps end their exchanges at once.
    device_.SetRetryCount(1);
    ByteString answer;
    EXPECT_FALSE(device_.CommandAcknowledged());

    connection_.SendScript = {TSendStep::Reply(GoodAnswer)};
    ASSERT_EQ(device_.Send(StatusCommand, answer), 0);
    EXPECT_TRUE(device_.CommandAcknowledged());
    connection_.SendScript = {TSendStep::Silent()};
    EXPECT_THROW(device_.Send(StatusCommand, answer), EDriverError);
    // No acknowledgement arrived, so the flag drops even though the previous exchange set it.
    EXPECT_FALSE(device_.CommandAcknowledged());
    connection_.SendScript = {TSendStep::Lost()};
    EXPECT_THROW(device_.Send(StatusCommand, answer), EDriverError);
    // The answer was lost after an acknowledgement; the exchange raises, yet the flag is true
    // because the command may have run.
    EXPECT_TRUE(device_.CommandAcknowledged());
    connection_.SendScript = {other};
    EXPECT_THROW(device_.Send(StatusCommand, answer), std::runtime_error);
    // An unrelated failure also leaves the flag false.
    EXPECT_FALSE(device_.CommandAcknowledged());
    // Cleared by its owner before a command that is refused before anything is sent.
    connection_.SendScript = {TSendStep::Reply(GoodAnswer)};
    ASSERT_EQ(device_.Send(StatusCommand, answer), 0);
    // Only an explicit clear resets it outside an exchange; a refusal before sending does not
    // touch it.
    device_.ClearCommandAcknowledged();
    EXPECT_FALSE(device_.CommandAcknowledged());
}

TEST_F(CrDeviceTest, CancelReachesTheCurrentConnection) {
    device_.SetConnectionIndex(3);
    device_.CancelIO();
    // CancelIO reaches the connection selected by the current index, not the first one.
    EXPECT_EQ(scripted_.Connections[3]->CancelCalls, 1);
    EXPECT_EQ(scripted_.Connections[0]->CancelCalls, 0);
}

// ---- Connection settings ----

TEST_F(CrDeviceTest, InvalidConnectionIndexKeepsTheOldOneClosed) {
    // Each of these indices is refused without changing the index.
    for (int32_t index : {5, -1, 1000}) {
        SCOPED_TRACE(index);
        const int closes = connection_.CloseCalls;
        try {
            device_.SetConnectionIndex(index);
            // Acceptance fails the case; an EDriverError is caught and failed before the general
            // Exception clause can accept it.
            FAIL() << "accepted";
        } catch (const EDriverError&) {
            FAIL() << "not a plain exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Invalid connection index, " + std::to_string(index));
        }
        EXPECT_EQ(device_.ConnectionIndex(), 0);
        EXPECT_EQ(device_.Connection().get(), &connection_);
        // The current connection is still closed once per refused switch, though it stays
        // selected.
        EXPECT_EQ(connection_.CloseCalls, closes + 1);
    }
}

TEST_F(CrDeviceTest, ConnectionIndexSwitchesConnectionsAndTheNextCommandPushesParameters) {
    // Selecting the index already in use makes no calls at all.
    device_.SetConnectionIndex(0);  // the current one: nothing happens
    EXPECT_TRUE(connection_.Calls.empty());

    device_.SetPortName("/dev/ttyUSB7");
    device_.SetConnectionIndex(2);
    TScriptedConnection& second = *scripted_.Connections[2];
    // The port name change closes the first connection, and the switch closes it again.
    EXPECT_EQ(connection_.Count("Close"), 2);  // port name change, then the switch
    EXPECT_EQ(device_.ConnectionIndex(), 2);
    EXPECT_TRUE(second.Calls.empty());  // parameters arrive with the next Connect

    second.SendScript.push_back(TSendStep::Reply(GoodAnswer));
    ByteString answer;
    EXPECT_EQ(device_.Send(StatusCommand, answer), 0);
    ASSERT_EQ(second.Pushed.size(), 1u);
    // The new connection receives the port name set before the switch, in its first push during
    // Send.
    EXPECT_EQ(second.Pushed[0].PortName, "/dev/ttyUSB7");
    EXPECT_EQ(connection_.Count("SendCommand"), 0);
}

TEST_F(CrDeviceTest, EverySetterPushesTheParameters) {
    struct Case {
        const char* name;
        std::function<void(TCrDevice&)> set;
        std::function<bool(const TConnectionParams&)> pushed;
    };
    // The CommandTimeout predicate accepts any record; that setter is checked only for causing a
    // push, and its value is read back through CommandTimeout at the end.
    const Case cases[] = {
        {"BaudRate", [](TCrDevice& d) { d.SetBaudRate(115200); },
         [](const TConnectionParams& p) { return p.BaudRate == 115200; }},
        {"RetryCount", [](TCrDevice& d) { d.SetRetryCount(7); },
         [](const TConnectionParams& p) { return p.RetryCount == 7; }},
        {"ByteTimeout", [](TCrDevice& d) { d.SetByteTimeout(250); },
         [](const TConnectionParams& p) { return p.ByteTimeout == 250; }},
        {"SignalDelay", [](TCrDevice& d) { d.SetSignalDelay(12); },
         [](const TConnectionParams& p) { return p.SignalDelay == 12; }},
        {"CommandTimeout", [](TCrDevice& d) { d.SetCommandTimeout(4321); },
         [](const TConnectionParams&) { return true; }},
        {"DeviceOnTime", [](TCrDevice& d) { d.SetDeviceOnTime(1500); },
         [](const TConnectionParams& p) { return p.DeviceOnTime == 1500; }},
        {"DeviceOffTime", [](TCrDevice& d) { d.SetDeviceOffTime(500); },
         [](const TConnectionParams& p) { return p.DeviceOffTime == 500; }},
        {"PortName", [](TCrDevice& d) { d.SetPortName("tcp://127.0.0.1:4000"); },
         [](const TConnectionParams& p) { return p.PortName == "tcp://127.0.0.1:4000"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = connection_.Pushed.size();
        c.set(device_);
        ASSERT_EQ(connection_.Pushed.size(), before + 1);
        EXPECT_TRUE(c.pushed(connection_.Pushed.back()));
        // Each pushed record equals the device's full current parameter set.
        EXPECT_EQ(connection_.Pushed.back(), device_.GetConnectionParams());
    }
    // Settings accumulate: the last record carries all of them.
    const TConnectionParams& last = connection_.Pushed.back();
    EXPECT_EQ(last.BaudRate, 115200);
    EXPECT_EQ(last.RetryCount, 7);
    EXPECT_EQ(last.DeviceOffTime, 500);
    EXPECT_EQ(device_.CommandTimeout(), 4321);
    // Of all the setters, only SetPortName closes the connection.
    EXPECT_EQ(connection_.Count("Close"), 1);  // only the port name closes
}

TEST_F(CrDeviceTest, SamePortNameDoesNothing) {
    device_.SetPortName("/dev/ttyUSB0");
    // The call log is snapshotted after the first set, so the repeat must add nothing to it.
    const auto calls = connection_.Calls;
    device_.SetPortName("/dev/ttyUSB0");
    EXPECT_EQ(connection_.Calls, calls);
    device_.SetPortName("/dev/ttyusb0");  // the comparison is exact
    // A name differing only in case counts as new: it closes again and is pushed.
    EXPECT_EQ(connection_.Count("Close"), 2);
    EXPECT_EQ(connection_.Pushed.back().PortName, "/dev/ttyusb0");
}

// ---- Service operations ----

TEST_F(CrDeviceTest, ReadAnswerReRequestsAndDecodesWithoutCounting) {
    connection_.RepeatScript = {TRepeatStep::Reply(AnswerFrame(Bytes({0x08, 0x41})))};
    // ReadAnswer returns the result code of the re-requested answer, here 8, and leaves the data
    // byte 41 as Answer.
    EXPECT_EQ(device_.ReadAnswer(), 8);
    // TxData becomes the single ENQ byte, not a frame.
    EXPECT_EQ(device_.TxData(), Bytes({ENQ}));
    EXPECT_EQ(device_.RxData(), AnswerFrame(Bytes({0x08, 0x41})));
    EXPECT_EQ(device_.Answer(), Bytes({0x41}));
    EXPECT_EQ(connection_.Calls, (std::vector<std::string>{"Reset", "SetParams", "Open", "SetDeviceMode(1)",
                                                           "RepeatAnswer"}));
    // Service reads are not counted in statistics.
    EXPECT_TRUE(StatisticsEmpty(device_.Statistics()));
    // The ordinary answer time-out: an ENQ answer cannot be expected within a millisecond.
    EXPECT_EQ(connection_.RepeatTimeouts, std::vector<int32_t>{1000});

    connection_.RepeatScript = {TRepeatStep::Reply(Damage)};
    EXPECT_EQ(device_.ReadAnswer(), ResultInvalidCRC);
    // On a bad check byte the previous answer is cleared, not kept.
    EXPECT_TRUE(device_.Answer().empty());
}

TEST_F(CrDeviceTest, RawWriteAndRead) {
    device_.WriteData(Bytes({0x05}));
    EXPECT_EQ(device_.TxData(), Bytes({0x05}));
    connection_.ReadData = Bytes({0x06, 0x02});
    // Only the requested single byte is taken from the two available.
    device_.ReadData(1);
    EXPECT_EQ(device_.RxData(), Bytes({0x06}));
    // Neither frames nor opens anything.
    EXPECT_EQ(connection_.Calls, (std::vector<std::string>{"Write", "Read"}));
}

TEST_F(CrDeviceTest, ConnectAndDisconnect) {
    device_.Connect();
    device_.Disconnect();
    // Unlike Send, Connect does not start with Reset.
    EXPECT_EQ(connection_.Calls, (std::vector<std::string>{"SetParams", "Open", "SetDeviceMode(1)", "Close"}));
}

// ---- Thread priority ----

TEST_F(CrDeviceTest, PriorityIsRaisedForTheExchangeAndRestoredHoweverItEnds) {
    // With one attempt, the first Send succeeds and the second raises after a silent step.
    connection_.SendScript = {TSendStep::Reply(GoodAnswer), TSendStep::Silent()};
    device_.SetRetryCount(1);
    const TThreadSched before = CurrentThreadSched();

    ByteString answer;
    device_.Send(StatusCommand, answer);
    EXPECT_EQ(CurrentThreadSched(), before);
    EXPECT_THROW(device_.Send(StatusCommand, answer), EDriverError);
    EXPECT_EQ(CurrentThreadSched(), before);

    // Where the process may raise it, the exchange ran above the normal level.
    TThreadPriority probe;
    std::string error;
    // This probe learns whether this process may raise its priority at all, so the check below
    // fits either environment.
    const bool mayRaise = probe.Raise(error);
    probe.Restore();
    // One scheduling record is taken per SendCommand, inside the exchange.
    ASSERT_EQ(connection_.SchedDuringSend.size(), 2u);
    for (const TThreadSched& during : connection_.SchedDuringSend) {
        if (mayRaise)
            EXPECT_TRUE(during.Policy == SCHED_FIFO || during.Nice < before.Nice);
        else
            EXPECT_EQ(during, before);
    }
}

TEST(ThreadPriorityTest, RaiseAndRestore) {
    const TThreadSched before = CurrentThreadSched();
    TThreadPriority priority;
    std::string error;
    // Raise reports failure through its return value and puts the reason in `error`.
    const bool raised = priority.Raise(error);
    const TThreadSched during = CurrentThreadSched();
    priority.Restore();
    EXPECT_EQ(CurrentThreadSched(), before);
    if (raised)
        EXPECT_TRUE(during.Policy == SCHED_FIFO || during.Nice < before.Nice);
    else
        EXPECT_FALSE(error.empty());
    // Restore after a restore leaves the thread as it is.
    priority.Restore();  // a second restore changes nothing
    EXPECT_EQ(CurrentThreadSched(), before);
}

// Without the capability and with zero limits nothing can be raised: Raise says so with the
// system's text and leaves the thread as it was. Runs in a child process, which it spoils.
[[noreturn]] void RaiseWithoutPrivilege() {
    // Drop CAP_SYS_NICE from the effective set (harmless when it was not there).
    struct {
        uint32_t version;
        // A pid of 0 makes capget and capset act on the calling thread.
        int pid;
    } header{0x20080522, 0};
    struct {
        uint32_t effective, permitted, inheritable;
    } data[2] = {};
    // capset runs only when capget filled `data`; its own result is ignored.
    if (::syscall(SYS_capget, &header, data) == 0) {
        data[0].effective &= ~(1u << 23);  // CAP_SYS_NICE
        ::syscall(SYS_capset, &header, data);
    }
    // Without CAP_SYS_NICE, a zero RLIMIT_RTPRIO forbids real-time policies and a zero RLIMIT_NICE
    // forbids lowering the nice value.
    rlimit zero{0, 0};
    ::setrlimit(RLIMIT_RTPRIO, &zero);
    ::setrlimit(RLIMIT_NICE, &zero);
    const TThreadSched before = CurrentThreadSched();
    TThreadPriority priority;
    std::string error;
    const bool raised = priority.Raise(error);
    priority.Restore();
    const bool unchanged = CurrentThreadSched() == before;
    // _Exit ends the child without destructors or exit handlers; code 0 means Raise refused, gave
    // a text, and left scheduling unchanged.
    std::_Exit(!raised && !error.empty() && unchanged ? 0 : 1);
}

TEST(ThreadPriorityTest, RefusedWithoutPrivilege) {
    // EXPECT_EXIT runs this in a child, so the dropped capability and zeroed limits never reach
    // the test process.
    EXPECT_EXIT(RaiseWithoutPrivilege(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace cronal::test
