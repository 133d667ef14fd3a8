// The device check: reads version, status and activation record, optionally makes a live test
// document, checks the status flags for contradictions, and gives the report the check page and
// `cronal check` print.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testprog/CrDevice.h"
#include "testprog/CrDeviceTypes.h"
#include "testprog/ReportDocument.h"

namespace cronal::tst {

struct TValidString {
    std::string Value;
    bool Valid = false;
};

// The result of one check. Steps that did not run leave their fields empty or zero.
struct TKorHealthReport {
    std::string Summary;   // "Ошибок не обнаружено." or "Обнаружены ошибки!"
    std::string Messages;  // the problems found, each ended by CR LF
    int32_t ErrorCount = 0;
    TCrStatus1 Status1;
    TCrStatus2 Status2;
    TValidString Version;
    TCrActivationResult Activation;
};

class THealthReportReader {
public:
    // Runs the check. Errors of the device calls become lines of the report; nothing is raised.
    void Read(ICrDevice& device, bool activeTest, TKorHealthReport& report);
    // One line per contradiction found in the status flags, in the fixed order of the rules.
    static void CheckFlags(const TCrStatus1& status, std::vector<std::string>& lines);
};

// Creates a reader, runs its Read and frees it.
void ReadHealthReport(ICrDevice& device, bool activeTest, TKorHealthReport& report);

// The check's report as a document, as the check page shows it: every paragraph with a start
// indent of 10 points and one tab stop at 150 points; the summary in Arial 16 bold, the state
// block's headings in Arial 12 bold, the rest in Courier 12.
//
// Clears `doc` and writes the lines about the device: summary, messages, serial, version, state.
void BuildHealthReport(const TKorHealthReport& report, TReportDocument& doc);
// Appends the closing lines: the program version (the main window's caption) and the connection
// text. Reads the current connection's description through GetConnectionParams first (raising,
// with nothing appended).
void AddConnectionReport(ICrDevice& device, const std::string& caption, TReportDocument& doc);

}  // namespace cronal::tst
