// The cronal subcommands of the command console and the long device jobs: `console list`,
// `console run`, `generate`, `tape`, `doc` and `linktest` (AddConsoleCommands adds them to the command
// line). Ctrl-C (or SIGTERM)
// stops a job cleanly: between receipts, between lines, between commands; a second one ends the
// program at once.
#pragma once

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

}  // namespace cronal::cli
