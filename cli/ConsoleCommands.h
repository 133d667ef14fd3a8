// The cronal subcommands of the command console and the long device jobs: `console list`,
// `console run`, `generate`, `tape`, `doc` and `linktest`. Register adds them to the command line;
// after parsing, Selected tells whether one of them was chosen and Run runs it. Ctrl-C (or SIGTERM)
// stops a job cleanly: between receipts, between lines, between commands; a second one ends the
// program at once.
#pragma once

#include <CLI/CLI.hpp>

#include <atomic>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "testprog/CrDevice.h"
#include "testprog/console/ControlTapeReader.h"
#include "testprog/console/DocParams.h"

namespace cronal::cli {

struct TConsoleRunOptions {
    std::string Command;              // name, caption or code
    std::vector<std::string> Values;  // "name=value"
    int Repeat = 0;                   // 0: once
    bool Loop = false;
    bool StopOnError = false;
};

struct TTapeOptions {
    tst::TTapeRequest Request;
    std::string OutputFile;
};

struct TLinkTestOptions {
    double Seconds = 10;  // 0: until Ctrl-C
    bool StopOnError = false;
    bool Json = false;    // one JSON object instead of the page's lines
};

// The options of `generate` on top of the page's defaults; "продажа", "покупка", "возврат продажи",
// "возврат покупки" or 0..3 for the receipt type.
int32_t ParseReceiptType(const std::string& text);
// "A-B" into the first and last day; EUsageError otherwise.
void ParseDayRange(const std::string& text, int32_t& first, int32_t& last);

int RunConsoleList(bool withParams, std::ostream& out);
int RunConsoleCommand(tst::ICrDevicePtr device, const TConsoleRunOptions& options, std::ostream& out,
                      std::ostream& err, const std::atomic<bool>& interrupted);
int RunGenerate(tst::ICrDevicePtr device, const tst::TDocParams& params, std::ostream& out, std::ostream& err,
                const std::atomic<bool>& interrupted);
int RunTape(tst::ICrDevice& device, const TTapeOptions& options, std::ostream& out, std::ostream& err,
            const std::atomic<bool>& interrupted);
int RunDocument(tst::ICrDevice& device, int32_t macNumber, const std::string& outputFile, std::ostream& out,
                std::ostream& err, const std::atomic<bool>& interrupted);
int RunLinkTest(tst::ICrDevice& device, const TLinkTestOptions& options, std::ostream& out, std::ostream& err,
                const std::atomic<bool>& interrupted);

// The subcommands on a CLI11 application.
class TConsoleCommands {
public:
    void Register(CLI::App& app);
    bool Selected() const;
    // Runs the chosen subcommand with Ctrl-C caught for the time it runs.
    int Run(tst::ICrDevicePtr device, std::ostream& out, std::ostream& err);

private:
    CLI::App* console_ = nullptr;
    CLI::App* list_ = nullptr;
    CLI::App* run_ = nullptr;
    CLI::App* generate_ = nullptr;
    CLI::App* tape_ = nullptr;
    CLI::App* doc_ = nullptr;
    CLI::App* linkTest_ = nullptr;

    bool listParams_ = false;
    TConsoleRunOptions run_options_;
    tst::TDocParams doc_params_;
    std::string receiptType_;
    std::optional<double> discount_, charge_;
    bool noDiscount_ = false, noCharge_ = false, noCloseDay_ = false;
    std::optional<int32_t> day_;
    std::string range_;
    bool allDays_ = false;
    bool lastDay_ = false;
    std::string tapeFile_;
    std::optional<int32_t> macNumber_;
    bool lastDocument_ = false;
    std::string docFile_;
    TLinkTestOptions linkOptions_;
};

}  // namespace cronal::cli
