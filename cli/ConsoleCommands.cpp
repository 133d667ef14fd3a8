#include "cli/ConsoleCommands.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "cli/CliCommands.h"
#include "cli/InterruptGuard.h"
#include "cli/JsonCommands.h"
#include "common/Errors.h"
#include "testprog/DeviceActions.h"
#include "testprog/FileUtils.h"
#include "testprog/console/CommandRunner.h"
#include "testprog/console/CrModel.h"
#include "testprog/console/DocRunner.h"
#include "testprog/console/LinkTest.h"
#include "common/Format.h"

namespace cronal::cli {

using namespace cronal::tst;

namespace {

using TClock = std::chrono::steady_clock;

// hh:mm:ss, or hh:mm:ss.zzz with milliseconds.
std::string SpanText(std::chrono::milliseconds span, bool withMs = false) {
    long long ms = span.count();
    std::string text = Format("%.2lld:%.2lld:%.2lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
    return withMs ? text + Format(".%.3lld", ms % 1000) : text;
}

std::chrono::milliseconds Since(TClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start);
}

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// Lines of a read-out may hold several lines of text.
void SplitLines(const std::string& text, const std::function<void(const std::string&)>& line) {
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty() && part.back() == '\r') part.pop_back();
        if (end == std::string::npos) {
            if (!part.empty() || start == 0) line(part);
            return;
        }
        line(part);
        start = end + 1;
    }
}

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
    static const char* const names[] = {"продажа", "покупка", "возврат продажи", "возврат покупки"};
    for (int32_t i = 0; i < 4; ++i)
        if (text == names[i] || text == std::to_string(i)) return i;
    throw EUsageError("Неверный тип чека: \"" + text + "\" (продажа, покупка, возврат продажи, возврат покупки или 0..3)");
}

void ParseDayRange(const std::string& text, int32_t& first, int32_t& last) {
    int a = 0, b = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%d-%d%c", &a, &b, &tail) != 2 || a < 0 || b < 0)
        throw EUsageError("Неверный диапазон смен: \"" + text + "\" (например 1-5)");
    if (b < a) throw EUsageError("Неверный диапазон смен: \"" + text + "\" (начало больше конца)");
    first = a;
    last = b;
}

// ---- console ----

int RunConsoleList(bool withParams, std::ostream& out) {
    TCrModel model;
    TDateTime now = TDateTime::Now();
    for (TCrCommand* c : model.AllCommands()) c->InputParams.SetDateTime(now);
    ListCommands(model.Commands(), 0, withParams, out);
    return ExitOk;
}

int RunConsoleCommand(ICrDevicePtr device, const TConsoleRunOptions& options, std::ostream& out, std::ostream& err,
                      const std::atomic<bool>& interrupted) {
    TCrModel model;
    std::vector<TCrCommand*> found = model.FindCommands(options.Command);
    if (found.empty()) throw EUsageError("Команда не найдена: \"" + options.Command + "\" (список: cronal console list)");
    if (found.size() > 1) {
        std::string names;
        for (auto* c : found) names += "\n  " + c->GetCaption();
        throw EUsageError("Неоднозначное имя команды \"" + options.Command + "\":" + names);
    }
    TCrCommand& command = *found[0];
    TDateTime now = TDateTime::Now();
    command.InputParams.SetDateTime(now);
    command.OutputParams.SetDateTime(now);
    for (const auto& assignment : options.Values) {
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
    runner.Repeat = options.Loop || options.Repeat > 1;
    runner.MaxCount = options.Loop ? 0 : options.Repeat;
    runner.StopOnError = options.StopOnError;
    auto start = TClock::now();
    runner.Start();
    bool cancelled = false;
    while (runner.Running()) {
        if (interrupted && !cancelled) {
            runner.Cancel();
            cancelled = true;
        }
        Pause();
    }
    runner.WaitFor();

    std::string error = runner.ErrorText();
    bool succeeded = error.empty() && device->Succeeded(command.ResultCode);
    TReportDocument report;
    BuildReport(command, succeeded, report);
    out << report.PlainText();
    if (runner.Repeat) {
        out << "\nВыполнено повторов: " << runner.Count() << '\n';
        out << "Прошло: " << SpanText(Since(start), true) << '\n';
    }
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
    uint32_t receipts = 0, days = 0;
    auto report = [&](const TDocRunnerStatus& s) {
        err << "Количество чеков: " << s.ReceiptCount << ", количество смен: " << s.DayCount << '\n';
    };
    bool stopped = false;
    while (runner.Running()) {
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
    TDocRunnerStatus s = runner.GetStatus();
    out << "Состояние: " << s.Text << '\n';
    out << "Прошло: " << SpanText(runner.Elapsed()) << '\n';
    out << "Количество чеков: " << s.ReceiptCount << '\n';
    out << "Количество смен: " << s.DayCount << '\n';
    if (s.Text.rfind("Ошибка: ", 0) == 0) {
        err << s.Text << '\n';
        return ExitFailure;
    }
    if ((stopped || interrupted) && s.Text != "Выполнен") err << "Прервано\n";
    return ExitOk;
}

// ---- tape, doc ----

namespace {

int FinishReadOut(const TReadResult& r, std::vector<std::string>& lines, const std::string& outputFile,
                  TClock::time_point start, bool anyDayExpected, std::ostream& err) {
    if (!outputFile.empty()) {
        std::string content;
        for (const auto& l : lines) content += l + "\n";
        WriteFileAtomic(outputFile, content);
        err << "Сохранено: " << outputFile << '\n';
    }
    err << "Получено строк: " << lines.size() << '\n';
    err << "Время выполнения: " << SpanText(Since(start)) << '\n';
    if (r.Stopped) {
        err << "Прервано\n";
        return ExitOk;
    }
    if (r.LastCode != 0 || (anyDayExpected && r.Lines == 0 && !r.LastError.empty())) {
        err << r.LastError << '\n';
        return ExitFailure;
    }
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
    bool toFile = !options.OutputFile.empty();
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
        if (!options.Json) throw;
        // A script gets its object also when the test cannot run at all (no driver).
        out << JsonFailure(e.what()) << '\n';
        err << e.what() << '\n';
        return ExitFailure;
    }
    std::atomic<bool> stop{false};
    // Ctrl-C stops the test and ends the exchange in progress at once; that exchange is not counted.
    TCancelOnInterrupt cancel([&device, &stop] {
        stop = true;
        device.CancelIO();
    });
    auto start = TClock::now();
    auto deadline = start + std::chrono::milliseconds(static_cast<int64_t>(options.Seconds * 1000));
    TLinkTest test;
    test.StopOnError = options.StopOnError;
    auto lastShown = start;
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
        if (device.ReadSerialTxt(serial) != 0) serial.clear();
        double seconds = static_cast<double>(Since(start).count()) / 1000.0;
        out << LinkTestJson(s, connection, seconds, serial) << '\n';
        return s.Errors == 0 ? ExitOk : ExitFailure;
    }
    if (!connection.empty()) out << "Параметры связи: " << connection << '\n';
    out << "Количество команд:        " << s.Commands << '\n';
    out << "Количество переповторов:  " << s.Retries << '\n';
    out << "Количество ошибок:        " << s.Errors << '\n';
    out << "Скорость, команд/c:       " << s.Speed << '\n';
    out << "Время команды, мс.:       " << s.CommandTime << '\n';
    out << "Процент ошибок:           " << s.ErrorPercent << " %" << '\n';
    out << "Время теста, секунд:      " << SpanText(Since(start), true) << '\n';
    return s.Errors == 0 ? ExitOk : ExitFailure;
}

// ---- Registration ----

void TConsoleCommands::Register(CLI::App& app) {
    console_ = app.add_subcommand("console", "Консоль команд ЭКЛЗ: список команд и выполнение команды");
    console_->require_subcommand(1);
    list_ = console_->add_subcommand("list", "Все команды консоли по группам, с кодами");
    list_->add_flag("--params", listParams_, "Показать входные параметры и их значения по умолчанию");
    run_ = console_->add_subcommand("run", "Выполнить команду и показать отчет");
    run_->add_option("COMMAND", run_options_.Command, "Имя команды, \"0x07 - Запрос состояния 1\" или код (0x07)")
        ->required();
    run_->add_option("VALUES", run_options_.Values, "Входные параметры: \"имя=значение\"");
    auto* repeat = run_->add_option("--repeat", run_options_.Repeat, "Выполнить N раз")->check(CLI::PositiveNumber);
    run_->add_flag("--loop", run_options_.Loop, "Выполнять в цикле до Ctrl-C")->excludes(repeat);
    run_->add_flag("--stop-on-error", run_options_.StopOnError, "Остановка по ошибке");

    TDocParams& p = doc_params_;
    generate_ = app.add_subcommand("generate", "Создание документов: чеки и закрытия смен, Ctrl-C останавливает после чека");
    generate_->add_option("--receipt-type", receiptType_, "Тип чека: продажа, покупка, возврат продажи, возврат покупки");
    generate_->add_option("--receipts", p.ReceiptCount, "Количество чеков в смене (10)")->check(CLI::PositiveNumber);
    generate_->add_option("--days", p.DayCount, "Количество смен (10)")->check(CLI::PositiveNumber);
    generate_->add_option("--operations", p.OperationCount, "Операций в чеке (1)")->check(CLI::PositiveNumber);
    generate_->add_option("--text-lines", p.TextLineCount, "Текстовых строк на операцию (1)")->check(CLI::PositiveNumber);
    generate_->add_option("--department", p.Department, "Отдел (1)")->check(CLI::Range(0, 255));
    generate_->add_option("--quantity", p.Quantity, "Количество (1.000)")->check(CLI::NonNegativeNumber);
    generate_->add_option("--amount", p.Amount, "Сумма (1.23)")->check(CLI::NonNegativeNumber);
    generate_->add_option("--discount", discount_, "Сумма скидки (0.12)")->check(CLI::NonNegativeNumber);
    generate_->add_option("--charge", charge_, "Сумма надбавки (0.12)")->check(CLI::NonNegativeNumber);
    generate_->add_flag("--no-discount", noDiscount_, "Без скидки");
    generate_->add_flag("--no-charge", noCharge_, "Без надбавки");
    generate_->add_flag("--random-receipt-type", p.RandomReceiptType, "Случайный тип чека");
    generate_->add_flag("--random-department", p.RandomDepartment, "Случайный отдел");
    generate_->add_flag("--random-quantity", p.RandomQuantity, "Случайное количество");
    generate_->add_flag("--random-amount", p.RandomAmount, "Случайная сумма");
    generate_->add_flag("--random-discount", p.RandomDiscount, "Случайная скидка");
    generate_->add_flag("--random-charge", p.RandomCharge, "Случайная надбавка");
    generate_->add_flag("--random-text-lines", p.RandomTextLineCount, "Случайное количество строк");
    generate_->add_flag("--random-operations", p.RandomOperationCount, "Случайное количество операций");
    generate_->add_flag("--random-receipts", p.RandomReceiptCount, "Случайное количество чеков");
    generate_->add_flag("--no-close-day", noCloseDay_, "Не закрывать смену: чеки до Ctrl-C");
    generate_->add_flag("--unlimited-days", p.UnlimitedDayCount, "Бесконечное количество смен: до Ctrl-C");

    tape_ = app.add_subcommand("tape", "Контрольная лента: все смены, смена или диапазон смен");
    auto* day = tape_->add_option("--day", day_, "Смена по номеру")->check(CLI::NonNegativeNumber);
    auto* range = tape_->add_option("--range", range_, "Диапазон смен: A-B");
    auto* all = tape_->add_flag("--all", allDays_, "Все смены (по умолчанию)");
    auto* last = tape_->add_flag("--last", lastDay_, "Последняя смена: последняя закрытая");
    day->excludes(range)->excludes(all)->excludes(last);
    range->excludes(all)->excludes(last);
    all->excludes(last);
    tape_->add_option("-o,--output", tapeFile_, "Сохранить в файл");

    doc_ = app.add_subcommand("doc", "Документ по номеру КПК");
    auto* kpk = doc_->add_option("KPK", macNumber_, "Номер КПК")->check(CLI::NonNegativeNumber);
    doc_->add_flag("--last", lastDocument_, "Последний КПК")->excludes(kpk);
    doc_->add_option("-o,--output", docFile_, "Сохранить в файл");

    linkTest_ = app.add_subcommand("linktest", "Проверка связи: запрос серийного номера в цикле");
    linkTest_->add_option("--seconds", linkOptions_.Seconds, "Длительность, секунд (10; 0 — до Ctrl-C)")
        ->check(CLI::NonNegativeNumber);
    linkTest_->add_flag("--stop-on-error", linkOptions_.StopOnError, "Остановка при ошибке");
    linkTest_->add_flag("--json", linkOptions_.Json, LinkTestJsonHelp);
}

bool TConsoleCommands::Selected() const {
    return (console_ && *console_) || (generate_ && *generate_) || (tape_ && *tape_) || (doc_ && *doc_) ||
           (linkTest_ && *linkTest_);
}

int TConsoleCommands::Run(ICrDevicePtr device, std::ostream& out, std::ostream& err) {
    TInterruptGuard guard;
    const std::atomic<bool>& interrupted = TInterruptGuard::Interrupted();
    if (*list_) return RunConsoleList(listParams_, out);
    if (*run_) return RunConsoleCommand(device, run_options_, out, err, interrupted);
    if (*generate_) {
        TDocParams params = doc_params_;
        if (!receiptType_.empty()) params.ReceiptType = ParseReceiptType(receiptType_);
        if (discount_) params.DiscountAmount = *discount_;
        if (charge_) params.ChargeAmount = *charge_;
        params.Discount = !noDiscount_;
        params.Charge = !noCharge_;
        params.CloseDay = !noCloseDay_;
        return RunGenerate(device, params, out, err, interrupted);
    }
    if (*tape_) {
        TTapeOptions options;
        options.OutputFile = tapeFile_;
        if (lastDay_) {
            int32_t last = LastClosedDay(*device);
            if (last < 0) throw Exception("Нет закрытых смен");
            options.Request.Mode = TTapeRequest::OneDay;
            options.Request.Day = last;
        } else if (day_) {
            options.Request.Mode = TTapeRequest::OneDay;
            options.Request.Day = *day_;
        } else if (!range_.empty()) {
            options.Request.Mode = TTapeRequest::DayRange;
            ParseDayRange(range_, options.Request.FirstDay, options.Request.LastDay);
        }
        return RunTape(*device, options, out, err, interrupted);
    }
    if (*doc_) {
        if (!macNumber_ && !lastDocument_) throw EUsageError("Задайте номер КПК или --last");
        int32_t number = lastDocument_ ? LastDocumentNumber(*device) : *macNumber_;
        return RunDocument(*device, number, docFile_, out, err, interrupted);
    }
    if (*linkTest_) return RunLinkTest(*device, linkOptions_, out, err, interrupted);
    return ExitUsage;
}

}  // namespace cronal::cli
