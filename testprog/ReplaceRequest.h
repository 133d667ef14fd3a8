// The request to replace an EKLZ ("Заявка на замену ЭКЛЗ"), filled from the last device check,
// the program's settings and the clock, and signed over its values.
#pragma once

#include <string>
#include <utility>
#include <vector>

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

    // Sets IsDumpSaved and keeps DumpSavedText in step with it (the request dialog's check box and
    // `cronal request --not-saved` both go through here).
    void SetDumpSaved(bool saved);

    // The twelve signed values joined without separators, in signing order.
    std::string SignedText() const;
    // The signature of SignedText: 256 upper-case hex digits (128 bytes).
    std::string Signature() const;
};

// One label of the printed request with the value written beside or under it.
struct TRequestEntry {
    std::string Label;
    std::string Value;
    // How the listing of RequestLines writes it: beside the label; as its CR LF lines under the
    // label, each indented by two blanks; or under the label as it is. Listed is false for an entry
    // that listing leaves out (the reason for data not copied, when they were copied).
    enum TPlace { Beside, Indented, Under };
    TPlace Place = Beside;
    bool Listed = true;
};

// Every label of the printed request with its value, in the order of the form, the signature last
// (under "Сертификат подлинности:"). The exports of the request are built from these.
std::vector<TRequestEntry> RequestEntries(const TReplaceRequest& request, const std::string& signature);

// The request as `cronal request` lists it: the title, an empty line, then the entries that are listed,
// each as its Place says.
std::vector<std::string> RequestLines(const TReplaceRequest& request, const std::string& signature);

// The request as plain text: one "label value" line per entry (a value of several lines goes on
// the lines under its label, indented by two blanks), LF line ends.
std::string RequestText(const std::vector<TRequestEntry>& entries);
// Two columns, "Поле" and "Значение", with a header row; fields quoted as RFC 4180 asks (a field
// with a comma, a quote or a line break in double quotes, quotes doubled), CR LF between records.
std::string RequestCsv(const std::vector<TRequestEntry>& entries);
// A complete UTF-8 HTML page with a title and a two-column table; the texts escaped, every line break
// of a value as <br>.
std::string RequestHtml(const std::vector<TRequestEntry>& entries);

}  // namespace cronal::tst
