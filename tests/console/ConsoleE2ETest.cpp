// The console's jobs through the real driver against the emulator: the document generator (whole
// runs, an open document, a stop, a device that is not activated), the control tape of a range
// compared with what was registered, the link test counting lost answers, a console command, and
// the cronal subcommands over the same jobs. The emulator's own counters and state are read back
// through its control socket.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/support/TempDir.h"
#include "common/StrUtils.h"
#include "testprog/console/CommandRunner.h"
#include "testprog/console/ControlTapeReader.h"
#include "testprog/console/CrModel.h"
#include "testprog/console/DocRunner.h"
#include "testprog/console/LinkTest.h"
#include "tests/support/Emulator.h"
#include "tests/support/Process.h"

using namespace cronal;
using namespace cronal::tst;
using cronal::test::RunProgram;
using cronal::test::TEmulator;

namespace {

// Fixture for every test below: each test gets its own temporary directory, and the driver's
// settings file, log directory and library path are pointed into it, so runs never share settings
// or logs.
class ConsoleE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument 1 overwrites any value inherited from the shell, so the build's driver
        // library is always the one loaded.
        setenv("CRONALDRV_PATH", CRONALDRV_LIB, 1);
        setenv("CRONAL_SETTINGS", (dir_.Path() + "/Settings.xml").c_str(), 1);
        setenv("CRONAL_LOG_DIR", dir_.Path().c_str(), 1);
    }
    // The emulator with a control socket; `extra` adds options (--preset, --fault ...).
    std::unique_ptr<TEmulator> StartEmu(std::vector<std::string> extra) {
        // The control options go after the caller's `extra`, so the control socket always lives in
        // this test's directory; `--init-time 0` is passed on every start.
        extra.insert(extra.end(), {"--control", ControlPath(), "--init-time", "0"});
        return std::make_unique<TEmulator>(EKLZ_EMU_PATH, TEmulator::Tcp, extra);
    }
    std::string ControlPath() const { return dir_.Path() + "/emu.ctl"; }
    // One control command; the reply line.
    std::string Control(const std::string& command) {
        // Each control command launches the emulator binary once more in `--send` mode against the
        // socket, and the reply is taken from that process's standard output.
        auto r = RunProgram({EKLZ_EMU_PATH, "--send", ControlPath(), command});
        return r.Out;
    }
    // A number from the reply of "status" ("day", "kpk").
    int EmuState(const std::string& key) {
        std::smatch m;
        std::string reply = Control("status");
        // The key is matched as `key=digits` anywhere in the reply; a reply containing `day=4`
        // gives 4 for "day". A missing key gives -1, which no expectation in these tests accepts.
        if (!std::regex_search(reply, m, std::regex(key + "=([0-9]+)"))) return -1;
        return std::stoi(m[1]);
    }
    // Frames the emulator received with that command code.
    int Frames(const std::string& hexCode) {
        std::string reply = Control("counter " + hexCode);
        // `rfind(..., 0) == 0` is a prefix test: "OK 6" becomes `substr(3)` = "6" and returns 6.
        // Any other reply gives -1, so an expected count of 0 cannot pass on a failed query.
        return reply.rfind("OK ", 0) == 0 ? std::stoi(reply.substr(3)) : -1;
    }
    // Each call builds a fresh client bound to the emulator's port. A test can therefore keep its
    // own client while the cronal process uses the port separately.
    std::shared_ptr<TCrDevice> Client(const std::string& port) {
        auto client = std::make_shared<TCrDevice>();
        client->SetPortName(port);
        return client;
    }
    // Only the two counts are set; every other generator option keeps the default of `TDocParams`.
    static TDocParams Params(int receipts, int days) {
        TDocParams p;
        p.ReceiptCount = receipts;
        p.DayCount = days;
        return p;
    }
    // Blocks until the runner finishes through `WaitFor`, so the returned status is final and not
    // a snapshot taken mid-run.
    static TDocRunnerStatus RunGenerator(const TDocParams& params, ICrDevicePtr device) {
        TDocRunner runner;
        runner.Start(params, device);
        runner.WaitFor();
        return runner.GetStatus();
    }

    // Constructed before `SetUp` runs, which is why `SetUp` and `ControlPath` can already use its
    // path.
    cronal::test::TempDir dir_;
};

// Polls every 5 ms with no time limit; if the condition never becomes true, the test hangs rather
// than failing.
void WaitUntil(const std::function<bool()>& condition) {
    while (!condition()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

TEST_F(ConsoleE2E, GeneratorMakesTheReceiptsAndDaysAsked) {
    auto emu = StartEmu({"--preset"});
    auto client = Client(emu->Where());
    int dayBefore = EmuState("day"), kpkBefore = EmuState("kpk");
    // The preset emulator starts at day 4; the later day, KPK and tape checks all count from that
    // value.
    ASSERT_EQ(dayBefore, 4);

    // Two receipts a day over three days makes 2 × 3 = 6 receipts.
    TDocRunnerStatus s = RunGenerator(Params(2, 3), client);
    EXPECT_EQ(s.Text, "Выполнен");
    EXPECT_EQ(s.ReceiptCount, 6u);
    EXPECT_EQ(s.DayCount, 3u);
    // What the device saw: six closed documents, three closed days, each signed.
    EXPECT_EQ(Frames("19"), 6);
    EXPECT_EQ(Frames("09"), 3);
    EXPECT_EQ(Frames("10"), 6);
    EXPECT_EQ(EmuState("day"), dayBefore + 3);
    // The KPK count rises once per receipt and once per closed day: 6 + 3 = 9.
    EXPECT_EQ(EmuState("kpk"), kpkBefore + 6 + 3);
    EXPECT_EQ(client->GetStatus2().DayNumber, dayBefore + 3);
}

TEST_F(ConsoleE2E, GeneratorCancelsAnOpenDocumentFirst) {
    auto emu = StartEmu({"--preset"});
    auto client = Client(emu->Where());
    // The sale leaves a document open on the device, which the generator must deal with before its
    // first receipt.
    ASSERT_EQ(client->Sale(TCrOperation{1, 1, 5}), 0);
    ASSERT_TRUE(client->GetStatus1().IsDocOpened);
    int kpkBefore = EmuState("kpk");

    TDocRunnerStatus s = RunGenerator(Params(1, 1), client);
    EXPECT_EQ(s.Text, "Выполнен");
    // Exactly one frame with code 06 reaches the emulator, for the document that was left open.
    EXPECT_EQ(Frames("06"), 1);
    EXPECT_EQ(EmuState("kpk"), kpkBefore + 2) << "the open sale was not closed, only the new receipt and day";
}

TEST_F(ConsoleE2E, StoppedGeneratorKeepsItsCountsAndTheDeviceItsTotals) {
    auto emu = StartEmu({"--preset"});
    auto client = Client(emu->Where());
    TDocParams p = Params(10, 1);
    // With no day closing and no discount or charge, the device's sale total must equal `Amount`
    // times the receipts counted.
    p.CloseDay = false;
    p.Discount = p.Charge = false;
    p.Amount = 1.25;
    TDocRunner runner;
    runner.Start(p, client);
    // Stop is requested once at least three receipts are counted. The runner may still finish the
    // receipt in progress, so the counts are read only after `Stop`.
    WaitUntil([&] { return runner.GetStatus().ReceiptCount >= 3; });
    runner.Stop();
    TDocRunnerStatus s = runner.GetStatus();
    // A stopped run keeps the in-progress text instead of reporting completion.
    EXPECT_EQ(s.Text, "Выполняется");
    EXPECT_EQ(s.DayCount, 0u);
    EXPECT_EQ(Frames("19"), static_cast<int>(s.ReceiptCount)) << "every counted receipt was closed, no other";
    TCrStatus2 totals = client->GetStatus2();
    // For example, four counted receipts give 1.25 × 4 = 5.00.
    EXPECT_DOUBLE_EQ(totals.SaleTotal, 1.25 * s.ReceiptCount);
    EXPECT_FALSE(client->GetStatus1().IsDocOpened);
}

TEST_F(ConsoleE2E, GeneratorRefusesADeviceThatIsNotActivated) {
    // Without `--preset` the emulator starts not activated.
    auto emu = StartEmu({});
    auto client = Client(emu->Where());
    TDocRunnerStatus s = RunGenerator(Params(2, 3), client);
    EXPECT_EQ(s.Text, "Ошибка: ЭКЛЗ не активизирована");
    EXPECT_EQ(s.ReceiptCount, 0u);
    EXPECT_EQ(Frames("10"), 0);
}

TEST_F(ConsoleE2E, ControlTapeOfARangeShowsWhatWasRegistered) {
    auto emu = StartEmu({"--preset"});
    auto client = Client(emu->Where());
    TDocParams p = Params(2, 2);
    p.Amount = 2.5;
    p.Discount = false;
    // Counting from the preset day 4, the two generated days are 4 and 5, the range read back
    // below.
    ASSERT_EQ(RunGenerator(p, client).Text, "Выполнен");  // days 4 and 5

    std::atomic<bool> stop{false};
    std::string text;
    TReadResult r = ReadControlTape(*client, {TTapeRequest::DayRange, 1, 4, 5},
                                    [&](const std::string& line) { text += line + "\n"; }, stop);
    EXPECT_EQ(r.DaysRefused, 0);
    EXPECT_EQ(r.LastCode, 0);
    auto count = [&](const std::string& what) {
        int n = 0;
        // Advancing by one position counts overlapping occurrences as well.
        for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
        return n;
    };
    // Two receipts a day over two days gives four sale lines.
    EXPECT_EQ(count("ОТДЕЛ 01 X 1.000                    2.50"), 4) << text;
    EXPECT_EQ(count("НАДБАВКА                            0.12"), 4);
    EXPECT_EQ(count("Operation text"), 4);
    EXPECT_EQ(count("ЗАКРЫТИЕ СМЕНЫ"), 2);
    // Per day: 2 × (2.50 + 0.12) = 5.24.
    EXPECT_EQ(count("ПРОДАЖИ                             5.24"), 2) << "two receipts of 2.50 + 0.12 a day";
    EXPECT_EQ(count("СМЕНА 0004"), 1 + 2);  // the tape's title and the two receipts
}

TEST_F(ConsoleE2E, ControlTapeStopCancelsTheReadOutInTheDevice) {
    auto emu = StartEmu({"--preset"});
    auto client = Client(emu->Where());
    std::atomic<bool> stop{false};
    int lines = 0;
    TReadResult r = ReadControlTape(*client, {TTapeRequest::AllDays},
                                    [&](const std::string&) {
                                        // The callback itself raises the stop flag after the third
                                        // line, so `ReadControlTape` must stop with exactly three
                                        // lines delivered.
                                        if (++lines == 3) stop = true;
                                    },
                                    stop);
    EXPECT_TRUE(r.Stopped);
    EXPECT_EQ(lines, 3);
    EXPECT_FALSE(client->GetStatus1().IsRepOpened) << "the read-out is not left open";
    EXPECT_EQ(client->Sale(TCrOperation{1, 1, 1}), 0) << "documents can be registered again";
}

TEST_F(ConsoleE2E, LinkTestCountsLostAnswers) {
    // Each command is answered once and re-requested twice; six lost answers fail two commands.
    auto emu = StartEmu({"--preset", "--fault", "drop:6"});
    auto client = Client(emu->Where());
    TLinkTest test;
    // With `StopOnError` false, a failed command is counted and the run goes on, so only the
    // `stop` flag ends it.
    test.StopOnError = false;
    std::atomic<bool> stop{false};
    // The statistics callback raises `stop` once five commands are done, so `Run` returns after
    // exactly five.
    test.OnStatistics = [&](const TLinkStatistics& s) {
        if (s.Commands >= 5) stop = true;
    };
    TLinkStatistics s = test.Run(*client, stop);
    EXPECT_EQ(s.Commands, 5);
    EXPECT_EQ(s.Errors, 2);
    // 2 errors out of 5 commands is 40 percent.
    EXPECT_EQ(s.ErrorPercent, 40);
}

TEST_F(ConsoleE2E, LinkTestStopsAtTheFirstLostAnswer) {
    // Three dropped answers fail the very first command, and `StopOnError` ends the run there: 1
    // command, 1 error, 100 percent.
    auto emu = StartEmu({"--preset", "--fault", "drop:3"});
    auto client = Client(emu->Where());
    TLinkTest test;
    test.StopOnError = true;
    std::atomic<bool> stop{false};
    TLinkStatistics s = test.Run(*client, stop);
    EXPECT_EQ(s.Commands, 1);
    EXPECT_EQ(s.Errors, 1);
    EXPECT_EQ(s.ErrorPercent, 100);
}

TEST_F(ConsoleE2E, ConsoleCommandThroughTheRunner) {
    auto emu = StartEmu({"--preset"});
    auto client = Client(emu->Where());
    TCrModel model;
    // `at(0)` throws if the model has no command with that name, failing the test early.
    TCrCommand& status = *model.FindCommands("Запрос состояния 2").at(0);
    TCommandRunner runner;
    runner.Command = &status;
    runner.Device = client;
    // `Repeat` with `MaxCount` 3 runs the same command three times, which the emulator's frame
    // counter for 07 confirms.
    runner.Repeat = true;
    runner.MaxCount = 3;
    runner.Run();
    EXPECT_EQ(runner.ErrorText(), "");
    EXPECT_EQ(runner.Count(), 3);
    EXPECT_EQ(status.ResultText, "0, Ошибок нет");
    EXPECT_EQ(status.OutputParams.Find("номер смены")->Value(), "4");
    EXPECT_EQ(Frames("07"), 3);

    // A device refusal: the result is the device's, the outputs stay.
    TCrCommand& close = *model.FindCommands("Закрытие архива").at(0);
    // The open sale makes the device refuse the archive close with code 2, and that code and text
    // must be passed through as the command's result.
    ASSERT_EQ(client->Sale(TCrOperation{1, 1, 1}), 0);
    runner.Command = &close;
    runner.Repeat = false;
    runner.Run();
    EXPECT_EQ(close.ResultCode, 2);
    EXPECT_EQ(close.ResultText.substr(0, 3), "2, ");
}

// ---- cronal ----

class CronalConsoleE2E : public ConsoleE2E {
protected:
    // Prepends the cronal binary and `--port` to the given arguments and starts the child with the
    // same three variables that `SetUp` sets.
    cronal::test::TRunResult Cronal(const std::string& port, std::vector<std::string> args) {
        args.insert(args.begin(), {CRONAL_PATH, "--port", port});
        return RunProgram(args, Env());
    }
    std::vector<std::pair<std::string, std::string>> Env() {
        return {{"CRONALDRV_PATH", CRONALDRV_LIB},
                {"CRONAL_SETTINGS", dir_.Path() + "/Settings.xml"},
                {"CRONAL_LOG_DIR", dir_.Path()}};
    }
};

TEST_F(CronalConsoleE2E, ConsoleRunPrintsTheReport) {
    auto emu = StartEmu({"--preset"});
    auto r = Cronal(emu->Where(), {"console", "run", "Продажа", "код отдела=2", "количество=1000", "сумма=150"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("0x10 - Продажа"), std::string::npos) << r.Out;
    // The report must include the frame that was sent, written after `->` as hex bytes.
    EXPECT_NE(r.Out.find("-> 02 0B 10 02 00 00 10 00 00 00 00 01 50"), std::string::npos) << r.Out;

    r = Cronal(emu->Where(), {"console", "run", "Запрос отчета", "x=1"});
    // An unknown parameter name is rejected with exit code 2, as is the ambiguous code below. A
    // value out of range is reported with code 1.
    EXPECT_EQ(r.ExitCode, 2);
    r = Cronal(emu->Where(), {"console", "run", "0x07"});
    EXPECT_EQ(r.ExitCode, 2) << "two commands have that code";
    EXPECT_NE(r.Err.find("0x07 - Запрос состояния 2"), std::string::npos);
    r = Cronal(emu->Where(), {"console", "run", "0x22 - Полный по номерам смен по отделу", "номер смены 1=300"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("300 > 255"), std::string::npos) << r.Err;

    r = Cronal(emu->Where(), {"console", "run", "Прекращение", "--repeat", "3"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("Выполнено повторов: 3"), std::string::npos) << r.Out;
    // `--repeat 3` sends the command three times, each counted by the emulator.
    EXPECT_EQ(Frames("06"), 3);
}

TEST_F(CronalConsoleE2E, ConsoleListShowsTheTree) {
    // Listing needs no device, so no emulator is started and no port is given.
    auto r = RunProgram({CRONAL_PATH, "console", "list"}, Env());
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_NE(r.Out.find("Основные команды\n  ENQ, Получение последнего ответа\n  0x01 - Активизация\n"), std::string::npos);
    EXPECT_NE(r.Out.find("  Запрос отчета\n    0x22 - Полный по датам по отделу\n"), std::string::npos);
    EXPECT_NE(r.Out.find("\nСлужебные команды\n  0x26 - Инициализация архива\n"), std::string::npos);
}

TEST_F(CronalConsoleE2E, GenerateTapeAndDocument) {
    auto emu = StartEmu({"--preset"});
    // That makes 2 × 3 purchases of 3.00 plus a 0.50 charge each, so 3.50 per receipt and 7.00 per
    // day on the tape.
    auto r = Cronal(emu->Where(), {"generate", "--receipts", "2", "--days", "3", "--receipt-type", "покупка",
                                  "--amount", "3", "--no-discount", "--charge", "0.5"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("Состояние: Выполнен\n"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("Количество чеков: 6\n"), std::string::npos);
    EXPECT_NE(r.Out.find("Количество смен: 3\n"), std::string::npos);
    EXPECT_EQ(Frames("11"), 6) << "purchases";
    EXPECT_EQ(Frames("16"), 0) << "no discount";

    std::string file = dir_.Path() + "/tape.txt";
    // The range 4-6 covers the three days just generated from the preset day 4.
    r = Cronal(emu->Where(), {"tape", "--range", "4-6", "-o", file});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    std::ifstream in(file);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_NE(content.str().find("ПОКУПКИ                             7.00"), std::string::npos) << content.str();
    // The line count goes to standard error, so it does not mix with the tape written to the file.
    EXPECT_NE(r.Err.find("Получено строк: "), std::string::npos);

    r = Cronal(emu->Where(), {"doc", "11"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out.rfind("ПОКУПКА", 0), 0u) << "the document's first line: " << r.Out;
    EXPECT_NE(r.Out.find("НАДБАВКА                            0.50"), std::string::npos) << r.Out;

    // An unknown receipt type is an argument error, exit code 2.
    r = Cronal(emu->Where(), {"generate", "--receipt-type", "чек"});
    EXPECT_EQ(r.ExitCode, 2);
}

TEST_F(CronalConsoleE2E, GenerateNotActivatedFails) {
    auto emu = StartEmu({});
    auto r = Cronal(emu->Where(), {"generate", "--receipts", "1", "--days", "1"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("Ошибка: ЭКЛЗ не активизирована"), std::string::npos) << r.Err;
}

TEST_F(CronalConsoleE2E, CtrlCStopsGenerateBetweenReceipts) {
    auto emu = StartEmu({"--preset"});
    // Run cronal with its error output on a pipe; interrupt it after its third progress line.
    cronal::test::TChildProcess cronal({CRONAL_PATH, "--port", emu->Where(), "generate", "--no-close-day"}, Env(),
                                       true);
    auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    // Waits up to five minutes for three complete progress lines on standard error before
    // interrupting.
    cronal.ReadErrUntil([&](const std::string& text) { return lines(text) >= 3; }, std::chrono::minutes(5));
    const std::string progress = cronal.Err();
    cronal.Signal(SIGINT);
    cronal.ReadErrToEnd(std::chrono::minutes(5));
    // `rest` is only what was printed after the signal, kept separate from the progress lines.
    const std::string rest = cronal.Err().substr(progress.size());
    const std::string stdoutText = cronal.ReadOutToEnd();
    const int status = cronal.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << progress << rest;
    // SIGINT must lead to a normal exit with status 0, not death by the signal.
    EXPECT_EQ(WEXITSTATUS(status), 0) << rest;
    EXPECT_NE(rest.find("Прервано"), std::string::npos) << rest;
    EXPECT_NE(stdoutText.find("Состояние: Выполняется\n"), std::string::npos) << stdoutText;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(stdoutText, m, std::regex("Количество чеков: ([0-9]+)")));
    // The receipt count that cronal reports must match the closed receipts the emulator saw.
    EXPECT_EQ(Frames("19"), std::stoi(m[1])) << "the receipt in progress was finished, nothing more";
    EXPECT_EQ(Frames("09"), 0);
}

TEST_F(CronalConsoleE2E, LinkTestPrintsTheCounters) {
    auto emu = StartEmu({"--preset"});
    // Run for 0.3 s against an emulator with no fault, so both the error count and the error
    // percentage must be 0.
    auto r = Cronal(emu->Where(), {"linktest", "--seconds", "0.3"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    for (const char* caption : {"Количество команд:", "Количество переповторов:", "Количество ошибок:        0",
                                "Скорость, команд/c:", "Время команды, мс.:", "Процент ошибок:           0 %"})
        EXPECT_NE(r.Out.find(caption), std::string::npos) << caption << "\n" << r.Out;
}
