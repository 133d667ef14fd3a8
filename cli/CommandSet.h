// How every subcommand of `cronal` is registered and run. Each command group has a function
// `Add...Commands(CLI::App&, TCommandSet&)` that adds its subcommands to the command line, each with
// its options (kept alive by the run callback that reads them) and one run callback; main lists the
// groups, parses, and runs the callback of the subcommand given.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "testprog/CrDevice.h"

namespace cronal::cli {

// What a command runs with: the process-wide device client with the connection options of the
// command line applied, standard input (and whether it is a terminal, for the questions before an
// operation that cannot be undone), the result stream and the message stream.
struct TCommandContext {
    tst::ICrDevicePtr Device;
    std::istream& In;
    bool Terminal = false;
    std::ostream& Out;
    std::ostream& Err;
};

// Runs a command; returns the exit status (TExitCode). EUsageError raised from it is a wrong command
// line (exit status 2), any other exception a failure (1).
using TCommandRun = std::function<int(TCommandContext& context)>;

class TCommandSet {
public:
    // Adds the subcommand `name` to `parent`; `run` runs when it is the subcommand given.
    CLI::App* Add(CLI::App& parent, const std::string& name, const std::string& description, TCommandRun run);
    // Adds a subcommand that only groups others (it needs one of them).
    static CLI::App* AddGroup(CLI::App& parent, const std::string& name, const std::string& description);

    // After parsing: the run of the innermost subcommand given, or nullptr when none was.
    const TCommandRun* Chosen() const;

private:
    std::vector<std::pair<CLI::App*, TCommandRun>> commands_;
};

// Each line on its own line of `out`.
void WriteLines(std::ostream& out, const std::vector<std::string>& lines);

// The command groups.
void AddCoreCommands(CLI::App& app, TCommandSet& commands);     // status, check, request, send, find, settings
void AddConsoleCommands(CLI::App& app, TCommandSet& commands);  // console, generate, tape, doc, linktest
void AddDumpCommands(CLI::App& app, TCommandSet& commands);     // dump read/check/info, report, report check
void AddDeviceCommands(CLI::App& app, TCommandSet& commands);   // archive, register, interface, app-settings

}  // namespace cronal::cli
