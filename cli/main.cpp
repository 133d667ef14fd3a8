// cronal: the test program's service functions on the command line, over the same core and the
// same driver object as the desktop program.
//
//   cronal [--port P] [--baud N] [--cable C] [--timeout MS] [--retries N] COMMAND ...
//
// Exit status: 0 success, 1 the device reported a failure or the check found errors, 2 bad usage.
#include <CLI/CLI.hpp>

#include <functional>
#include <iostream>

#include <unistd.h>

#include "cli/CliCommands.h"
#include "cli/CommandSet.h"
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

    std::function<TConnectionOptions()> connection = AddConnectionOptions(app);
    TCommandSet commands;
    AddCoreCommands(app, commands);
    AddConsoleCommands(app, commands);
    AddDumpCommands(app, commands);
    AddDeviceCommands(app, commands);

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
    } catch (const EUsageError& e) {
        // A combination of options the subcommand does not take, found once parsing has ended.
        std::cerr << e.what() << "\n";
        return ExitUsage;
    }

    tst::ICrDevicePtr device = tst::Device();
    // Settings the driver could not take from its file are said once, when the driver has read it.
    device->SetSettingsWarningHandler(
        [](const std::string& warning) { std::cerr << "Предупреждение: " << warning << "\n" << std::flush; });
    int rc = ExitOk;
    try {
        ApplyConnectionOptions(*device, connection());
        TCommandContext context{device, std::cin, isatty(STDIN_FILENO) == 1, std::cout, std::cerr};
        if (const TCommandRun* run = commands.Chosen()) rc = (*run)(context);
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
