// The console's jobs over the device client and a scripted driver object: the command runner's
// repeat and stop rules, Execute of both command kinds, the document generator's choices, prepare
// checks and stop, the control tape and document readers, and the link test's counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "common/StrUtils.h"
#include "testprog/DriverError.h"
#include "testprog/PageLock.h"
#include "testprog/console/CommandRunner.h"
#include "testprog/console/ControlTapeReader.h"
#include "testprog/console/CrModel.h"
#include "testprog/console/DocRunner.h"
#include "testprog/console/LinkTest.h"
#include "tests/console/ConsoleFake.h"

using namespace cronal;
using namespace cronal::tst;
using consoletest::ClientOf;
using consoletest::TConsoleFake;

namespace {

// Takes the first command the model finds under that name; `at(0)` throws `std::out_of_range` when
// nothing matches, so a misspelt name ends the test with an exception instead of touching an empty
// list.
TCrCommand& Find(TCrModel& model, const std::string& name) { return *model.FindCommands(name).at(0); }

// Calls of the given members only, in order.
std::vector<std::string> CallsOf(const TConsoleFake& fake, std::vector<std::string> names) {
    std::vector<std::string> out;
    // Keeps order and repeats. For example, recorded calls {ConnectionReset, X, SendCommand,
    // ConnectionReset} filtered by {ConnectionReset, SendCommand} give three entries, both resets
    // included.
    for (const auto& c : fake.calls)
        if (std::find(names.begin(), names.end(), c) != names.end()) out.push_back(c);
    return out;
}

// Waits (without a deadline of its own: the test's time-out guards it) until the condition holds.
void WaitUntil(const std::function<bool()>& condition) {
    while (!condition()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

// ---- Execute and the command runner ----

TEST(CommandExecute, SuccessDecodesOutputsAndFailureKeepsThem) {
    // One command run twice against the same fake: a success fills the outputs, then a failing run
    // must leave those outputs as they were.
    TConsoleFake fake;
    auto client = ClientOf(fake);
    TCrModel model;
    TCrCommand& status = Find(model, "Запрос состояния 2");
    // The first output takes the two bytes 01 02 as the number 258. The zero-padded bytes after
    // them, ending in 12 34, give the second output "1234".
    fake.answer = HexToStr("01 02 00 00 00 00 12 34 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    // The fake reports these as the frames it sent and received; Execute copies them into TxData
    // and RxData. lastTxDataHex holds the request bytes Execute passed in, here the code 07 and
    // the hidden input 02.
    fake.txData = HexToStr("02 02 07 02 07");
    fake.rxData = HexToStr("02 1B 00");
    EXPECT_EQ(status.Execute(*client), 0);
    EXPECT_EQ(fake.lastTxDataHex, "07 02");
    EXPECT_EQ(status.OutputParams[0].Value(), "258");
    EXPECT_EQ(status.OutputParams[1].Value(), "1234");
    EXPECT_EQ(status.ResultText, "0, Ошибок нет");
    EXPECT_EQ(StrToHex(status.TxData), "02 02 07 02 07");
    EXPECT_EQ(StrToHex(status.RxData), "02 1B 00");

    // The queued 3 becomes the next SendCommand result. The result text joins that code and the
    // fake's description, and nothing is decoded, so the outputs of the first run stay.
    fake.codes["SendCommand"] = {3};
    fake.answer = HexToStr("00 09");
    EXPECT_EQ(status.Execute(*client), 3);
    EXPECT_EQ(status.ResultText, "3, описание");
    EXPECT_EQ(status.ResultCode, 3);
    EXPECT_EQ(status.OutputParams[0].Value(), "258") << "outputs keep their values";

    // A short answer to a success is an error of the run; the message becomes the result text.
    fake.answer = HexToStr("00");
    EXPECT_THROW(status.Execute(*client), Exception);
    EXPECT_EQ(status.ResultText, "Неверная длина данных");
}

// ENQ, the first entry of the first group, sends nothing of its own. Execute only asks the fake to
// read the answer again, and TxData is cleared even though it held "x" before.
TEST(CommandExecute, EnqReadsTheLastAnswerAgain) {
    TConsoleFake fake;
    auto client = ClientOf(fake);
    TCrModel model;
    TCrCommand& enq = model.Commands()[0].Commands()[0];
    enq.TxData = "x";
    fake.rxData = HexToStr("02 01 00 01");
    EXPECT_EQ(enq.Execute(*client), 0);
    EXPECT_TRUE(enq.TxData.empty());
    EXPECT_EQ(StrToHex(enq.RxData), "02 01 00 01");
    // A device code of zero or more is shown as two hex digits between "0x" and "h", so 0 reads
    // "0x00h" and 3 reads "0x03h".
    EXPECT_EQ(enq.ResultText, "0x00h, Ошибок нет");
    EXPECT_EQ(CallsOf(fake, {"ReadAnswer", "SendCommand"}), std::vector<std::string>{"ReadAnswer"});

    // The device's codes in hex; the driver's negative codes as signed numbers.
    struct Case {
        int32_t code;
        const char* text;
    } cases[] = {{3, "0x03h, описание"}, {-1, "-1, описание"}, {-2, "-2, описание"}};
    // Each case queues one ReadAnswer result, and Execute returns that result unchanged as well as
    // formatting it.
    for (const auto& c : cases) {
        fake.codes["ReadAnswer"] = {c.code};
        EXPECT_EQ(enq.Execute(*client), c.code);
        EXPECT_EQ(enq.ResultText, c.text);
    }
}

// A first good run leaves an exchange behind. Then an input out of its range makes Encode throw
// before anything goes to the fake. The earlier TxData and RxData are cleared, so the refused run
// does not show the old frames.
TEST(CommandExecute, ARefusedInputLeavesNoExchangeOfAnEarlierRun) {
    TConsoleFake fake;
    auto client = ClientOf(fake);
    TCrModel model;
    TCrCommand& sale = Find(model, "Продажа");
    fake.txData = HexToStr("02 0B 10");
    fake.rxData = HexToStr("02 01 00");
    EXPECT_EQ(sale.Execute(*client), 0);
    EXPECT_FALSE(sale.TxData.empty());
    sale.InputParams.Find("код отдела")->SetValue("300");
    EXPECT_THROW(sale.Execute(*client), EDriverError);
    EXPECT_TRUE(sale.TxData.empty()) << "nothing was sent";
    EXPECT_TRUE(sale.RxData.empty());
    EXPECT_EQ(fake.Count("SendCommand"), 1);
}

// Run works on the calling thread. Repeat is not set here, so it makes one exchange between two
// ConnectionReset calls. Twenty zero bytes are enough answer for this command's outputs.
TEST(CommandRunner, OneRunIsBracketedByConnectionResets) {
    TConsoleFake fake;
    auto client = ClientOf(fake);
    TCrModel model;
    TCommandRunner runner;
    runner.Command = &Find(model, "Запрос состояния 1");
    runner.Device = client;
    fake.answer = std::string(20, '\0');
    runner.Run();
    EXPECT_EQ(runner.Count(), 1);
    EXPECT_EQ(runner.ErrorText(), "");
    EXPECT_EQ(CallsOf(fake, {"ConnectionReset", "SendCommand"}),
              (std::vector<std::string>{"ConnectionReset", "SendCommand", "ConnectionReset"}));
}

TEST(CommandRunner, RepeatStopsAsTheFlagsSay) {
    struct Case {
        bool stopOnError;
        std::deque<int32_t> codes;
        int expectedCount;
    } cases[] = {
        // Device errors (positive) do not end a loop without "stop on error"; a negative result does.
        {false, {0, 2, 3, 0x80, 1, -2}, 6},
        {false, {0, -1}, 2},
        // With "stop on error" the first failure ends it; the warning bit alone is a success.
        {true, {0, 0x80, 0, 3, 0}, 4},
        {true, {-2}, 1},
    };
    // Each case gets a fresh fake and model, so queued codes and call counts never carry over.
    // Trace of the first case: 0, 2, 3, 0x80 and 1 go on, and -2 ends the loop after its sixth
    // exchange, which is still counted.
    for (auto& c : cases) {
        TConsoleFake fake;
        auto client = ClientOf(fake);
        TCrModel model;
        TCommandRunner runner;
        runner.Command = &Find(model, "Прекращение");
        runner.Device = client;
        runner.Repeat = true;
        runner.StopOnError = c.stopOnError;
        fake.codes["SendCommand"] = c.codes;
        runner.Run();
        EXPECT_EQ(runner.Count(), c.expectedCount) << "stopOnError " << c.stopOnError;
        // Exactly two resets in every case, one before the loop and one after it, even when a
        // negative result ends it. ErrorText stays empty because a result code is not an error of
        // the run.
        EXPECT_EQ(fake.Count("ConnectionReset"), 2);
        EXPECT_EQ(runner.ErrorText(), "");
    }
}

// Here the run ends on an exception, not on a result code. The input 300 fails encoding, so even
// with Repeat the loop stops after one counted attempt. The message becomes both the runner's
// ErrorText and the command's ResultText.
TEST(CommandRunner, AnErrorEndsTheRunWithItsMessage) {
    TConsoleFake fake;
    auto client = ClientOf(fake);
    TCrModel model;
    TCommandRunner runner;
    TCrCommand& report = Find(model, "Полный по номерам смен по отделу");
    report.InputParams.Find("номер смены 1")->SetValue("300");
    runner.Command = &report;
    runner.Device = client;
    runner.Repeat = true;
    runner.Run();
    EXPECT_EQ(runner.Count(), 1);
    EXPECT_EQ(runner.ErrorText(), "Неверное значение параметра \"номер смены 1\". 300 > 255");
    EXPECT_EQ(report.ResultText, runner.ErrorText());
    EXPECT_EQ(fake.Count("SendCommand"), 0) << "nothing is sent";
    EXPECT_EQ(fake.Count("ConnectionReset"), 1) << "the closing reset is skipped";
}

// Cancel ends a loop: through the exchange it cuts short (-2), and also when it comes between two
// exchanges, where the next exchange clears the device's cancel (as the engine does at its start).
TEST(CommandRunner, CancelEndsALoopOnItsWorker) {
    // In the second pass the fake's cancel flag is cleared right after Cancel. The loop then has
    // to stop through the runner's own state rather than through a -2 from the next exchange.
    for (bool cancelLost : {false, true}) {
        SCOPED_TRACE(cancelLost ? "the device's cancel cleared" : "the device's cancel kept");
        TConsoleFake fake;
        auto client = ClientOf(fake);
        TCrModel model;
        TCommandRunner runner;
        runner.Command = &Find(model, "Прекращение");
        runner.Device = client;
        runner.Repeat = true;
        // OnDone runs on the worker thread, hence the atomic counter. It must fire exactly once
        // per loop, whichever way the loop ended.
        std::atomic<int> done{0};
        runner.OnDone = [&](TCommandRunner&, TCrCommand& command) {
            // The exchange the cancel cut short (-2), or the last one, done before the cancel came.
            EXPECT_TRUE(command.ResultCode == -2 || command.ResultCode == 0) << command.ResultCode;
            ++done;
        };
        // Start runs the loop on a worker thread. Waiting for three sends makes sure the loop is
        // well under way before Cancel comes.
        runner.Start();
        WaitUntil([&] { return fake.sendCount >= 3; });
        runner.Cancel();
        if (cancelLost) fake.cancelled = false;
        // A local 30-second limit, so a loop that ignores the cancel fails the next check instead
        // of hanging in WaitFor.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (runner.Running() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(runner.Running()) << "the loop went on after the cancel";
        // The send count is taken once Running() is false. Any send made after that point makes
        // the difference positive and fails the check below.
        const int sent = fake.sendCount;
        runner.WaitFor();
        EXPECT_EQ(done, 1);
        EXPECT_GE(runner.Count(), 3);
        EXPECT_LE(fake.sendCount - sent, 0) << "nothing sent after the loop ended";
    }
}

TEST(CommandRunner, DestroyingARunningLoopCancelsIt) {
    TConsoleFake fake;
    auto client = ClientOf(fake);
    TCrModel model;
    {
        // Repeat plus Start leaves the worker looping when the scope ends, so the destructor
        // itself must stop it.
        TCommandRunner runner;
        runner.Command = &Find(model, "Прекращение");
        runner.Device = client;
        runner.Repeat = true;
        runner.Start();
        WaitUntil([&] { return fake.sendCount >= 2; });
    }  // would wait for ever without the cancel
    // Reached only if the runner's destructor returned.
    SUCCEED();
}

// ---- The document generator ----

namespace {

const int32_t kActiveOpen = 0x0C;  // archive open, activated

// Bundles a fake set up to take documents, a client on it, a runner and parameters for one receipt
// and one day. The fake is declared before the client because members are initialised in
// declaration order and the client's initialiser uses the fake.
struct TGenerator {
    TConsoleFake fake;
    std::shared_ptr<TCrDevice> client = ClientOf(fake);
    TDocRunner runner;
    TDocParams params;

    TGenerator() {
        fake.flags = kActiveOpen;
        fake.docDate = "150300100930";
        params.ReceiptCount = 1;
        params.DayCount = 1;
    }
    // Starts the worker and joins it before reading the status, so callers always see the final
    // state.
    TDocRunnerStatus RunHere() {
        runner.Start(params, client);
        runner.WaitFor();
        return runner.GetStatus();
    }
};

}  // namespace

TEST(DocRunner, PrepareRefusesADeviceThatCannotTakeDocuments) {
    struct Case {
        int32_t flags;
        std::string status;
    } cases[] = {
        {0x8C, "Ошибка: Авария ЭКЛЗ"},
        {0x04, "Ошибка: ЭКЛЗ не активизирована"},
        {0x08, "Ошибка: Архив ЭКЛЗ закрыт"},
    };
    // Each flag set either lacks something the generator needs or carries the fault bit (8C also
    // decodes with "авария ЭКЛЗ"). The run ends with the matching text before any receipt, so no
    // RegOperation is made and the count stays 0.
    for (const auto& c : cases) {
        TGenerator g;
        g.fake.flags = c.flags;
        TDocRunnerStatus s = g.RunHere();
        EXPECT_EQ(s.Text, c.status);
        EXPECT_EQ(s.ReceiptCount, 0u);
        EXPECT_EQ(g.fake.Count("RegOperation"), 0);
    }
    // The status query itself failing with a negative code is shown as "Ошибка: " followed by the
    // description alone, without the number.
    TGenerator g;
    g.fake.codes["ReadStatus1"] = {-1};
    EXPECT_EQ(g.RunHere().Text, "Ошибка: описание");
}

TEST(DocRunner, OpenDocumentAndReportAreCancelledFirst) {
    TGenerator g;
    // With two more bits set beside the ready flags, the generator sends CancelDocument twice
    // before the first RegOperation and then goes on normally.
    g.fake.flags = kActiveOpen | 0x20 | 0x10;
    EXPECT_EQ(g.RunHere().Text, "Выполнен");
    auto calls = CallsOf(g.fake, {"CancelDocument", "RegOperation", "CloseDay"});
    EXPECT_EQ(calls, (std::vector<std::string>{"CancelDocument", "CancelDocument", "RegOperation", "CloseDay"}));
}

TEST(DocRunner, ReceiptIsMadeOfPositionsTextsDiscountChargeAndClose) {
    TGenerator g;
    g.params.ReceiptType = 3;
    g.params.OperationCount = 2;
    g.params.TextLineCount = 2;
    g.params.Department = 5;
    g.params.ReceiptCount = 2;
    g.params.DayCount = 1;
    TDocRunnerStatus s = g.RunHere();
    EXPECT_EQ(s.Text, "Выполнен");
    EXPECT_EQ(s.ReceiptCount, 2u);
    EXPECT_EQ(s.DayCount, 1u);
    // The expected order per receipt is: each of the 2 positions as RegOperation followed by 2
    // WriteText, then Discount, Charge and CloseDocument. That makes 9 calls, repeated for both
    // receipts, and one CloseDay for the single day, 19 entries in all.
    auto calls = CallsOf(g.fake, {"RegOperation", "WriteText", "Discount", "Charge", "CloseDocument", "CloseDay"});
    std::vector<std::string> receipt = {"RegOperation", "WriteText", "WriteText", "RegOperation", "WriteText",
                                        "WriteText",    "Discount",  "Charge",    "CloseDocument"};
    std::vector<std::string> expected = receipt;
    expected.insert(expected.end(), receipt.begin(), receipt.end());
    expected.push_back("CloseDay");
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(g.fake.discounts, (std::vector<double>{0.12, 0.12}));
    EXPECT_EQ(g.fake.lastDate, "150300100930") << "the device's last document date is used";
    EXPECT_EQ(g.fake.lastInts, std::vector<int32_t>{1}) << "operator 1";
}

TEST(DocRunner, RandomChoicesStayInTheirBounds) {
    TGenerator g;
    std::vector<int32_t> bounds;
    // Always the largest value the bound allows.
    g.runner.Random = [&](int32_t n) {
        bounds.push_back(n);
        return n - 1;
    };
    // With RandomOperationCount on and OperationCount 1, the draw is over 1, which makes exactly
    // one position. The amount of 0.5 leaves discount and charge with no draw of their own.
    g.params.RandomOperationCount = true;
    g.params.OperationCount = 1;
    g.params.RandomDiscount = true;
    g.params.RandomCharge = true;
    g.params.Amount = 0.5;
    g.params.RandomReceiptType = true;
    EXPECT_EQ(g.RunHere().Text, "Выполнен");
    EXPECT_EQ(g.fake.Count("RegOperation"), 1) << "one position";
    EXPECT_EQ(g.fake.discounts, std::vector<double>{0}) << "below an amount of 0.5 only 0";
    EXPECT_EQ(g.fake.charges, std::vector<double>{0});
    EXPECT_EQ(bounds, (std::vector<int32_t>{1, 4}));  // positions 1..1, type 0..3 (bounds of 0 draw nothing)
}

TEST(DocRunner, AFailedCallEndsTheRunAndKeepsTheCounts) {
    TGenerator g;
    g.params.ReceiptCount = 3;
    // The first receipt closes; the second CloseDocument gets 3 and the run ends there. Only
    // closed receipts count, so ReceiptCount is 1. No day was closed, so DayCount is 0. A positive
    // code appears in the text as the number plus the description.
    g.fake.codes["CloseDocument"] = {0, 3};
    TDocRunnerStatus s = g.RunHere();
    EXPECT_EQ(s.Text, "Ошибка: 3, описание");
    EXPECT_EQ(s.ReceiptCount, 1u);
    EXPECT_EQ(s.DayCount, 0u);
}

TEST(DocRunner, StopBetweenReceiptsLeavesTheStatusRunning) {
    TGenerator g;
    g.params.CloseDay = false;
    g.params.ReceiptCount = 10;
    g.runner.Start(g.params, g.client);
    // The wait goes past the ten receipts asked for, so the test finishes only because the
    // generator keeps making receipts while CloseDay is off.
    WaitUntil([&] { return g.runner.GetStatus().ReceiptCount >= 12; });
    // The checks right after Stop, with no WaitFor, need Stop to return only after the worker has
    // finished. Equal counts of CloseDocument and RegOperation (one position per receipt) show no
    // receipt was left open. The status text stays "Выполняется".
    g.runner.Stop();
    TDocRunnerStatus s = g.runner.GetStatus();
    EXPECT_EQ(s.Text, "Выполняется");
    EXPECT_EQ(s.DayCount, 0u);
    EXPECT_EQ(static_cast<int>(s.ReceiptCount), g.fake.Count("CloseDocument")) << "no receipt is left half made";
    EXPECT_EQ(g.fake.Count("RegOperation"), g.fake.Count("CloseDocument"));
    EXPECT_FALSE(GeneratorRunning);
}

TEST(DocRunner, CancelCutsTheRunWithoutWaitingAndKeepsTheCounts) {
    TGenerator g;
    g.params.CloseDay = false;
    g.params.ReceiptCount = 10;
    g.runner.Start(g.params, g.client);
    WaitUntil([&] { return g.runner.GetStatus().ReceiptCount >= 3; });
    // Unlike Stop, Cancel also cancels the fake's exchange in progress and returns at once.
    // WaitFor is then needed before the final status "Операция отменена" can be read.
    g.runner.Cancel();
    EXPECT_TRUE(g.fake.cancelled) << "the exchange in progress is cancelled";
    g.runner.WaitFor();
    TDocRunnerStatus s = g.runner.GetStatus();
    EXPECT_EQ(s.Text, "Операция отменена");
    EXPECT_GE(s.ReceiptCount, 3u);
    EXPECT_EQ(static_cast<int>(s.ReceiptCount), g.fake.Count("CloseDocument"));
    EXPECT_FALSE(GeneratorRunning);
}

TEST(DocRunner, AnExchangeCutByAnotherCancelIsAnError) {
    TGenerator g;
    g.params.ReceiptCount = 3;
    // A -2 that the runner's own Cancel did not cause is treated as an ordinary failure. The text
    // is "Ошибка: " plus the description, and the first closed receipt stays counted.
    g.fake.codes["RegOperation"] = {0, -2};
    TDocRunnerStatus s = g.RunHere();
    EXPECT_EQ(s.Text, "Ошибка: описание");
    EXPECT_EQ(s.ReceiptCount, 1u);
}

TEST(DocRunner, UnlimitedDaysCloseDaysUntilStopped) {
    TGenerator g;
    g.params.UnlimitedDayCount = true;
    g.params.DayCount = 1;
    g.params.ReceiptCount = 1;
    g.runner.Start(g.params, g.client);
    // With UnlimitedDayCount the single day of the parameters does not end the run. Every day
    // closes with CloseDay, so DayCount must equal the CloseDay calls at the moment Stop returns.
    WaitUntil([&] { return g.runner.GetStatus().DayCount >= 3; });
    g.runner.Stop();
    TDocRunnerStatus s = g.runner.GetStatus();
    EXPECT_EQ(s.Text, "Выполняется");
    EXPECT_GE(s.DayCount, 3u);
    EXPECT_EQ(static_cast<int>(s.DayCount), g.fake.Count("CloseDay"));
}

// ---- Control tape and document readers ----

TEST(ControlTape, DaysAskedForAreRead) {
    struct Case {
        TTapeRequest request;
        int32_t dayNumber;
        std::vector<int32_t> days;
    } cases[] = {
        {{TTapeRequest::AllDays}, 1, {0}},
        {{TTapeRequest::AllDays}, 3, {0, 1, 2}},
        {{TTapeRequest::AllDays}, 0, {}},
        {{TTapeRequest::OneDay, 7}, 0, {7}},
        {{TTapeRequest::DayRange, 1, 2, 4}, 9, {2, 3, 4}},
        {{TTapeRequest::DayRange, 1, 5, 3}, 9, {}},
        // A range stops at the device's current day, however far it reaches.
        {{TTapeRequest::DayRange, 1, 2, 2000000000}, 4, {2, 3, 4}},
        {{TTapeRequest::DayRange, 1, 4, 4}, 4, {4}},
        {{TTapeRequest::DayRange, 1, 7, 9}, 4, {}},
    };
    // AllDays reads days 0 to dayNumber-1, so 3 gives {0, 1, 2} and 0 gives nothing. OneDay reads
    // its day whatever dayNumber is. DayRange is inclusive and clipped to dayNumber: 2..2000000000
    // with day 4 reads 2, 3 and 4, and a reversed range reads nothing.
    for (const auto& c : cases) {
        TConsoleFake fake;
        auto client = ClientOf(fake);
        fake.dayNumber = c.dayNumber;
        std::atomic<bool> stop{false};
        std::vector<std::string> lines;
        // No lines are queued in the fake, so each day read adds one line and r.Lines equals the
        // number of days.
        TReadResult r = ReadControlTape(*client, c.request, [&](const std::string& l) { lines.push_back(l); }, stop);
        EXPECT_EQ(fake.journalDays, c.days);
        EXPECT_EQ(fake.calls.at(0), "CancelDocument") << "the open document is cancelled first";
        EXPECT_EQ(r.Lines, static_cast<int32_t>(c.days.size()));
        EXPECT_FALSE(r.Stopped);
    }
}

TEST(ControlTape, LinesOfEachDayAndRefusedDays) {
    TConsoleFake fake;
    auto client = ClientOf(fake);
    fake.dayNumber = 9;
    // Day 2 is refused with code 2, so it is counted in DaysRefused and its "Смена" header is not
    // passed on. Days 1 and 3 are read.
    fake.codes["ReadJournalTxt"] = {0, 2, 0};
    // Day 1: two lines, then the end; day 3: one line, then a failure other than the end.
    fake.lines = {{0, "\x8F\xE0\xAE\xA4\xA0\xA6\xA0"}, {0, "line 2"}, {8, ""}, {0, "last"}, {0x81, ""}};
    std::atomic<bool> stop{false};
    std::vector<std::string> lines;
    TReadResult r = ReadControlTape(*client, {TTapeRequest::DayRange, 1, 1, 3},
                                    [&](const std::string& l) { lines.push_back(l); }, stop);
    // Each day read starts with its "Смена N" header. Line code 8 ends day 1 normally. 0x81 ends
    // day 3 and is kept as LastCode.
    EXPECT_EQ(lines, (std::vector<std::string>{"Смена 1", "Продажа", "line 2", "Смена 3", "last"}));
    EXPECT_EQ(r.DaysRefused, 1);
    EXPECT_EQ(r.LastCode, 0x81);
}

TEST(ControlTape, StopBetweenLinesCancelsTheReadOut) {
    TConsoleFake fake;
    auto client = ClientOf(fake);
    fake.lines = {{0, "a"}, {0, "b"}, {0, "c"}};
    fake.dayNumber = 9;
    std::atomic<bool> stop{false};
    std::vector<std::string> lines;
    TReadResult r = ReadControlTape(*client, {TTapeRequest::DayRange, 1, 1, 5},
                                    [&](const std::string& l) {
                                        lines.push_back(l);
                                        // The sink itself sets the stop flag after the first line,
                                        // just as a stopper thread might between lines.
                                        if (l == "a") stop = true;
                                    },
                                    stop);
    EXPECT_TRUE(r.Stopped);
    EXPECT_EQ(lines, (std::vector<std::string>{"Смена 1", "a"}));
    EXPECT_EQ(fake.journalDays, std::vector<int32_t>{1});
    // One more ReadTextLine is made after the stop is set, but its line "b" never reaches the
    // sink. The read-out then ends with a closing CancelDocument and does not go on to day 2.
    EXPECT_EQ(CallsOf(fake, {"CancelDocument", "ReadJournalTxt", "ReadTextLine"}),
              (std::vector<std::string>{"CancelDocument", "ReadJournalTxt", "ReadTextLine", "ReadTextLine",
                                        "CancelDocument"}));
}

// A stopper that also cancels the exchange in progress: the exchange named `cutAt` ends with -2
// and the stop flag is set meanwhile.
struct TCutFake : TConsoleFake {
    // Cut dereferences this pointer, so it must be set before any read that can be cut.
    std::atomic<bool>* stop = nullptr;
    std::string cutAt;
    // Records the call, sets the stop flag, and leaves the fake's last result as -2 with the
    // cancel text, the way a stopper cancelling the exchange mid-way would.
    int32_t Cut(const char* name) {
        Note(name);
        *stop = true;
        resultCode = -2;
        resultDescription = "Операция отменена";
        return -2;
    }
    int32_t ReadJournalTxt(int32_t day) override {
        return cutAt == "ReadJournalTxt" ? Cut("ReadJournalTxt") : TConsoleFake::ReadJournalTxt(day);
    }
    int32_t ReadDocumentTxt(int32_t mac) override {
        // When not cut, this returns the queued ReadDocumentTxt code without touching the lines.
        return cutAt == "ReadDocumentTxt" ? Cut("ReadDocumentTxt") : Result("ReadDocumentTxt");
    }
    int32_t ReadTextLine() override {
        // The cut waits until the queued lines are used up, so the first line "a" is delivered
        // before the cut exchange.
        if (cutAt == "ReadTextLine" && lines.empty()) return Cut("ReadTextLine");
        return TConsoleFake::ReadTextLine();
    }
};

TEST(ControlTape, AnExchangeCutByTheStopEndsTheReadOut) {
    struct Case {
        const char* cutAt;
        bool tape;                          // the control tape, else a document
        std::deque<int32_t> cancelCodes;    // CancelDocument results in order
        std::vector<std::string> calls;     // the read-out's calls
    } cases[] = {
        {"ReadTextLine", true, {},
         {"CancelDocument", "ReadJournalTxt", "ReadTextLine", "ReadTextLine", "CancelDocument"}},
        {"ReadJournalTxt", true, {}, {"CancelDocument", "ReadJournalTxt", "CancelDocument"}},
        // The stopper's cancel came late and cut the closing cancel: it is sent again.
        {"ReadTextLine", true, {0, -2, 0},
         {"CancelDocument", "ReadJournalTxt", "ReadTextLine", "ReadTextLine", "CancelDocument", "CancelDocument"}},
        {"ReadTextLine", false, {}, {"ReadDocumentTxt", "ReadTextLine", "ReadTextLine", "CancelDocument"}},
        {"ReadDocumentTxt", false, {}, {"ReadDocumentTxt", "CancelDocument"}},
    };
    // The tape read-out opens with a CancelDocument of its own, but the document read-out starts
    // straight with ReadDocumentTxt. In every case a closing CancelDocument is sent after the
    // stop.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cutAt) + (c.tape ? " tape" : " document"));
        TCutFake fake;
        std::atomic<bool> stop{false};
        fake.stop = &stop;
        fake.cutAt = c.cutAt;
        fake.dayNumber = 9;  // the device's current day: the range 1..3 lies before it
        // Codes for CancelDocument in call order. In the third case the closing cancel gets -2 and
        // is repeated until it gets 0.
        fake.codes["CancelDocument"] = c.cancelCodes;
        fake.lines = {{0, "a"}};
        auto client = ClientOf(fake);
        std::vector<std::string> lines;
        auto sink = [&](const std::string& l) { lines.push_back(l); };
        TReadResult r = c.tape ? ReadControlTape(*client, {TTapeRequest::DayRange, 1, 1, 3}, sink, stop)
                               : ReadDocument(*client, 5, sink, stop);
        EXPECT_TRUE(r.Stopped);
        // The -2 of the cut exchange comes from the stop, so it is not reported as the read-out's
        // last code.
        EXPECT_EQ(r.LastCode, 0) << "a stop is not a failure of the read-out";
        EXPECT_EQ(CallsOf(fake, {"CancelDocument", "ReadJournalTxt", "ReadDocumentTxt", "ReadTextLine"}), c.calls);
    }
}

TEST(DocumentReader, FirstLineComesFromTheRequestItself) {
    TConsoleFake fake;
    auto client = ClientOf(fake);
    // STX, LEN 4, result 0, "ABC" (CP866), checksum.
    fake.rxData = HexToStr("02 04 00 41 42 43 00");
    // After the first line from the answer frame, one line comes from the fake, and 0x88 ends the
    // reading as a normal end.
    fake.lines = {{0, "line 2"}, {0x88, ""}};
    std::atomic<bool> stop{false};
    std::vector<std::string> lines;
    TReadResult r = ReadDocument(*client, 5, [&](const std::string& l) { lines.push_back(l); }, stop);
    EXPECT_EQ(lines, (std::vector<std::string>{"ABC", "line 2"}));
    EXPECT_EQ(r.LastCode, 0) << "8 with the warning bit is the normal end too";

    // When the request itself fails, its answer frame gives no first line. The code 1 is returned
    // as LastCode.
    fake.codes["ReadDocumentTxt"] = {1};
    lines.clear();
    r = ReadDocument(*client, 5, [&](const std::string& l) { lines.push_back(l); }, stop);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(r.LastCode, 1);
}

// ---- Link test ----

TEST(LinkTest, CountersFollowEveryCommand) {
    TConsoleFake fake;
    auto client = ClientOf(fake);
    // The fourth of the eight commands gets device code 3. StopOnError is off, so the run goes on,
    // and the stop flag set at eight commands ends it.
    fake.codes["ReadSerialTxt"] = {0, 0, 0, 3, 0, 0, 0, 0};
    fake.retryCount = 2;
    auto t = std::chrono::steady_clock::time_point{};
    TLinkTest test;
    test.StopOnError = false;
    // Each call of the clock moves fake time on by 5 ms, so the measured time per command and the
    // speed do not depend on the real machine.
    test.Clock = [&] {
        auto now = t;
        t += std::chrono::milliseconds(5);  // every command takes 5 ms
        return now;
    };
    std::vector<TLinkStatistics> seen;
    std::atomic<bool> stop{false};
    test.OnStatistics = [&](const TLinkStatistics& s) {
        seen.push_back(s);
        if (s.Commands == 8) stop = true;
    };
    TLinkStatistics s = test.Run(*client, stop);
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[2].Commands, 3);
    EXPECT_EQ(seen[2].ErrorPercent, 0);
    EXPECT_EQ(seen[3].Errors, 1);
    // After the fourth command there is 1 error in 4, which is 25 percent. At the end 1 in 8 is
    // 12.5 percent, reported as 12, so the fraction is dropped.
    EXPECT_EQ(seen[3].ErrorPercent, 25);
    EXPECT_EQ(s.Commands, 8);
    EXPECT_EQ(s.Errors, 1);
    EXPECT_EQ(s.ErrorPercent, 12);
    EXPECT_EQ(s.Retries, 2);
    EXPECT_EQ(s.CommandTime, 5);
    // 200 is 1000 divided by the 5 ms per command. Retries comes from the fake's retryCount. The
    // statistics are reset once, after one ConnectionReset, at the start.
    EXPECT_EQ(s.Speed, 200);
    EXPECT_EQ(CallsOf(fake, {"ConnectionReset", "ResetStatistics"}),
              (std::vector<std::string>{"ConnectionReset", "ResetStatistics"}));
}

TEST(LinkTest, TheExchangeCutByTheStopIsNotCounted) {
    // The third request is cancelled by the stopper (stop flag, then CancelIO) while it runs.
    struct TStoppedFake : TConsoleFake {
        std::atomic<bool>* stop = nullptr;
        int requests = 0;
        int32_t ReadSerialTxt() override {
            // The first two requests answer normally. The third sets the stop flag and returns -2,
            // like a request cancelled while it runs.
            if (++requests < 3) return TConsoleFake::ReadSerialTxt();
            *stop = true;
            resultCode = -2;
            return -2;
        }
    } fake;
    std::atomic<bool> stop{false};
    fake.stop = &stop;
    auto client = ClientOf(fake);
    auto t = std::chrono::steady_clock::time_point{};
    TLinkTest test;
    test.StopOnError = false;
    // Adds 1 ms and returns the new time, so every clock call differs from the one before.
    test.Clock = [&] { return t += std::chrono::milliseconds(1); };
    TLinkStatistics s = test.Run(*client, stop);
    EXPECT_EQ(s.Commands, 2);
    EXPECT_EQ(s.Errors, 0);
    EXPECT_EQ(s.ErrorPercent, 0);
}

TEST(LinkTest, StopOnErrorEndsAtTheFirstFailure) {
    TConsoleFake fake;
    auto client = ClientOf(fake);
    fake.codes["ReadSerialTxt"] = {0, -1, 0};
    auto t = std::chrono::steady_clock::time_point{};
    TLinkTest test;
    // StopOnError is left as constructed. The run ends at the -1 of the second command, so the
    // third queued code is never used.
    test.Clock = [&] { return t += std::chrono::milliseconds(1); };
    std::atomic<bool> stop{false};
    // 1 error in 2 commands gives 50 percent. The failing command counts both as a command and as
    // an error.
    TLinkStatistics s = test.Run(*client, stop);
    EXPECT_EQ(s.Commands, 2);
    EXPECT_EQ(s.Errors, 1);
    EXPECT_EQ(s.ErrorPercent, 50);
}
