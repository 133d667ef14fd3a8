// cronal: the test program's service functions on the command line, over the same core and the
// same driver object as the desktop program.
//
//   cronal [--port P] [--baud N] [--cable C] [--timeout MS] [--retries N] COMMAND ...
//
// Exit status: 0 success, 1 the device reported a failure or the check found errors, 2 bad usage.
#include <CLI/CLI.hpp>

#include <iostream>

#include <unistd.h>

#include "cli/CliCommands.h"
#include "cli/ConsoleCommands.h"
#include "cli/DeviceCommandsCli.h"
#include "cli/DumpCommandsCli.h"
#include "cli/JsonCommands.h"
#include "cli/ParseErrors.h"
#include "common/Errors.h"
#include "testprog/AppInfo.h"
#include "testprog/GlobalDevice.h"

using namespace cronal;
using namespace cronal::cli;

namespace {

// --help-all with the options of every subcommand, nested ones included (register sale, dump read),
// so that it (and the man page made from it) documents every command.
class TFullHelpFormatter : public CLI::Formatter {
public:
    std::string make_expanded(const CLI::App* sub) const override {
        std::string text = sub->get_display_name(true) + "\n" + make_description(sub) + make_positionals(sub) +
                           make_groups(sub, CLI::AppFormatMode::Sub) + make_subcommands(sub, CLI::AppFormatMode::All);
        text = CLI::detail::find_and_replace(text, "\n\n", "\n");
        text.pop_back();
        return CLI::detail::find_and_replace(text, "\n", "\n  ") + "\n\n";
    }
};

int Main(int argc, char** argv) {
    CLI::App app{"cronal: проверка и обслуживание ЭКЛЗ через драйвер CronalDrv", "cronal"};
    app.formatter(std::make_shared<TFullHelpFormatter>());
    app.require_subcommand(1);
    app.set_help_flag("-h,--help", "Справка");
    app.set_help_all_flag("--help-all", "Все команды и их параметры");
    app.set_version_flag("--version", tst::VersionLine("cronal"), "Версия программы");

    TConnectionOptions connection;
    std::string portValue, cableValue;
    int32_t baudValue = 0, timeoutValue = 0, retriesValue = 0;
    auto* port = app.add_option("--port", portValue, "Порт: /dev/ttyUSB0, COM1 или tcp://host:port");
    auto* baud = app.add_option("--baud", baudValue, "Скорость обмена: 2400 ... 115200");
    auto* cable = app.add_option("--cable", cableValue, "Кабель: 0..4, rs232, lpt, rs232-isp, ftdi-rs232, ftdi-i2c");
    // The ranges of the driver's property page: a silent device must not hold a command for hours.
    auto* timeout = app.add_option("--timeout", timeoutValue, "Таймаут приема байта, мс: 0..32767")
                        ->check(CLI::Range(MinByteTimeout, MaxByteTimeout));
    auto* retries = app.add_option("--retries", retriesValue, "Количество попыток: 1..100")
                        ->check(CLI::Range(MinRetryCount, MaxRetryCount));

    TStatusOptions statusOptions;
    auto* status = app.add_subcommand("status", "Состояние ЭКЛЗ: по умолчанию полное состояние");
    auto statusMode = [&](const char* name, TStatusOptions::TMode mode, const char* help) {
        return status->add_flag_callback(name, [&statusOptions, mode] { statusOptions.Mode = mode; }, help);
    };
    CLI::Option* statusModes[] = {
        statusMode("--full", TStatusOptions::Full, "Полное состояние: версия, серийный номер, состояния, итог активизации"),
        statusMode("--status1", TStatusOptions::Status1, "Состояние по коду 1"),
        statusMode("--status2", TStatusOptions::Status2, "Состояние по коду 2"),
        statusMode("--activation", TStatusOptions::Activation, "Итог активизации"),
        statusMode("--serial", TStatusOptions::Serial, "Серийный номер"),
        statusMode("--eklz-version", TStatusOptions::Version, "Запрос версии"),
    };
    status->add_flag("--json", statusOptions.Json, StatusJsonHelp);

    bool activeTest = false, checkJson = false;
    auto* check = app.add_subcommand("check", "Проверка ЭКЛЗ с отчетом о тестировании");
    check->add_flag("--active", activeTest, "Активный тест: нулевая продажа и закрытие документа");
    check->add_flag("--json", checkJson, CheckJsonHelp);

    TRequestOptions request;
    bool noCheck = false;
    auto* req = app.add_subcommand("request", "Заявка на замену ЭКЛЗ с сертификатом подлинности");
    req->add_flag("--no-check", noCheck, "Не проверять ЭКЛЗ: все поля из параметров");
    req->add_flag("--active", request.ActiveTest, "Активный тест при проверке");
    auto field = [&](const char* name, std::optional<std::string>& target, const char* help) {
        req->add_option_function<std::string>(name, [&target](const std::string& v) { target = v; }, help);
    };
    field("--eklz-serial", request.EklzSerial, "Заводской номер ЭКЛЗ");
    field("--ecr-serial", request.EcrSerial, "Заводской номер ККМ");
    field("--ecr-name", request.EcrName, "Наименование ККМ");
    field("--activation-date", request.ActivationDate, "Дата ввода в эксплуатацию");
    field("--failure-date", request.FailureDate, "Дата отказа");
    field("--test-date", request.TestDate, "Дата проведения проверки");
    field("--company", request.CompanyName, "Наименование и реквизиты ЦТО");
    field("--director", request.DirectorName, "ФИО руководителя ЦТО");
    field("--failure", request.FailureText, "Внешнее проявление отказа");
    field("--test-result", request.TestResult, "Результаты проверки");
    field("--not-saved", request.NotSavedReason, "Данные архива не перенесены: причина");
    field("--pdf", request.PdfFile, "Записать печатную форму заявки в файл PDF (лист A4)");
    field("--verify", request.Verify, "Проверить подпись заявки (256 шестнадцатеричных цифр)");

    std::string hex;
    auto* send = app.add_subcommand("send", "Команда ЭКЛЗ в шестнадцатеричном виде, с показом обмена");
    send->add_option("HEX", hex, "Байты команды: \"07 01\" или 0701")->required();

    bool allPorts = false, allCables = false, findSave = false;
    auto* find = app.add_subcommand("find", "Поиск устройства на портах и скоростях");
    find->add_flag("--all-ports", allPorts, "Все порты кабеля");
    find->add_flag("--all-cables", allCables, "Все кабели");
    find->add_flag("--save", findSave, "Сохранить найденные параметры связи");

    TSettingsOptions settings;
    auto* set = app.add_subcommand("settings", "Параметры связи драйвера; с --save сохраняет заданные параметры");
    set->add_flag("--save", settings.Save, "Сохранить параметры (--port, --baud, ...) в файл настроек драйвера");
    set->add_flag("--ports", settings.Ports, "Список портов кабеля");
    set->add_option("--signal-delay", settings.SignalDelay, "Задержка, мксек.: 0..32767 (кабели I2C)")
        ->check(CLI::Range(0, 32767));
    set->add_option("--on-time", settings.DeviceOnTime, "Время включения устройства, мс.: 0..10000")
        ->check(CLI::Range(0, 10000));
    set->add_option("--off-time", settings.DeviceOffTime, "Время выключения устройства, мс.: 0..10000")
        ->check(CLI::Range(0, 10000));
    set->add_option_function<std::string>(
           "--log", [&settings](const std::string& v) { settings.LogEnabled = v == "on"; },
           "Лог драйвера: on или off")
        ->check(CLI::IsMember({"on", "off"}));

    TConsoleCommands consoleCommands;  // console, generate, tape, doc, linktest
    consoleCommands.Register(app);
    TDumpCommands dumpCommands;  // dump read/check/info, report, report check
    dumpCommands.Register(app);
    TDeviceCommands deviceCommands;  // archive, register, interface, app-settings
    deviceCommands.Register(app);
    deviceCommands.Terminal = isatty(STDIN_FILENO) == 1;
    deviceCommands.Input = &std::cin;

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "Неверные параметры командной строки: " << ParseErrorText(e) << "\n"
                  << "Справка: cronal --help\n";
        return ExitUsage;
    }

    // One button of the status page at a time; the JSON form is the full status.
    size_t modes = 0;
    for (CLI::Option* mode : statusModes) modes += mode->count();
    if (modes > 1 || (statusOptions.Json && statusOptions.Mode != TStatusOptions::Full)) {
        std::cerr << "Неверные параметры командной строки: status принимает один из параметров --full, --status1, "
                     "--status2, --activation, --serial, --eklz-version; --json только с полным состоянием\n";
        return ExitUsage;
    }

    if (port->count()) connection.Port = portValue;
    if (cable->count()) connection.Cable = cableValue;
    if (baud->count()) connection.Baud = baudValue;
    if (timeout->count()) connection.Timeout = timeoutValue;
    if (retries->count()) connection.Retries = retriesValue;
    request.Check = !noCheck;

    tst::ICrDevicePtr device = tst::Device();
    // Settings the driver could not take from its file are said once, when the driver has read it.
    device->SetSettingsWarningHandler(
        [](const std::string& warning) { std::cerr << "Предупреждение: " << warning << "\n" << std::flush; });
    int rc = ExitOk;
    try {
        ApplyConnectionOptions(*device, connection);
        if (*status) rc = RunStatusCommand(*device, statusOptions, std::cout, std::cerr);
        else if (*check && checkJson) rc = RunCheckJson(*device, activeTest, std::cout, std::cerr);
        else if (*check) rc = RunCheck(*device, activeTest, std::cout, std::cerr);
        else if (*req) rc = RunRequest(*device, request, std::cout, std::cerr);
        else if (*send) rc = RunSend(*device, hex, std::cout, std::cerr);
        else if (*find) rc = RunFind(*device, allPorts, allCables, findSave, std::cout, std::cerr);
        else if (*set) rc = RunSettings(*device, settings, std::cout, std::cerr);
        else if (consoleCommands.Selected()) rc = consoleCommands.Run(device, std::cout, std::cerr);
        else if (dumpCommands.Selected()) rc = dumpCommands.Run(device, std::cout, std::cerr);
        else if (deviceCommands.Selected()) rc = deviceCommands.Run(*device, std::cout, std::cerr);
    } catch (const EUsageError& e) {
        std::cerr << e.what() << "\n";
        rc = ExitUsage;
    } catch (const std::exception& e) {
        std::cerr << UserMessage(e) << "\n";
        rc = ExitFailure;
    }
    std::cout.flush();
    device.reset();
    tst::ReleaseDevice();
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Main(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << UserMessage(e) << "\n";
        return ExitFailure;
    }
}
