/*
 * Runs the command-console and long device subcommands and registers them with CLI11.
 * RunConsoleCommand and RunGenerate start a worker (TCommandRunner, TDocRunner), poll it every 50
 * ms and turn the interrupted flag into a single cancel or stop request. The tape, document and
 * link-test runs hand the flag to their readers instead. Results go to out, progress and messages
 * go to err, and each run returns the exit status. AddConsoleCommands keeps each command's parsed
 * values in a shared_ptr held by its run callback, which turns them into the run function's
 * options only when that command is chosen.
 */
#include "cli/ConsoleCommands.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "cli/CliCommands.h"
#include "cli/CommandSet.h"
#include "cli/InterruptGuard.h"
#include "cli/JsonCommands.h"
#include "common/Errors.h"
#include "testprog/DeviceActions.h"
#include "testprog/FileUtils.h"
#include "testprog/ServiceText.h"
#include "testprog/console/CommandRunner.h"
#include "testprog/console/CrModel.h"
#include "testprog/console/DocRunner.h"
#include "testprog/console/LinkTest.h"
#include "common/Format.h"

namespace cronal::cli {

using namespace cronal::tst;

namespace {

using TClock = std::chrono::steady_clock;

// Measured on the steady clock, so changes to the wall clock during a long job do not distort the
// elapsed time shown.
std::chrono::milliseconds Since(TClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start);
}

// Polling interval of the wait loops below; it bounds how late an interrupt is noticed and how
// often progress is checked.
void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// Lines of a read-out may hold several lines of text.
void SplitLines(const std::string& text, const std::function<void(const std::string&)>& line) {
    // Splits on '\n' and drops one trailing '\r' from each part. Example: "a\r\nb\n" gives "a"
    // then "b", and "\n" gives a single empty line.
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty() && part.back() == '\r') part.pop_back();
        if (end == std::string::npos) {
            // The empty part after a closing newline is dropped, but a wholly empty text still
            // yields one empty line, so an empty chunk is not lost.
            if (!part.empty() || start == 0) line(part);
            return;
        }
        line(part);
        start = end + 1;
    }
}

// Prints the tree depth-first, two spaces per level. With withParams each input parameter follows
// its command four spaces further in. Its range is shown only for ptBinary and ptBCD, and
// "[скрытый]" marks a parameter that is not visible.
void ListCommands(const TCrCommands& list, int depth, bool withParams, std::ostream& out) {
    for (const auto& command : list) {
        std::string indent(static_cast<size_t>(depth) * 2, ' ');
        out << indent << command->GetCaption() << '\n';
        if (withParams) {
            for (const auto& p : command->InputParams) {
                out << indent << "    " << p->Name() << " = " << p->Value();
                if (p->Data.Type == ptBinary || p->Data.Type == ptBCD) out << "  (" << p->Data.Min << ".." << p->Data.Max << ")";
                if (!p->Data.Visible) out << "  [скрытый]";
                out << '\n';
            }
        }
        ListCommands(command->Commands(), depth + 1, withParams, out);
    }
}

}  // namespace

// ---- Helpers ----

int32_t ParseReceiptType(const std::string& text) {
    // The index in this table is the receipt type, so a name and its digit give the same value:
    // "возврат продажи" and "2" both give 2. Matching is exact, with no trimming or case folding.
    static const char* const names[] = {"продажа", "покупка", "возврат продажи", "возврат покупки"};
    for (int32_t i = 0; i < 4; ++i)
        if (text == names[i] || text == std::to_string(i)) return i;
    throw EUsageError("Неверный тип чека: \"" + text + "\" (продажа, покупка, возврат продажи, возврат покупки или 0..3)");
}

void ParseDayRange(const std::string& text, int32_t& first, int32_t& last) {
    int a = 0, b = 0;
    char tail = 0;
    // sscanf must fill exactly a and b. "1-5x" or "1-5 " also converts the trailing %c and returns
    // 3, and "1 - 5" stops after a, so all are refused. Negative numbers ("-1-5", "1--5") are
    // refused by the sign tests.
    if (std::sscanf(text.c_str(), "%d-%d%c", &a, &b, &tail) != 2 || a < 0 || b < 0)
        throw EUsageError("Неверный диапазон смен: \"" + text + "\" (например 1-5)");
    // "5-5" is allowed as a one-day range and "7-3" is not. first and last are written only after
    // every check passes, so on error the caller's values stay untouched.
    if (b < a) throw EUsageError("Неверный диапазон смен: \"" + text + "\" (начало больше конца)");
    first = a;
    last = b;
}

// ---- console ----

int RunConsoleList(bool withParams, std::ostream& out) {
    // A new model each call; the parameters' date and time are set to the current moment before
    // listing, so the --params output shows today's values.
    TCrModel model;
    TDateTime now = TDateTime::Now();
    for (TCrCommand* c : model.AllCommands()) c->InputParams.SetDateTime(now);
    ListCommands(model.Commands(), 0, withParams, out);
    return ExitOk;
}

int RunConsoleCommand(ICrDevicePtr device, const TConsoleRunOptions& options, std::ostream& out, std::ostream& err,
                      const std::atomic<bool>& interrupted) {
    TCrModel model;
    // A name, caption or code may match several commands. Only exactly one match runs; no match or
    // several matches is a usage error, and the latter lists the candidate captions.
    std::vector<TCrCommand*> found = model.FindCommands(options.Command);
    if (found.empty()) throw EUsageError("Команда не найдена: \"" + options.Command + "\" (список: cronal console list)");
    if (found.size() > 1) {
        std::string names;
        for (auto* c : found) names += "\n  " + c->GetCaption();
        throw EUsageError("Неоднозначное имя команды \"" + options.Command + "\":" + names);
    }
    TCrCommand& command = *found[0];
    // One shared moment goes into both parameter sets before the user's values are applied, so a
    // date or time given as name=value overrides it.
    TDateTime now = TDateTime::Now();
    command.InputParams.SetDateTime(now);
    command.OutputParams.SetDateTime(now);
    for (const auto& assignment : options.Values) {
        // Splits at the first '=': "text=a=b" sets parameter "text" to "a=b". A name that
        // InputParams does not find is a usage error.
        size_t eq = assignment.find('=');
        if (eq == std::string::npos) throw EUsageError("Ожидается параметр=значение: \"" + assignment + "\"");
        TCrParameter* p = command.InputParams.Find(assignment.substr(0, eq));
        if (!p) throw EUsageError("Неизвестный параметр: \"" + assignment.substr(0, eq) + "\"");
        p->SetValue(assignment.substr(eq + 1));
        // A value that is no number (or date) is a wrong command line; one out of its range is
        // left to the command, whose report shows the refusal.
        try {
            p->Encode();
        } catch (const EConvertError& e) {
            throw EUsageError("Неверное значение параметра \"" + assignment.substr(0, eq) + "\": " + e.what());
        } catch (const std::exception&) {
        }
    }

    TCommandRunner runner;
    runner.Command = &command;
    runner.Device = device;
    // --repeat 3 gives Repeat true and MaxCount 3. --loop gives Repeat true with MaxCount 0.
    // Without either (Repeat 0), or with --repeat 1, Repeat is false and the command runs once.
    runner.Repeat = options.Loop || options.Repeat > 1;
    runner.MaxCount = options.Loop ? 0 : options.Repeat;
    runner.StopOnError = options.StopOnError;
    auto start = TClock::now();
    runner.Start();
    bool cancelled = false;
    // The first interrupt sends one Cancel; later polls only wait until the runner stops, and
    // WaitFor then waits for it to finish before its results are read.
    while (runner.Running()) {
        if (interrupted && !cancelled) {
            runner.Cancel();
            cancelled = true;
        }
        Pause();
    }
    runner.WaitFor();

    std::string error = runner.ErrorText();
    // Success needs both no runner error and a result code the device calls successful. The report
    // is printed in either case, so a refusal still shows its details on out.
    bool succeeded = error.empty() && device->Succeeded(command.ResultCode);
    TReportDocument report;
    BuildReport(command, succeeded, report);
    out << report.PlainText();
    // The repeat count and elapsed time are added only for repeated runs.
    if (runner.Repeat) {
        out << "\nВыполнено повторов: " << runner.Count() << '\n';
        out << "Прошло: " << ElapsedText(Since(start), true) << '\n';
    }
    // A cancelled run that ended with result code -2 exits 0. Any other unsuccessful run prints
    // the runner's error, or the command's result text when the runner has none, and exits 1.
    if (succeeded || (cancelled && command.ResultCode == -2)) return ExitOk;
    err << (error.empty() ? command.ResultText : error) << '\n';
    return ExitFailure;
}

// ---- generate ----

int RunGenerate(ICrDevicePtr device, const TDocParams& params, std::ostream& out, std::ostream& err,
                const std::atomic<bool>& interrupted) {
    TDocRunner runner;
    runner.Start(params, device);
    // Ctrl-C stops after the receipt in progress; when that has not ended two seconds later (a
    // device that does not answer), its exchange is cancelled rather than left to its time-outs:
    // the receipt then stays open, and the next run cancels it on the device.
    TCancelOnInterrupt cancel([&device] { device->CancelIO(); }, std::chrono::seconds(2));
    // The last counts shown: a progress line goes to err only when the receipt or day count
    // changes, not on every 50 ms poll.
    uint32_t receipts = 0, days = 0;
    auto report = [&](const TDocRunnerStatus& s) {
        err << "Количество чеков: " << s.ReceiptCount << ", количество смен: " << s.DayCount << '\n';
    };
    bool stopped = false;
    while (runner.Running()) {
        // Only one stop request is sent. The runner keeps running until the current receipt is
        // done, and the cancel guard above covers a device that stops answering meanwhile.
        if (interrupted && !stopped) {
            err << "Остановка после текущего чека...\n";
            runner.RequestStop();
            stopped = true;
        }
        TDocRunnerStatus s = runner.GetStatus();
        if (s.ReceiptCount != receipts || s.DayCount != days) {
            receipts = s.ReceiptCount;
            days = s.DayCount;
            report(s);
        }
        Pause();
    }
    runner.WaitFor();
    // The status is read again after WaitFor, so the final counts include the last receipt
    // completed.
    TDocRunnerStatus s = runner.GetStatus();
    out << "Состояние: " << s.Text << '\n';
    out << "Прошло: " << ElapsedText(runner.Elapsed()) << '\n';
    out << "Количество чеков: " << s.ReceiptCount << '\n';
    out << "Количество смен: " << s.DayCount << '\n';
    // A status text starting with "Ошибка: " is the failure case (exit 1); rfind at position 0
    // tests exactly that prefix.
    if (s.Text.rfind("Ошибка: ", 0) == 0) {
        err << s.Text << '\n';
        return ExitFailure;
    }
    // A run stopped before reaching "Выполнен" still exits 0, with "Прервано" on err. The
    // interrupted test also covers an interrupt that arrived after the last poll.
    if ((stopped || interrupted) && s.Text != "Выполнен") err << "Прервано\n";
    return ExitOk;
}

// ---- tape, doc ----

namespace {

// Shared end of tape and doc. It saves the lines when a file was given, reports the count and time
// on err, and picks the status: interrupted is 0, a nonzero last code is 1, and with
// anyDayExpected an empty read with an error text is 1.
int FinishReadOut(const TReadResult& r, std::vector<std::string>& lines, const std::string& outputFile,
                  TClock::time_point start, bool anyDayExpected, std::ostream& err) {
    if (!outputFile.empty()) {
        std::string content;
        for (const auto& l : lines) content += l + "\n";
        // Saving comes before the Stopped check, so an interrupted read still writes the lines
        // received so far, each ended by '\n'.
        WriteFileAtomic(outputFile, content);
        err << "Сохранено: " << outputFile << '\n';
    }
    err << "Получено строк: " << lines.size() << '\n';
    err << "Время выполнения: " << ElapsedText(Since(start)) << '\n';
    if (r.Stopped) {
        err << "Прервано\n";
        return ExitOk;
    }
    if (r.LastCode != 0 || (anyDayExpected && r.Lines == 0 && !r.LastError.empty())) {
        err << r.LastError << '\n';
        return ExitFailure;
    }
    // Days the device refused while others gave data do not fail the run. Only their count and the
    // last error are reported.
    if (r.DaysRefused > 0) err << "Смен без данных: " << r.DaysRefused << " (" << r.LastError << ")\n";
    return ExitOk;
}

}  // namespace

int RunTape(ICrDevice& device, const TTapeOptions& options, std::ostream& out, std::ostream& err,
            const std::atomic<bool>& interrupted) {
    // A file that cannot be written is known before the read-out, not after it.
    if (!options.OutputFile.empty()) WriteTarget(options.OutputFile);
    auto start = TClock::now();
    std::vector<std::string> lines;
    // Lines are collected in either case. Only without a file is each one also printed and flushed
    // as it arrives, so a long read shows progress on the terminal.
    bool toFile = !options.OutputFile.empty();
    // The callback may get a chunk holding several lines; SplitLines hands them on one by one.
    TReadResult r = ReadControlTape(device, options.Request,
                                    [&](const std::string& text) {
                                        SplitLines(text, [&](const std::string& line) {
                                            lines.push_back(line);
                                            if (!toFile) out << line << '\n' << std::flush;
                                        });
                                    },
                                    interrupted);
    return FinishReadOut(r, lines, options.OutputFile, start, true, err);
}

// Reads one document by its number the same way RunTape reads the tape: the target file is checked
// first, lines are printed unless a file was given, and FinishReadOut decides the status.
int RunDocument(ICrDevice& device, int32_t macNumber, const std::string& outputFile, std::ostream& out,
                std::ostream& err, const std::atomic<bool>& interrupted) {
    if (!outputFile.empty()) WriteTarget(outputFile);
    auto start = TClock::now();
    std::vector<std::string> lines;
    TReadResult r = ReadDocument(device, macNumber,
                                 [&](const std::string& text) {
                                     SplitLines(text, [&](const std::string& line) {
                                         lines.push_back(line);
                                         if (outputFile.empty()) out << line << '\n' << std::flush;
                                     });
                                 },
                                 interrupted);
    return FinishReadOut(r, lines, outputFile, start, true, err);
}

// ---- linktest ----

int RunLinkTest(ICrDevice& device, const TLinkTestOptions& options, std::ostream& out, std::ostream& err,
                const std::atomic<bool>& interrupted) {
    try {
        device.Disconnect();  // the first call: it binds the driver
    } catch (const std::exception& e) {
        // Without --json the exception goes on to the caller; with it, the script still gets one
        // JSON object on out, the message on err, and exit 1.
        if (!options.Json) throw;
        // A script gets its object also when the test cannot run at all (no driver).
        out << JsonFailure(e.what()) << '\n';
        err << e.what() << '\n';
        return ExitFailure;
    }
    // Passed to test.Run. It is set either by the Ctrl-C handler below, which also cuts the
    // current exchange short, or from OnStatistics for the time limit.
    std::atomic<bool> stop{false};
    // Ctrl-C stops the test and ends the exchange in progress at once; that exchange is not counted.
    TCancelOnInterrupt cancel([&device, &stop] {
        stop = true;
        device.CancelIO();
    });
    auto start = TClock::now();
    // Fractional seconds become milliseconds: 2.5 gives 2500 ms. With 0 the deadline equals start
    // and is ignored by the Seconds > 0 test below.
    auto deadline = start + std::chrono::milliseconds(static_cast<int64_t>(options.Seconds * 1000));
    TLinkTest test;
    test.StopOnError = options.StopOnError;
    auto lastShown = start;
    // Called by the test with its running counts. The deadline and the interrupt flag become stop
    // only here, so they take effect at the next statistics call. At most one progress line per
    // second goes to err.
    test.OnStatistics = [&](const TLinkStatistics& s) {
        if (interrupted || (options.Seconds > 0 && TClock::now() >= deadline)) stop = true;
        if (TClock::now() - lastShown >= std::chrono::seconds(1)) {
            lastShown = TClock::now();
            err << "Команд: " << s.Commands << ", ошибок: " << s.Errors << '\n';
        }
    };
    TLinkStatistics s = test.Run(device, stop);
    std::string connection = device.ConnectionText();
    if (options.Json) {
        // Which device answered, for a script that watches several.
        std::string serial;
        // A failed serial read leaves the serial empty instead of failing the command.
        if (device.ReadSerialTxt(serial) != 0) serial.clear();
        // Elapsed milliseconds as fractional seconds: 12345 ms gives 12.345.
        double seconds = static_cast<double>(Since(start).count()) / 1000.0;
        out << LinkTestJson(s, connection, seconds, serial) << '\n';
        // The exit status depends only on the link errors counted: any error gives 1.
        return s.Errors == 0 ? ExitOk : ExitFailure;
    }
    WriteLines(out, LinkTestLines(connection, s, Since(start)));
    return s.Errors == 0 ? ExitOk : ExitFailure;
}

// ---- Registration ----

namespace {

// A console command's run: with Ctrl-C caught for the time it runs.
template <class Fn>
TCommandRun Interruptible(Fn fn) {
    // The guard lives only while the callback runs, so Ctrl-C is caught just during the command,
    // and fn gets the guard's flag. fn is captured by value into the callback.
    return [fn](TCommandContext& c) {
        TInterruptGuard guard;
        return fn(c, TInterruptGuard::Interrupted());
    };
}

}  // namespace

void AddConsoleCommands(CLI::App& app, TCommandSet& commands) {
    CLI::App* console = TCommandSet::AddGroup(app, "console", "Консоль команд ЭКЛЗ: список команд и выполнение команды");
    // CLI11 keeps references to these option variables after this function returns. Each store is
    // a shared_ptr captured by its run callback, which is what keeps it alive until parsing and
    // running are done.
    auto listParams = std::make_shared<bool>(false);
    CLI::App* list = commands.Add(*console, "list", "Все команды консоли по группам, с кодами",
                                  Interruptible([listParams](TCommandContext& c, const std::atomic<bool>&) {
                                      return RunConsoleList(*listParams, c.Out);
                                  }));
    list->add_flag("--params", *listParams, "Показать входные параметры и их значения по умолчанию");
    auto runOptions = std::make_shared<TConsoleRunOptions>();
    CLI::App* run = commands.Add(*console, "run", "Выполнить команду и показать отчет",
                                 Interruptible([runOptions](TCommandContext& c, const std::atomic<bool>& interrupted) {
                                     return RunConsoleCommand(c.Device, *runOptions, c.Out, c.Err, interrupted);
                                 }));
    run->add_option("COMMAND", runOptions->Command, "Имя команды, \"0x07 - Запрос состояния 1\" или код (0x07)")
        ->required();
    run->add_option("VALUES", runOptions->Values, "Входные параметры: \"имя=значение\"");
    // --repeat must be positive and cannot be combined with --loop. Leaving both out keeps Repeat
    // at 0, a single run.
    auto* repeat = run->add_option("--repeat", runOptions->Repeat, "Выполнить N раз")->check(CLI::PositiveNumber);
    run->add_flag("--loop", runOptions->Loop, "Выполнять в цикле до Ctrl-C")->excludes(repeat);
    run->add_flag("--stop-on-error", runOptions->StopOnError, "Остановка по ошибке");

    // The page's defaults and what the command line changes of them.
    struct TGenerateArgs {
        TDocParams Params;
        std::string ReceiptType;
        std::optional<double> Discount, Charge;
        bool NoDiscount = false, NoCharge = false, NoCloseDay = false;
    };
    // Parsed values land in this store; the callback below copies the defaults and applies the
    // overrides only when generate runs.
    auto g = std::make_shared<TGenerateArgs>();
    CLI::App* generate = commands.Add(
        app, "generate", "Создание документов: чеки и закрытия смен, Ctrl-C останавливает после чека",
        Interruptible([g](TCommandContext& c, const std::atomic<bool>& interrupted) {
            TDocParams params = g->Params;
            // The receipt type is parsed at run time, so a bad name is a usage error thrown from
            // the callback, not a CLI11 parse error.
            if (!g->ReceiptType.empty()) params.ReceiptType = ParseReceiptType(g->ReceiptType);
            if (g->Discount) params.DiscountAmount = *g->Discount;
            if (g->Charge) params.ChargeAmount = *g->Charge;
            // Discount, Charge and CloseDay are always set here: on unless the matching --no- flag
            // was given, whatever TDocParams held.
            params.Discount = !g->NoDiscount;
            params.Charge = !g->NoCharge;
            params.CloseDay = !g->NoCloseDay;
            return RunGenerate(c.Device, params, c.Out, c.Err, interrupted);
        }));
    // The remaining options write straight into the stored TDocParams; those not given keep its
    // values.
    TDocParams& p = g->Params;
    generate->add_option("--receipt-type", g->ReceiptType, "Тип чека: продажа, покупка, возврат продажи, возврат покупки");
    generate->add_option("--receipts", p.ReceiptCount, "Количество чеков в смене (10)")->check(CLI::PositiveNumber);
    generate->add_option("--days", p.DayCount, "Количество смен (10)")->check(CLI::PositiveNumber);
    generate->add_option("--operations", p.OperationCount, "Операций в чеке (1)")->check(CLI::PositiveNumber);
    generate->add_option("--text-lines", p.TextLineCount, "Текстовых строк на операцию (1)")->check(CLI::PositiveNumber);
    // The department is limited to 0..255.
    generate->add_option("--department", p.Department, "Отдел (1)")->check(CLI::Range(0, 255));
    generate->add_option("--quantity", p.Quantity, "Количество (1.000)")->check(CLI::NonNegativeNumber);
    generate->add_option("--amount", p.Amount, "Сумма (1.23)")->check(CLI::NonNegativeNumber);
    generate->add_option("--discount", g->Discount, "Сумма скидки (0.12)")->check(CLI::NonNegativeNumber);
    generate->add_option("--charge", g->Charge, "Сумма надбавки (0.12)")->check(CLI::NonNegativeNumber);
    generate->add_flag("--no-discount", g->NoDiscount, "Без скидки");
    generate->add_flag("--no-charge", g->NoCharge, "Без надбавки");
    generate->add_flag("--random-receipt-type", p.RandomReceiptType, "Случайный тип чека");
    generate->add_flag("--random-department", p.RandomDepartment, "Случайный отдел");
    generate->add_flag("--random-quantity", p.RandomQuantity, "Случайное количество");
    generate->add_flag("--random-amount", p.RandomAmount, "Случайная сумма");
    generate->add_flag("--random-discount", p.RandomDiscount, "Случайная скидка");
    generate->add_flag("--random-charge", p.RandomCharge, "Случайная надбавка");
    generate->add_flag("--random-text-lines", p.RandomTextLineCount, "Случайное количество строк");
    generate->add_flag("--random-operations", p.RandomOperationCount, "Случайное количество операций");
    generate->add_flag("--random-receipts", p.RandomReceiptCount, "Случайное количество чеков");
    generate->add_flag("--no-close-day", g->NoCloseDay, "Не закрывать смену: чеки до Ctrl-C");
    generate->add_flag("--unlimited-days", p.UnlimitedDayCount, "Бесконечное количество смен: до Ctrl-C");

    struct TTapeArgs {
        std::optional<int32_t> Day;
        std::string Range;
        bool AllDays = false, LastDay = false;
        std::string OutputFile;
    };
    auto t = std::make_shared<TTapeArgs>();
    CLI::App* tape = commands.Add(
        app, "tape", "Контрольная лента: все смены, смена или диапазон смен",
        Interruptible([t](TCommandContext& c, const std::atomic<bool>& interrupted) {
            TTapeOptions options;
            options.OutputFile = t->OutputFile;
            // Checked in the order --last, --day, --range, though the excludes below allow at most
            // one. --all or no choice leaves Request as constructed.
            if (t->LastDay) {
                // The device is asked for its last closed day first. A negative answer means none,
                // and the plain Exception makes it a failure (1), not a usage error.
                int32_t last = LastClosedDay(*c.Device);
                if (last < 0) throw Exception("Нет закрытых смен");
                options.Request.Mode = TTapeRequest::OneDay;
                options.Request.Day = last;
            } else if (t->Day) {
                options.Request.Mode = TTapeRequest::OneDay;
                options.Request.Day = *t->Day;
            } else if (!t->Range.empty()) {
                options.Request.Mode = TTapeRequest::DayRange;
                // A malformed range is a usage error raised here at run time.
                ParseDayRange(t->Range, options.Request.FirstDay, options.Request.LastDay);
            }
            return RunTape(*c.Device, options, c.Out, c.Err, interrupted);
        }));
    auto* day = tape->add_option("--day", t->Day, "Смена по номеру")->check(CLI::NonNegativeNumber);
    auto* range = tape->add_option("--range", t->Range, "Диапазон смен: A-B");
    auto* all = tape->add_flag("--all", t->AllDays, "Все смены (по умолчанию)");
    auto* last = tape->add_flag("--last", t->LastDay, "Последняя смена: последняя закрытая");
    // The four choices exclude each other pairwise, so CLI11 refuses any two given together.
    day->excludes(range)->excludes(all)->excludes(last);
    range->excludes(all)->excludes(last);
    all->excludes(last);
    tape->add_option("-o,--output", t->OutputFile, "Сохранить в файл");

    struct TDocArgs {
        std::optional<int32_t> MacNumber;
        bool Last = false;
        std::string OutputFile;
    };
    auto d = std::make_shared<TDocArgs>();
    CLI::App* doc = commands.Add(
        app, "doc", "Документ по номеру КПК", Interruptible([d](TCommandContext& c, const std::atomic<bool>& interrupted) {
            // KPK and --last exclude each other, but neither is required by CLI11, so giving
            // neither is caught here.
            if (!d->MacNumber && !d->Last) throw EUsageError("Задайте номер КПК или --last");
            // With --last the device is asked for the number before the read.
            int32_t number = d->Last ? LastDocumentNumber(*c.Device) : *d->MacNumber;
            return RunDocument(*c.Device, number, d->OutputFile, c.Out, c.Err, interrupted);
        }));
    auto* kpk = doc->add_option("KPK", d->MacNumber, "Номер КПК")->check(CLI::NonNegativeNumber);
    doc->add_flag("--last", d->Last, "Последний КПК")->excludes(kpk);
    doc->add_option("-o,--output", d->OutputFile, "Сохранить в файл");

    auto linkOptions = std::make_shared<TLinkTestOptions>();
    CLI::App* linkTest = commands.Add(
        app, "linktest", "Проверка связи: запрос серийного номера в цикле",
        Interruptible([linkOptions](TCommandContext& c, const std::atomic<bool>& interrupted) {
            return RunLinkTest(*c.Device, *linkOptions, c.Out, c.Err, interrupted);
        }));
    // Fractions and 0 are accepted; RunLinkTest turns the value into a deadline, and 0 means none.
    linkTest->add_option("--seconds", linkOptions->Seconds, "Длительность, секунд (10; 0 — до Ctrl-C)")
        ->check(CLI::NonNegativeNumber);
    linkTest->add_flag("--stop-on-error", linkOptions->StopOnError, "Остановка при ошибке");
    linkTest->add_flag("--json", linkOptions->Json, LinkTestJsonHelp);
}

}  // namespace cronal::cli
