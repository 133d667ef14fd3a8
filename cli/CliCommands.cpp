/*
 * Implements the tool's device subcommands (status, check, request, send, find, settings) and the
 * shared connection options, and registers them with CLI11 through TCommandSet. Each Run function
 * drives an ICrDevice, writes its results to `out` and its failures to `err`, and returns ExitOk
 * or ExitFailure; bad user input is thrown as EUsageError. Connection options are collected in two
 * steps: AddConnectionOptions binds them before parsing, and ApplyConnectionOptions checks them
 * all before it changes any device setting. Registration keeps each command's option state in a
 * shared_ptr, so the CLI11 bindings and the command callbacks can fill and read it after
 * AddCoreCommands has returned.
 */
#include "cli/CliCommands.h"

#include <memory>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "cli/CommandSet.h"
#include "cli/JsonCommands.h"
#include "common/DateUtils.h"
#include "common/Format.h"
#include "common/StrUtils.h"
#include "testprog/AppInfo.h"
#include "testprog/AppSettings.h"
#include "testprog/DeviceActions.h"
#include "testprog/DocSignature.h"
#include "testprog/HealthReport.h"
#include "testprog/ReplaceRequest.h"
#include "testprog/ServiceText.h"
#include "testprog/StatusReport.h"

namespace cronal::cli {

using namespace cronal::tst;

namespace {

// Cables are numbered 0..4, and kCableAliases is indexed by that number, so the order of the
// aliases is the cable index.
const int kConnectionCount = 5;
const char* const kCableAliases[kConnectionCount] = {"rs232", "lpt", "rs232-isp", "ftdi-rs232", "ftdi-i2c"};
// The only values --baud accepts; ApplyConnectionOptions rejects anything else.
const int32_t kBaudRates[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};

std::string Lower(std::string s) {
    // The cast to unsigned char keeps std::tolower defined for bytes above 127, such as UTF-8
    // text.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The text of a report's paragraphs from `first` on, one line each, as they read without their
// indents and tab stops. Returns the number of paragraphs the document has.
size_t WriteParagraphs(std::ostream& out, const TReportDocument& doc, size_t first) {
    const auto& paragraphs = doc.Paragraphs();
    for (size_t i = first; i < paragraphs.size(); ++i) out << paragraphs[i].Text() << '\n';
    return paragraphs.size();
}

}  // namespace

// Resolves the text in three steps: a single digit '0'..'4', then a case-insensitive alias, then
// an exact match against each cable's name as the driver reports it. For example "2" gives 2,
// "LPT" gives 1, and "5" is not a digit in range, so it falls through to the alias and name
// checks.
int32_t ResolveCable(ICrDevice& device, const std::string& text) {
    if (text.size() == 1 && text[0] >= '0' && text[0] < '0' + kConnectionCount) return text[0] - '0';
    for (int i = 0; i < kConnectionCount; ++i)
        if (Lower(text) == kCableAliases[i]) return i;
    for (int i = 0; i < kConnectionCount; ++i) {
        // This step asks the driver about every cable. Each lookup's result goes through
        // CheckResult before ConnectionName is compared.
        device.CheckResult(device.GetConnectionParams(i));
        if (device.ConnectionName() == text) return i;
    }
    std::string known;
    // Builds the text "rs232, lpt, rs232-isp, ftdi-rs232, ftdi-i2c" for the error message.
    for (int i = 0; i < kConnectionCount; ++i) known += std::string(i ? ", " : "") + kCableAliases[i];
    throw EUsageError("Неизвестный кабель \"" + text + "\" (0..4 или " + known + ")");
}

std::function<TConnectionOptions()> AddConnectionOptions(CLI::App& app) {
    struct TGiven {
        std::string Port, Cable;
        int32_t Baud = 0, Timeout = 0, Retries = 0;
        // The option pointers are kept so that count() can tell an option that was given from a
        // field left at its default of 0.
        CLI::Option *PortOption, *BaudOption, *CableOption, *TimeoutOption, *RetriesOption;
    };
    // Shared, because CLI11 writes into these fields while parsing and the returned closure reads
    // them later.
    auto g = std::make_shared<TGiven>();
    g->PortOption = app.add_option("--port", g->Port, "Порт: /dev/ttyUSB0, COM1 или tcp://host:port");
    g->BaudOption = app.add_option("--baud", g->Baud, "Скорость обмена: 2400 ... 115200");
    g->CableOption =
        app.add_option("--cable", g->Cable, "Кабель: 0..4, rs232, lpt, rs232-isp, ftdi-rs232, ftdi-i2c");
    // The ranges of the driver's property page: a silent device must not hold a command for hours.
    g->TimeoutOption = app.add_option("--timeout", g->Timeout, "Таймаут приема байта, мс: 0..32767")
                           ->check(CLI::Range(MinByteTimeout, MaxByteTimeout));
    g->RetriesOption = app.add_option("--retries", g->Retries, "Количество попыток: 1..100")
                           ->check(CLI::Range(MinRetryCount, MaxRetryCount));
    // Call this only after parsing. It fills only the options that were given, so "--baud 0" still
    // arrives as a set value and is then rejected by ApplyConnectionOptions.
    return [g] {
        TConnectionOptions o;
        if (g->PortOption->count()) o.Port = g->Port;
        if (g->CableOption->count()) o.Cable = g->Cable;
        if (g->BaudOption->count()) o.Baud = g->Baud;
        if (g->TimeoutOption->count()) o.Timeout = g->Timeout;
        if (g->RetriesOption->count()) o.Retries = g->Retries;
        return o;
    };
}

// Every check runs before any setter, so one bad value leaves the device's settings unchanged.
// Timeout and retries are checked here as well, which covers a TConnectionOptions filled by any
// means.
void ApplyConnectionOptions(ICrDevice& device, const TConnectionOptions& o) {
    if (o.Baud && std::find(std::begin(kBaudRates), std::end(kBaudRates), *o.Baud) == std::end(kBaudRates))
        throw EUsageError("Неверное значение скорости обмена: " + std::to_string(*o.Baud));
    if (o.Timeout && (*o.Timeout < MinByteTimeout || *o.Timeout > MaxByteTimeout))
        throw EUsageError(Format("Неверное значение таймаута: %d (допустимо от %d до %d мс)", *o.Timeout,
                                 MinByteTimeout, MaxByteTimeout));
    if (o.Retries && (*o.Retries < MinRetryCount || *o.Retries > MaxRetryCount))
        throw EUsageError(Format("Неверное количество попыток: %d (допустимо от %d до %d)", *o.Retries,
                                 MinRetryCount, MaxRetryCount));
    // ResolveCable may query the device itself, and a cable it cannot resolve throws before the
    // port or rate is set.
    if (o.Cable) device.SetConnectionIndex(ResolveCable(device, *o.Cable));
    if (o.Port) device.SetPortName(*o.Port);
    if (o.Baud) device.SetBaudRate(*o.Baud);
    if (o.Timeout) device.SetByteTimeout(*o.Timeout);
    if (o.Retries) device.SetRetryCount(*o.Retries);
}

// ---- status ----

int RunStatus(ICrDevice& device, std::ostream& out, std::ostream& err) {
    // The status lines are printed whether or not a step failed, so a partial status still reaches
    // the user.
    TFullStatus status = ReadFullStatus(device);
    for (const std::string& line : status.Lines) out << line << '\n';
    if (status.Code == 0) return ExitOk;
    // A device that is not activated has no activation record: that is its state, not a failure.
    bool notActivated = status.Step == "ReadActivationTxt" && status.Status1.Valid && !status.Status1.IsActivated;
    if (notActivated) {
        out << "\nЭКЛЗ не активизирована.\n";
        return ExitOk;
    }
    // The failure line reads "step: code, description".
    err << status.Step << ": " << status.Code << ", " << status.Description << '\n';
    return ExitFailure;
}

// --json takes precedence over the mode. The registration callback makes sure JSON only ever comes
// with the full status.
int RunStatusCommand(ICrDevice& device, const TStatusOptions& o, std::ostream& out, std::ostream& err) {
    if (o.Json) return RunStatusJson(device, out, err);
    TPageText page;
    switch (o.Mode) {
        case TStatusOptions::Full: return RunStatus(device, out, err);
        case TStatusOptions::Status1: page = StatusByCode1(device); break;
        case TStatusOptions::Status2: page = StatusByCode2(device); break;
        case TStatusOptions::Activation: page = ActivationSummary(device); break;
        case TStatusOptions::Serial: page = SerialNumberText(device); break;
        case TStatusOptions::Version: page = VersionText(device); break;
    }
    // A page with code 0 succeeded; otherwise the device's own result text explains the failure.
    if (page.Code == 0) {
        WriteLines(out, page.Lines);
        return ExitOk;
    }
    err << ResultText(device) << '\n';
    return ExitFailure;
}

// ---- check ----

int RunCheck(ICrDevice& device, bool activeTest, std::ostream& out, std::ostream& err) {
    TKorHealthReport report;
    ReadHealthReport(device, activeTest, report);
    TReportDocument doc;
    BuildHealthReport(report, doc);
    // The health part is written and flushed before the connection report is added, so it is
    // already shown even if AddConnectionReport throws.
    size_t written = WriteParagraphs(out, doc, 0);
    out.flush();
    try {
        AddConnectionReport(device, MainCaption(), doc);
        // This prints only the paragraphs added since: with 12 written, `written` is 12, and three
        // new paragraphs print as entries 12..14.
        WriteParagraphs(out, doc, written);
    } catch (const std::exception& e) {
        err << UserMessage(e) << '\n';
        return ExitFailure;
    }
    // The exit status follows the errors the report counted, even when the whole report was
    // printed.
    return report.ErrorCount == 0 ? ExitOk : ExitFailure;
}

// ---- request ----

int RunRequest(ICrDevice& device, const TRequestOptions& o, std::ostream& out, std::ostream& err) {
    // The PDF checks run before the health check, so a bad PDF option fails without touching the
    // device.
    if (o.PdfFile && !RequestPdfAvailable())
        throw EUsageError("Запись заявки в PDF недоступна: программа собрана без Qt (CRONAL_GUI=OFF)");
    if (o.PdfFile && o.PdfFile->empty()) throw EUsageError("Не задано имя файла PDF");
    TKorHealthReport report;
    // Under --no-check the report stays default-constructed, and FromReport fills the request from
    // the settings and the current date.
    if (o.Check) ReadHealthReport(device, o.ActiveTest, report);
    TReplaceRequest r = TReplaceRequest::FromReport(report, Settings(), TDateTime::Now());
    // Only fields the user gave replace what FromReport filled in.
    auto take = [](std::string& field, const std::optional<std::string>& value) {
        if (value) field = *value;
    };
    take(r.EklzSerial, o.EklzSerial);
    take(r.EcrSerial, o.EcrSerial);
    take(r.EcrName, o.EcrName);
    take(r.ActivationDate, o.ActivationDate);
    take(r.FailureDate, o.FailureDate);
    take(r.TestDate, o.TestDate);
    take(r.CompanyName, o.CompanyName);
    take(r.DirectorName, o.DirectorName);
    take(r.FailureText, o.FailureText);
    take(r.TestResult, o.TestResult);
    // The dump counts as saved unless --not-saved gave a reason.
    r.SetDumpSaved(!o.NotSavedReason);
    if (o.NotSavedReason) r.DumpNotSavedText = *o.NotSavedReason;
    // The signature is computed after every override, so it covers the fields as finally printed.
    std::string signature = r.Signature();

    WriteLines(out, RequestLines(r, signature));

    // A failed verification returns ExitFailure after the request has already been printed, and
    // the PDF is then not written.
    if (o.Verify) {
        try {
            TDocSignature::Verify(r.SignedText(), HexToStr(*o.Verify));
            out << "Подпись верна\n";
        } catch (const Exception& e) {
            err << UserMessage(e) << '\n';
            return ExitFailure;
        }
    }
    if (o.PdfFile) {
        WriteRequestPdfFile(*o.PdfFile, r, signature);
        out << "Заявка записана в файл " << *o.PdfFile << '\n';
    }
    return ExitOk;
}

// ---- send ----

int RunSend(ICrDevice& device, const std::string& hex, std::ostream& out, std::ostream& err) {
    // Only hex digits and spaces pass. A string of spaces alone passes this loop but decodes to
    // nothing and is caught just below.
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ' ')
            throw EUsageError("Неверная строка команды: \"" + hex + "\"");
    ByteString data = HexToStr(hex);
    if (data.empty()) throw EUsageError("Неверная строка команды: \"" + hex + "\"");
    ByteString answer;
    // The transmitted and received bytes are shown whatever the outcome; Succeeded(code) alone
    // decides the exit status.
    int32_t code = device.SendCommand(data, answer);
    out << "Передано: " << StrToHex(device.TxData()) << '\n';
    out << "Принято:  " << StrToHex(device.RxData()) << '\n';
    out << "Ответ:    " << StrToHex(answer) << '\n';
    out << "Результат: " << ResultText(device) << '\n';
    if (device.Succeeded(code)) return ExitOk;
    err << ResultText(device) << '\n';
    return ExitFailure;
}

// ---- find ----

int RunFind(ICrDevice& device, bool allPorts, bool allCables, bool save, std::ostream& out, std::ostream& err) {
    // Bit 0 asks for all ports and bit 1 for all cables, so both flags give 3.
    int32_t params = (allPorts ? 1 : 0) | (allCables ? 2 : 0);
    if (!device.FindDevice(params)) {
        err << ResultText(device) << '\n';
        return ExitFailure;
    }
    int32_t index = device.ConnectionIndex();
    // Loads the found cable's parameters so that ConnectionName reports that cable.
    device.CheckResult(device.GetConnectionParams(index));
    out << "Устройство найдено\n";
    out << "Кабель:   " << index << ", " << device.ConnectionName() << '\n';
    out << "Порт:     " << device.PortName() << '\n';
    out << "Скорость: " << device.BaudRate() << '\n';
    if (save) {
        // The parameters are saved only after a successful search.
        device.CheckResult(device.SaveParams());
        out << "Параметры связи сохранены\n";
    }
    return ExitOk;
}

// ---- settings ----

int RunSettings(ICrDevice& device, const TSettingsOptions& o, std::ostream& out, std::ostream& err) {
    // The values are set before the settings are read back, so the listing shows them.
    if (o.SignalDelay) device.SetSignalDelay(*o.SignalDelay);
    if (o.DeviceOnTime) device.SetDeviceOnTime(*o.DeviceOnTime);
    if (o.DeviceOffTime) device.SetDeviceOffTime(*o.DeviceOffTime);
    if (o.LogEnabled) device.SetLogEnabled(*o.LogEnabled);
    if (o.Save) device.CheckResult(device.SaveParams());
    TDriverSettings settings = ReadDriverSettings(device);
    WriteLines(out, DriverSettingsLines(settings));
    if (o.Ports) {
        TPortNameList ports;
        device.FillPortNames(settings.ConnectionIndex, ports);
        WriteLines(out, PortListLines(ports));
    }
    // Values given without --save last only for this run; the user is told so on `err`.
    if (o.Save) out << "Параметры связи сохранены\n";
    else if (o.SignalDelay || o.DeviceOnTime || o.DeviceOffTime || o.LogEnabled)
        err << "Параметры заданы только для этого запуска; сохранить их: --save\n";
    return ExitOk;
}

// ---- Registration ----

void AddCoreCommands(CLI::App& app, TCommandSet& commands) {
    // Shared by the flag callbacks, the validation callback and the command callback, all of which
    // run after this function returns.
    auto statusOptions = std::make_shared<TStatusOptions>();
    CLI::App* status = commands.Add(app, "status", "Состояние ЭКЛЗ: по умолчанию полное состояние",
                                    [statusOptions](TCommandContext& c) {
                                        return RunStatusCommand(*c.Device, *statusOptions, c.Out, c.Err);
                                    });
    auto statusMode = [&](const char* name, TStatusOptions::TMode mode, const char* help) {
        // Each mode flag overwrites Mode; giving two of them is rejected below.
        return status->add_flag_callback(name, [statusOptions, mode] { statusOptions->Mode = mode; }, help);
    };
    std::vector<CLI::Option*> statusModes = {
        statusMode("--full", TStatusOptions::Full, "Полное состояние: версия, серийный номер, состояния, итог активизации"),
        statusMode("--status1", TStatusOptions::Status1, "Состояние по коду 1"),
        statusMode("--status2", TStatusOptions::Status2, "Состояние по коду 2"),
        statusMode("--activation", TStatusOptions::Activation, "Итог активизации"),
        statusMode("--serial", TStatusOptions::Serial, "Серийный номер"),
        statusMode("--eklz-version", TStatusOptions::Version, "Запрос версии"),
    };
    status->add_flag("--json", statusOptions->Json, StatusJsonHelp);
    // One button of the status page at a time; the JSON form is the full status. Checked when parsing
    // has ended, before the driver is touched.
    status->callback([statusOptions, statusModes] {
        size_t modes = 0;
        for (CLI::Option* mode : statusModes) modes += mode->count();
        // For example, "--json --serial" leaves Mode at Serial with Json set and is rejected,
        // while "--full --json" gives one mode, Full, and passes.
        if (modes > 1 || (statusOptions->Json && statusOptions->Mode != TStatusOptions::Full))
            throw EUsageError("Неверные параметры командной строки: status принимает один из параметров --full, "
                              "--status1, --status2, --activation, --serial, --eklz-version; --json только с полным "
                              "состоянием");
    });

    struct TCheckOptions {
        bool ActiveTest = false, Json = false;
    };
    auto checkOptions = std::make_shared<TCheckOptions>();
    CLI::App* check = commands.Add(app, "check", "Проверка ЭКЛЗ с отчетом о тестировании", [checkOptions](TCommandContext& c) {
        if (checkOptions->Json) return RunCheckJson(*c.Device, checkOptions->ActiveTest, c.Out, c.Err);
        return RunCheck(*c.Device, checkOptions->ActiveTest, c.Out, c.Err);
    });
    check->add_flag("--active", checkOptions->ActiveTest, "Активный тест: нулевая продажа и закрытие документа");
    check->add_flag("--json", checkOptions->Json, CheckJsonHelp);

    struct TRequestArgs {
        TRequestOptions Options;
        bool NoCheck = false;
    };
    auto request = std::make_shared<TRequestArgs>();
    CLI::App* req = commands.Add(app, "request", "Заявка на замену ЭКЛЗ с сертификатом подлинности",
                                 [request](TCommandContext& c) {
                                     // The negated flag is turned into Check only at run time,
                                     // after parsing has set NoCheck.
                                     request->Options.Check = !request->NoCheck;
                                     return RunRequest(*c.Device, request->Options, c.Out, c.Err);
                                 });
    req->add_flag("--no-check", request->NoCheck, "Не проверять ЭКЛЗ: все поля из параметров");
    req->add_flag("--active", request->Options.ActiveTest, "Активный тест при проверке");
    auto field = [&](const char* name, std::optional<std::string>& target, const char* help) {
        // The setter writes into the TRequestOptions held by the shared `request`, so each given
        // option becomes a set optional and the others stay empty.
        req->add_option_function<std::string>(name, [&target](const std::string& v) { target = v; }, help);
    };
    TRequestOptions& r = request->Options;
    field("--eklz-serial", r.EklzSerial, "Заводской номер ЭКЛЗ");
    field("--ecr-serial", r.EcrSerial, "Заводской номер ККМ");
    field("--ecr-name", r.EcrName, "Наименование ККМ");
    field("--activation-date", r.ActivationDate, "Дата ввода в эксплуатацию");
    field("--failure-date", r.FailureDate, "Дата отказа");
    field("--test-date", r.TestDate, "Дата проведения проверки");
    field("--company", r.CompanyName, "Наименование и реквизиты ЦТО");
    field("--director", r.DirectorName, "ФИО руководителя ЦТО");
    field("--failure", r.FailureText, "Внешнее проявление отказа");
    field("--test-result", r.TestResult, "Результаты проверки");
    field("--not-saved", r.NotSavedReason, "Данные архива не перенесены: причина");
    field("--pdf", r.PdfFile, "Записать печатную форму заявки в файл PDF (лист A4)");
    field("--verify", r.Verify, "Проверить подпись заявки (256 шестнадцатеричных цифр)");

    auto hex = std::make_shared<std::string>();
    CLI::App* send = commands.Add(app, "send", "Команда ЭКЛЗ в шестнадцатеричном виде, с показом обмена",
                                  [hex](TCommandContext& c) { return RunSend(*c.Device, *hex, c.Out, c.Err); });
    // The HEX argument is required, so a bare "send" fails in parsing before the device is
    // reached.
    send->add_option("HEX", *hex, "Байты команды: \"07 01\" или 0701")->required();

    struct TFindOptions {
        bool AllPorts = false, AllCables = false, Save = false;
    };
    auto findOptions = std::make_shared<TFindOptions>();
    CLI::App* find = commands.Add(app, "find", "Поиск устройства на портах и скоростях", [findOptions](TCommandContext& c) {
        const TFindOptions& f = *findOptions;
        return RunFind(*c.Device, f.AllPorts, f.AllCables, f.Save, c.Out, c.Err);
    });
    find->add_flag("--all-ports", findOptions->AllPorts, "Все порты кабеля");
    find->add_flag("--all-cables", findOptions->AllCables, "Все кабели");
    find->add_flag("--save", findOptions->Save, "Сохранить найденные параметры связи");

    auto settings = std::make_shared<TSettingsOptions>();
    CLI::App* set = commands.Add(app, "settings", "Параметры связи драйвера; с --save сохраняет заданные параметры",
                                 [settings](TCommandContext& c) {
                                     return RunSettings(*c.Device, *settings, c.Out, c.Err);
                                 });
    set->add_flag("--save", settings->Save, "Сохранить параметры (--port, --baud, ...) в файл настроек драйвера");
    set->add_flag("--ports", settings->Ports, "Список портов кабеля");
    // These ranges are enforced while parsing, before RunSettings applies anything.
    set->add_option("--signal-delay", settings->SignalDelay, "Задержка, мксек.: 0..32767 (кабели I2C)")
        ->check(CLI::Range(0, 32767));
    set->add_option("--on-time", settings->DeviceOnTime, "Время включения устройства, мс.: 0..10000")
        ->check(CLI::Range(0, 10000));
    set->add_option("--off-time", settings->DeviceOffTime, "Время выключения устройства, мс.: 0..10000")
        ->check(CLI::Range(0, 10000));
    set->add_option_function<std::string>(
           "--log", [settings](const std::string& v) { settings->LogEnabled = v == "on"; },
           "Лог драйвера: on или off")
        ->check(CLI::IsMember({"on", "off"}));
}

}  // namespace cronal::cli
