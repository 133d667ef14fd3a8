/*
 * Produces the single-line JSON answers of the status, check and dump-info commands and of the
 * link test; each is built with TJsonObject and written as one line. Every object has an "ok"
 * field, and each runner's exit status matches it. When nothing can be read at all, the answer is
 * JsonFailure's object, which carries only ok and error, together with the bare message on the
 * error stream.
 */
#include "cli/JsonCommands.h"

#include <cinttypes>
#include <exception>

#include "cli/CliCommands.h"
#include "cli/JsonWriter.h"
#include "common/CodePage.h"
#include "common/DateUtils.h"
#include "common/Format.h"
#include "common/StrUtils.h"
#include "testprog/AppInfo.h"
#include "testprog/HealthReport.h"
#include "testprog/StatusReport.h"
#include "testprog/dump/CustomDump.h"
#include "testprog/dump/DumpManager.h"

namespace cronal::cli {

using namespace cronal::tst;

namespace {

// Money fields go through AddMoney, and the flags byte is given both as a number and as trimmed
// text from FlagsToText.
TJsonObject Status1Json(const TCrStatus1& s) {
    TJsonObject o;
    o.AddMoney("docTotal", s.DocTotal)
        .AddText("docDate", DateTimeRecToStr(s.DocDate))
        .AddInt("macNumber", s.MacNumber)
        .AddInt("deviceSerial", s.DeviceSerial)
        .AddInt("flags", s.Flags)
        .AddText("flagsText", Trim(FlagsToText(s.Flags)))
        .AddInt("docType", s.DocType)
        .AddBool("archiveOpened", s.IsArcOpened)
        .AddBool("activated", s.IsActivated)
        .AddBool("reportOpened", s.IsRepOpened)
        .AddBool("documentOpened", s.IsDocOpened)
        .AddBool("dayOpened", s.IsDayOpened)
        .AddBool("failure", s.IsFailure);
    return o;
}

TJsonObject Status2Json(const TCrStatus2& s) {
    TJsonObject o;
    o.AddInt("dayNumber", s.DayNumber)
        .AddMoney("saleTotal", s.SaleTotal)
        .AddMoney("buyTotal", s.BuyTotal)
        .AddMoney("returnSaleTotal", s.RetSaleTotal)
        .AddMoney("returnBuyTotal", s.RetBuyTotal);
    return o;
}

// The object of a command that could not run.
int Failure(const std::string& message, std::ostream& out, std::ostream& err) {
    out << JsonFailure(message) << '\n';
    err << message << '\n';
    return ExitFailure;
}

}  // namespace

std::string JsonFailure(const std::string& message) {
    return TJsonObject().AddBool("ok", false).AddText("error", message).Text();
}

int RunStatusJson(ICrDevice& device, std::ostream& out, std::ostream& err) {
    TFullStatus status;
    // Any exception while reading gives the failure object with no status fields.
    try {
        status = ReadFullStatus(device);
    } catch (const std::exception& e) {
        return Failure(e.what(), out, err);
    }
    // A device that is not activated has no activation record: that is its state, not a failure.
    bool notActivated = status.Step == "ReadActivationTxt" && status.Status1.Valid && !status.Status1.IsActivated;
    bool ok = status.Code == 0 || notActivated;
    TJsonObject o;
    o.AddBool("ok", ok);
    if (status.Status1.Valid) o.AddBool("activated", status.Status1.IsActivated);
    o.AddInt("resultCode", status.Code);
    // The failed step and its description appear only when a step failed, and the activation lines
    // only when every step succeeded.
    if (status.Code != 0) o.AddText("resultDescription", status.Description).AddText("failedStep", status.Step);
    if (!status.Version.empty()) o.AddText("version", status.Version);
    if (!status.Serial.empty()) o.AddText("serial", status.Serial);
    if (status.Status1.Valid) o.AddObject("status1", Status1Json(status.Status1));
    if (status.Status2.Valid) o.AddObject("status2", Status2Json(status.Status2));
    if (status.Code == 0) o.AddList("activation", status.Activation);
    out << o.Text() << '\n';
    if (ok) return ExitOk;
    // The error line is written only when ok is false, so a device that is not activated exits 0
    // with no error text.
    err << status.Step << ": " << status.Code << ", " << status.Description << '\n';
    return ExitFailure;
}

int RunCheckJson(ICrDevice& device, bool activeTest, std::ostream& out, std::ostream& err) {
    TKorHealthReport report;
    std::string connection, connectionError;
    // Exceptions from the health report and from reading the connection parameters are caught
    // alike and both become connectionError, which makes ok false and the exit status a failure
    // even when the report found no errors.
    try {
        ReadHealthReport(device, activeTest, report);
        device.CheckResult(device.GetConnectionParams(device.ConnectionIndex()));
        connection = device.ConnectionText();
    } catch (const std::exception& e) {
        connectionError = e.what();
    }
    TJsonObject o;
    o.AddBool("ok", report.ErrorCount == 0 && connectionError.empty())
        .AddText("summary", report.Summary)
        .AddInt("errorCount", report.ErrorCount)
        .AddList("errors", SplitCrLf(report.Messages));
    // The serial is printed with at least ten digits, zero-padded on the left: 12345 gives
    // "0000012345".
    if (report.Status1.Valid) o.AddText("serial", Format("%.10" PRId64, report.Status1.DeviceSerial));
    if (report.Version.Valid) o.AddText("version", report.Version.Value);
    if (report.Status1.Valid) {
        o.AddBool("activated", report.Status1.IsActivated);
        // Activation date, name, day number and last MAC number are added only for an activated
        // device.
        if (report.Status1.IsActivated) {
            const TCrActivation& a = report.Activation.Activation;
            o.AddBool("archiveOpened", report.Status1.IsArcOpened)
                .AddInt("dayNumber", report.Status2.DayNumber)
                .AddText("activationDate", DateTimeRecToStr(a.DateTime))
                .AddText("deviceDate", DateTimeRecToStr(report.Status1.DocDate))
                .AddText("ecrName", TrimBlanks(a.EcrName))
                .AddInt("lastMacNumber", report.Status1.MacNumber);
        }
    }
    o.AddText("programVersion", MainCaption());
    if (!connection.empty()) o.AddText("connection", connection);
    if (!connectionError.empty()) o.AddText("error", connectionError);
    out << o.Text() << '\n';
    // A connection error is the one written to the error stream; a report with errors but no
    // connection error fails with only its JSON.
    if (!connectionError.empty()) {
        err << connectionError << '\n';
        return ExitFailure;
    }
    return report.ErrorCount == 0 ? ExitOk : ExitFailure;
}

int RunDumpInfoJson(const std::string& fileName, std::ostream& out, std::ostream& err) {
    std::unique_ptr<TCustomDump> dump;
    try {
        dump = DumpManager().LoadDumpFromFile(fileName);
    } catch (const std::exception& e) {
        return Failure(e.what(), out, err);
    }
    TJsonObject o;
    o.AddBool("ok", true).AddText("file", fileName);
    // The concrete type of the loaded dump picks the kind. Full and fragment dumps report only
    // their byte size, while a data dump reports its header and counts; a dump of none of these
    // types still gets ok and file.
    if (auto* full = dynamic_cast<TFullDump*>(dump.get())) {
        o.AddText("kind", "full").AddInt("size", static_cast<int64_t>(full->Data.size()));
    } else if (auto* fragment = dynamic_cast<TFragmentDump*>(dump.get())) {
        o.AddText("kind", "fragment").AddInt("size", static_cast<int64_t>(fragment->Data.size()));
    } else if (auto* kor = dynamic_cast<TKorDump*>(dump.get())) {
        const TKorDumpHeader& h = kor->Data.Header;
        // Header fields are CP1251 bytes, converted to UTF-8 and trimmed of blanks for the JSON.
        auto text = [](const ByteString& field) { return TrimBlanks(Cp1251ToUtf8(field)); };
        o.AddText("kind", "data")
            .AddText("ecrName", text(h.EcrName))
            .AddText("ecrSerial", text(h.EcrSerial))
            .AddText("ecrTaxId", text(h.EcrTaxID))
            .AddText("ecrRegId", text(h.EcrRegID))
            .AddText("activationDay", text(h.ActivationDay))
            .AddText("eklzSerial", text(h.EklzSerial))
            .AddText("eklzVersion", text(h.EklzVersion))
            .AddText("companyName", text(h.CompanyName))
            .AddInt("days", static_cast<int64_t>(kor->Days.Count()))
            .AddInt("documents", static_cast<int64_t>(kor->Documents.Count()))
            .AddInt("texts", static_cast<int64_t>(kor->Texts.Count()));
    }
    out << o.Text() << '\n';
    return ExitOk;
}

std::string LinkTestJson(const TLinkStatistics& s, const std::string& connection, double seconds,
                         const std::string& serial) {
    TJsonObject o;
    // ok depends only on the error count, so retries do not make it false. Connection and serial
    // are left out when empty, and the text is returned without a newline for the caller to write.
    o.AddBool("ok", s.Errors == 0);
    if (!connection.empty()) o.AddText("connection", connection);
    o.AddInt("commands", s.Commands)
        .AddInt("retries", s.Retries)
        .AddInt("errors", s.Errors)
        .AddInt("speed", s.Speed)
        .AddInt("commandTime", s.CommandTime)
        .AddInt("errorPercent", s.ErrorPercent)
        .AddNumber("seconds", seconds);
    if (!serial.empty()) o.AddText("serial", serial);
    return o.Text();
}

}  // namespace cronal::cli
