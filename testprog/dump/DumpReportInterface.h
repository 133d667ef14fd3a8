// What a report builder offers: one listing per call.
#pragma once

#include <cstdint>
#include <string>

namespace cronal::tst {

enum : int32_t { rkControlTape = 0, rkDayClosings = 1, rkTotals = 2, rkDocuments = 3 };

// ReportKind: 0 control tape, 1 day closings, 2 overall totals, 3 documents by KPK number.
// First and Last are day numbers for kinds 0 to 2 and KPK numbers for kind 3; UseRange false asks
// for all days.
struct TDumpReportParams {
    int32_t ReportKind = 0;
    int32_t First = 0;
    int32_t Last = 0;
    bool UseRange = false;
};

class IDumpReport {
public:
    virtual ~IDumpReport() = default;
    // The listing, UTF-8 with CR LF line ends.
    virtual std::string CreateReport(const TDumpReportParams& params) = 0;
};

}  // namespace cronal::tst
