// The dump and report commands of the command-line front end, ready to be wired to its parser:
// `dump read`, `dump check`, `dump info`, `report` and `report check`. Each writes its result to `out`,
// its messages to `err`, and returns the exit status (0 success, 1 failure, 2 bad usage).
#pragma once

#include <ostream>
#include <string>

#include "testprog/OperationStatus.h"
#include "testprog/dump/DumpLoaders.h"

namespace cronal::tst {

// kind: "data", "full" or "fragment"; pages: "A-B" for a fragment. Shows the progress on `err` until
// the reading ends; status.Cancel() (from a SIGINT handler) cancels between pages, and then nothing
// is written. The file is written through a temporary file and a rename.
int RunDumpRead(std::shared_ptr<IDumpDevice> device, const std::string& kind, const std::string& pages,
                const std::string& fileName, TOperationStatus& status, std::ostream& out, std::ostream& err);
int RunDumpCheck(const std::string& fileName, std::ostream& out, std::ostream& err);
// Kind, header, counts of days, documents and texts; with showLog the decoder's diagnostic listing.
int RunDumpInfo(const std::string& fileName, bool showLog, std::ostream& out, std::ostream& err);
// kind: "tape", "z", "totals" or "docs"; range: "A-B" or empty for all.
int RunReport(const std::string& dumpFile, const std::string& kind, const std::string& range,
              const std::string& outFile, std::ostream& out, std::ostream& err);
int RunReportCheck(const std::string& fileName, std::ostream& out, std::ostream& err);

}  // namespace cronal::tst
