// cronal: the test program's service functions on the command line, over the same core and the
// same driver object as the desktop program.
//
//   cronal [--port P] [--baud N] [--cable C] [--timeout MS] [--retries N] COMMAND ...
//
// Exit status: 0 success, 1 the device reported a failure or the check found errors, 2 bad usage.
#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/CliCommands.h"
#include "cli/ConsoleCommands.h"
#include "cli/DumpCommandsCli.h"
#include "cli/ParseErrors.h"
#include "common/Errors.h"
#include "testprog/GlobalDevice.h"

using namespace cronal;
using namespace cronal::cli;

namespace {

int Main(int argc, char** argv) {
    CLI::App app{"cronal: проверка и обслуживание ЭКЛЗ через драйвер CronalDrv", "cronal"};
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Все команды и их параметры");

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

    auto* status = app.add_subcommand("status", "Полное состояние: версия, серийный номер, состояния, итог активизации");

    bool activeTest = false;
    auto* check = app.add_subcommand("check", "Проверка ЭКЛЗ с отчетом о тестировании");
    check->add_flag("--active", activeTest, "Активный тест: нулевая продажа и закрытие документа");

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

    TConsoleCommands consoleCommands;  // console, generate, tape, doc, linktest
    consoleCommands.Register(app);
    TDumpCommands dumpCommands;  // dump read/check/info, report, report check
    dumpCommands.Register(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "Неверные параметры командной строки: " << ParseErrorText(e) << "\n"
                  << "Справка: cronal --help\n";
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
        if (*status) rc = RunStatus(*device, std::cout, std::cerr);
        else if (*check) rc = RunCheck(*device, activeTest, std::cout, std::cerr);
        else if (*req) rc = RunRequest(*device, request, std::cout, std::cerr);
        else if (*send) rc = RunSend(*device, hex, std::cout, std::cerr);
        else if (*find) rc = RunFind(*device, allPorts, allCables, findSave, std::cout, std::cerr);
        else if (*set) rc = RunSettings(*device, settings, std::cout, std::cerr);
        else if (consoleCommands.Selected()) rc = consoleCommands.Run(device, std::cout, std::cerr);
        else if (dumpCommands.Selected()) rc = dumpCommands.Run(device, std::cout, std::cerr);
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
