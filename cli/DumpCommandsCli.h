// The cronal subcommands of dumps and reports:
//
//   dump read --kind data|full|fragment [--pages A-B] -o FILE [--resume]
//   dump check FILE
//   dump info FILE [--log]
//   report --kind tape|z|totals|docs [--range A-B] (FILE | --device) -o OUT
//   report check FILE
//
// Register adds them to the command line; after parsing, Selected tells whether one of them was chosen
// and Run runs it. A reading from the device shows its progress on the error stream; Ctrl-C (or
// SIGTERM) cancels it after the page in progress, and then no file is written; a second Ctrl-C ends
// the program at once. A reading that fails keeps its pages in FILE.partial; --resume goes on from
// them.
#pragma once

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>

#include "testprog/CrDevice.h"

namespace cronal::cli {

class TDumpCommands {
public:
    void Register(CLI::App& app);
    bool Selected() const;
    // Runs the chosen subcommand; a reading from the device with Ctrl-C caught for the time it runs.
    int Run(tst::ICrDevicePtr device, std::ostream& out, std::ostream& err);

private:
    CLI::App* dump_ = nullptr;
    CLI::App* read_ = nullptr;
    CLI::App* check_ = nullptr;
    CLI::App* info_ = nullptr;
    CLI::App* report_ = nullptr;
    CLI::App* reportCheck_ = nullptr;

    std::string kind_ = "data";
    std::string pages_;
    std::string output_;
    bool resume_ = false;
    std::string file_;
    bool log_ = false;
    bool json_ = false;

    std::string reportKind_ = "tape";
    std::string range_;
    std::string reportFile_;
    bool fromDevice_ = false;
    std::string reportOutput_;
    std::string checkFile_;
};

}  // namespace cronal::cli
