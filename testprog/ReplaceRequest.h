// The request to replace an EKLZ ("Заявка на замену ЭКЛЗ"), filled from the last device check,
// the program's settings and the clock, and signed over its values.
#pragma once

#include <string>

#include "common/DateUtils.h"
#include "testprog/AppSettings.h"
#include "testprog/HealthReport.h"

namespace cronal::tst {

struct TReplaceRequest {
    std::string EklzSerial;      // factory number of the EKLZ
    std::string EcrSerial;       // factory number of the cash register
    std::string EcrName;         // model of the cash register
    std::string ActivationDate;  // date the EKLZ was put into service
    std::string FailureDate;
    std::string CompanyName;     // name and details of the service centre
    std::string FailureText;     // how the failure showed itself
    std::string TestResult;      // results of the check
    std::string TestDate;
    std::string TestVersion;     // version of the test program
    std::string DirectorName;    // head of the service centre
    bool IsDumpSaved = false;    // the archive data were copied to a medium
    std::string DumpSavedText;   // the same as words
    std::string DumpNotSavedText;

    // A request filled from a check report, the settings and today's date (DD.MM.YYYY).
    static TReplaceRequest FromReport(const TKorHealthReport& report, const TAppSettings& settings,
                                      const TDateTime& today);
    // "перенесены" or "не перенесены", as the request dialog sets DumpSavedText.
    static const char* DumpSavedWords(bool saved);

    // The twelve signed values joined without separators, in signing order.
    std::string SignedText() const;
    // The signature of SignedText: 256 upper-case hex digits (128 bytes).
    std::string Signature() const;
};

}  // namespace cronal::tst
