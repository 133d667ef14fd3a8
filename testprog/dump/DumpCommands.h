// The dump and report commands of the command-line front end, ready to be wired to its parser:
// `dump read`, `dump check`, `dump info`, `report` and `report check`. Each writes its result to `out`,
// its messages to `err`, and returns the exit status (0 success, 1 failure, 2 bad usage).
#pragma once

#include <atomic>
#include <ostream>
#include <string>

#include "testprog/OperationStatus.h"
#include "testprog/dump/DumpLoaders.h"

namespace cronal::tst {

// How a device reading shows itself and how it is stopped.
struct TDumpRunOptions {
    // Set (by a SIGINT handler, say) to cancel the reading after the page being read. Nothing is
    // written then.
    const std::atomic<bool>* Interrupted = nullptr;
    // `err` is a terminal: one progress line redrawn in place every 200 ms. Otherwise a progress line
    // every few seconds, each on its own line.
    bool Terminal = false;
    // A full or fragment dump: go on from the pages kept by a reading into the same file that did not
    // end (FILE.partial), instead of reading them again.
    bool Resume = false;
};

// kind: "data", "full" or "fragment"; pages: "A-B" for a fragment (and for a full dump, to read only
// those pages of it), refused before anything is read when they lie outside the device's memory, as
// is an output that is not a regular file or whose folder is missing. Shows the progress on `err`
// until the reading ends: pages (steps of a data dump, one per page of its areas), percent, speed,
// time left and errors (every failed attempt, those repeated included). The dump file is written
// through a temporary file and a rename. A cancelled reading writes nothing. A failed one writes the pages it read to FILE.partial
// (with the dump's kind and pages and the EKLZ serial number), says so and returns 1; with
// options.Resume a later reading of the same full or fragment dump from the same device goes on
// from there and, once whole, writes FILE exactly as a reading without a break would, and removes
// FILE.partial.
int RunDumpRead(std::shared_ptr<IDumpDevice> device, const std::string& kind, const std::string& pages,
                const std::string& fileName, TOperationStatus& status, std::ostream& out, std::ostream& err,
                const TDumpRunOptions& options = {});
int RunDumpCheck(const std::string& fileName, std::ostream& out, std::ostream& err);
// Kind, header, counts of days, documents and texts; with showLog the decoder's diagnostic listing.
// Of a FILE.partial: the dump it belongs to, the EKLZ serial number and the number of pages kept.
int RunDumpInfo(const std::string& fileName, bool showLog, std::ostream& out, std::ostream& err);
// kind: "tape", "z", "totals" or "docs"; range: "A-B" (day numbers, KPK numbers for "docs") or empty
// for all (for "docs": the first to the last KPK number of the dump's documents).
int RunReport(const std::string& dumpFile, const std::string& kind, const std::string& range,
              const std::string& outFile, std::ostream& out, std::ostream& err);
// The same from a data dump read from the device first (with progress and cancel as RunDumpRead);
// the dump itself is not kept.
int RunDeviceReport(std::shared_ptr<IDumpDevice> device, const std::string& kind, const std::string& range,
                    const std::string& outFile, TOperationStatus& status, std::ostream& out, std::ostream& err,
                    const TDumpRunOptions& options = {});
int RunReportCheck(const std::string& fileName, std::ostream& out, std::ostream& err);

// The listing of a data dump (DumpManager().ReportFromDump); for documents by KPK number without a
// range given, the documents from the first to the last KPK number the dump holds.
std::string ReportText(const TCustomDump& dump, TDumpReportParams params, bool rangeGiven);

}  // namespace cronal::tst
