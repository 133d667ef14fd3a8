#include "testprog/ReplaceRequest.h"

#include <cinttypes>
#include <cstdio>

#include "common/StrUtils.h"
#include "testprog/AppInfo.h"
#include "testprog/DocSignature.h"

namespace cronal::tst {

namespace {

std::string Serial10(int64_t value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10" PRId64, value);
    return buf;
}

std::string ShortDate(const TDateTime& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2d.%.2d.%.4d", d.Day, d.Month, d.Year);
    return buf;
}

}  // namespace

const char* TReplaceRequest::DumpSavedWords(bool saved) { return saved ? "перенесены" : "не перенесены"; }

TReplaceRequest TReplaceRequest::FromReport(const TKorHealthReport& report, const TAppSettings& settings,
                                            const TDateTime& today) {
    TReplaceRequest r;
    const TCrActivation& a = report.Activation.Activation;
    r.EklzSerial = report.Status1.Valid ? Serial10(report.Status1.DeviceSerial) : std::string();
    r.EcrSerial = Serial10(a.EcrSerial);
    r.EcrName = a.EcrName;
    r.ActivationDate = DatePartToStr(a.DateTime);
    r.FailureDate = ShortDate(today);
    r.CompanyName = settings.CompanyName;
    r.TestResult = report.Messages;
    r.TestDate = ShortDate(today);
    r.TestVersion = std::string(AppTitle) + " " + ModuleVersion();
    r.DirectorName = settings.DirectorName;
    r.IsDumpSaved = true;
    r.DumpSavedText = DumpSavedWords(true);
    return r;
}

std::string TReplaceRequest::SignedText() const {
    return EklzSerial + EcrSerial + EcrName + ActivationDate + FailureDate + CompanyName + FailureText + TestResult +
           DumpSavedText + TestDate + TestVersion + DirectorName;
}

std::string TReplaceRequest::Signature() const { return StrToHexPacked(TDocSignature::Sign(SignedText())); }

}  // namespace cronal::tst
