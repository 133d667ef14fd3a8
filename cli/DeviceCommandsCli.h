// The cronal subcommands of the device pages and of the program's own settings:
//
//   archive activate [--date --time --inn --ecr-serial --reg-number --name --day --width] [--yes]
//   archive summary | archive init [--yes] | archive close [--yes]
//   register sale|buy|return-sale|return-buy --department N --quantity Q --amount A
//   register storno-sale|storno-buy|storno-return-sale|storno-return-buy (the same options)
//   register discount|charge --amount A
//   register text --operation OP --department N TEXT
//   register close-document|close-day [--date --time] --operator N
//   register cancel
//   interface --baud N --timeout N [--save]
//   app-settings [--company TEXT] [--director TEXT] [--simple|--full]
//
// Amounts are roubles and quantities units, as the pages take them ("1.15", "2.5"); dates
// DD.MM.YYYY and times hh:mm. A value the device cannot keep exactly is refused, never rounded.
// The archive operations cannot be undone: on a terminal they ask first; without one they need
// --yes and otherwise change nothing and exit with 2.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "testprog/CrDevice.h"
#include "testprog/DeviceActions.h"

namespace cronal::cli {

// Asks `question` on the terminal and takes "да" (or "д", "yes", "y") for yes. With `yes` set it
// does not ask. Without a terminal (and without `yes`) it raises EUsageError naming the operation
// and --yes. Returns false when the answer is no.
bool Confirm(const std::string& operation, const std::string& question, bool yes, bool terminal,
             std::istream& in, std::ostream& err);

// status: which button of the status page, and --json.
struct TStatusOptions {
    enum TMode { Full, Status1, Status2, Activation, Serial, Version };
    TMode Mode = Full;
    bool Json = false;
};
int RunStatusCommand(tst::ICrDevice& device, const TStatusOptions& options, std::ostream& out, std::ostream& err);

class TDeviceCommands {
public:
    void Register(CLI::App& app);
    bool Selected() const;
    int Run(tst::ICrDevice& device, std::ostream& out, std::ostream& err);

    // The confirmation's terminal; tests give their own.
    bool Terminal = false;
    std::istream* Input = nullptr;

private:
    int RunArchive(tst::ICrDevice& device, std::ostream& out, std::ostream& err);
    int RunRegister(tst::ICrDevice& device, std::ostream& out, std::ostream& err);
    int RunInterface(tst::ICrDevice& device, std::ostream& out, std::ostream& err);
    int RunAppSettings(std::ostream& out, std::ostream& err);
    bool Ask(const std::string& operation, const std::string& question, std::ostream& err);

    CLI::App* archive_ = nullptr;
    CLI::App* activate_ = nullptr;
    CLI::App* summary_ = nullptr;
    CLI::App* init_ = nullptr;
    CLI::App* close_ = nullptr;
    bool yes_ = false;
    tst::TActivationFields activation_;

    CLI::App* register_ = nullptr;
    struct TOperationCommand {
        CLI::App* App = nullptr;
        tst::TOperationKind Kind;
    };
    std::vector<TOperationCommand> operations_;
    CLI::App* discount_ = nullptr;
    CLI::App* charge_ = nullptr;
    CLI::App* text_ = nullptr;
    CLI::App* closeDocument_ = nullptr;
    CLI::App* closeDay_ = nullptr;
    CLI::App* cancel_ = nullptr;
    int32_t department_ = 1;
    std::string quantity_ = "1";
    std::string amount_;
    std::string textOperation_ = "sale";
    std::string textValue_;
    std::string date_, time_;
    int32_t operator_ = 0;

    CLI::App* interface_ = nullptr;
    int32_t interfaceBaud_ = 0;
    int32_t interfaceTimeout_ = 0;
    bool interfaceSave_ = false;

    CLI::App* appSettings_ = nullptr;
    std::optional<std::string> company_, director_;
    bool simple_ = false, full_ = false;
};

}  // namespace cronal::cli
