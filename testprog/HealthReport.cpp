/*
 * Runs the device check and lays out its report. Read calls the device in a fixed order and
 * collects messages. An exception stops the sequence and becomes the last message, and the
 * summary, count and captured statuses are filled in either way. BuildHealthReport then writes the
 * report into a document, and AddConnectionReport appends the connection lines, using the same
 * paragraph settings and fonts.
 */
#include "testprog/HealthReport.h"

#include <cinttypes>
#include <cstdio>
#include <exception>

#include "common/DateUtils.h"
#include "common/Format.h"
#include "common/StrUtils.h"

namespace cronal::tst {

namespace {

const char kNoErrors[] = "Ошибок не обнаружено.";
const char kErrorsFound[] = "Обнаружены ошибки!";
const char kActivationPrefix[] = "Чтение записи активизации из дампа: ";

}  // namespace

// Each rule is tested on its own, so one status can give several lines. For example, not activated
// with the archive closed and both a document and a shift open gives four lines, five if DocType
// is above 3.
void THealthReportReader::CheckFlags(const TCrStatus1& s, std::vector<std::string>& lines) {
    if (s.IsFailure) lines.push_back("Авария ЭКЛЗ");
    if (!s.IsActivated && s.IsRepOpened) lines.push_back("Ошибка: ЭКЛЗ не активизирована, но открыт отчет");
    if (!s.IsActivated && s.IsDocOpened) lines.push_back("Ошибка: ЭКЛЗ не активизирована, но открыт документ");
    if (!s.IsActivated && s.IsDayOpened) lines.push_back("Ошибка: ЭКЛЗ не активизирована, но открыт смена");
    if (!s.IsArcOpened && s.IsDocOpened) lines.push_back("Ошибка: Архив закрыт, но открыт документ");
    if (!s.IsArcOpened && s.IsDayOpened) lines.push_back("Ошибка: Архив закрыт, но открыт смена");
    if (s.IsRepOpened && s.IsDocOpened) lines.push_back("Ошибка: Открыт отчет и одновременно открыт документ");
    if (s.IsDocOpened && s.DocType > 3) lines.push_back("Открыт неверный тип документа");
}

void THealthReportReader::Read(ICrDevice& device, bool activeTest, TKorHealthReport& report) {
    std::vector<std::string> messages;
    TCrStatus1 status1;
    TCrStatus2 status2;
    TCrActivationResult activation;
    try {
        // If CheckResult raises here, every later step is skipped and the outer catch records the
        // error.
        device.CheckResult(device.CancelDocument());

        // Valid is cleared first so that a report reused from an earlier check does not keep a
        // stale version when this read fails.
        report.Version.Valid = false;
        std::string version;
        device.CheckResult(device.ReadVersion(version));
        report.Version.Valid = true;
        report.Version.Value = version;

        // If either status read raises, the report keeps default-constructed statuses.
        device.CheckResult(device.ReadStatus1(status1));
        device.CheckResult(device.ReadStatus2(status2));

        // The activation record is read only for an activated device. Its failure becomes a
        // message and the check goes on.
        if (status1.Valid && status1.IsActivated) {
            try {
                device.GetActivationResult(activation);
            } catch (const std::exception& e) {
                messages.push_back(std::string(kActivationPrefix) + e.what());
            }
        }

        // The live test sells quantity 1 at amount 0 in department 1, then closes the document
        // with the device's own document date.
        if (activeTest && status1.Valid && status1.IsActivated && status1.IsArcOpened) {
            device.CancelOpenDocument();
            TCrOperation sale;
            sale.Department = 1;
            sale.Quantity = 1.0;
            sale.Amount = 0.0;
            device.CheckResult(device.Sale(sale));
            TCrCloseParams close;
            close.DateTime = status1.DocDate;
            close.Operator = 1;
            TCrMac mac;
            device.CheckResult(device.CloseDocument(close, mac));
        }

        // Flags are checked last, so after a raised device error they are skipped and only that
        // error is listed.
        CheckFlags(status1, messages);
    } catch (const std::exception& e) {
        messages.push_back(e.what());
    }

    // The count includes activation read failures. For example, one such failure plus one flag
    // contradiction gives 2 and the error summary.
    report.ErrorCount = static_cast<int32_t>(messages.size());
    report.Summary = messages.empty() ? kNoErrors : kErrorsFound;
    report.Status1 = status1;
    report.Status2 = status2;
    report.Activation = activation;
    report.Messages.clear();
    // CR LF ends each message; BuildHealthReport splits on it again.
    for (const std::string& m : messages) report.Messages += m + "\r\n";
}

void ReadHealthReport(ICrDevice& device, bool activeTest, TKorHealthReport& report) {
    THealthReportReader reader;
    reader.Read(device, activeTest, report);
}

namespace {

// The check report's fonts.
TReportFont HeadingFont() { return fonts::Arial(16, true); }
TReportFont StateHeadingFont() { return fonts::Arial(12, true); }
TReportFont TextFont() { return fonts::Courier(12); }

// Shared by BuildHealthReport and AddConnectionReport so both parts of the document are laid out
// alike.
void SetCheckParagraphs(TReportDocument& doc) {
    doc.SetIndent(0, 10);
    doc.SetTabStops({150});
}

}  // namespace

void BuildHealthReport(const TKorHealthReport& r, TReportDocument& doc) {
    // Only this function clears the document, so AddConnectionReport must come after it.
    doc.Clear();
    SetCheckParagraphs(doc);
    doc.AddLine("", HeadingFont());
    doc.AddLine(r.Summary, HeadingFont());
    for (const std::string& line : SplitCrLf(r.Messages)) doc.AddLine(line, TextFont());
    doc.AddLine("", TextFont());
    // Precision 10 on an integer pads with leading zeros, so serial 12345 prints as 0000012345.
    if (r.Status1.Valid) doc.AddLine(Format("Номер ЭКЛЗ  : %.10" PRId64, r.Status1.DeviceSerial), TextFont());
    if (r.Version.Valid) doc.AddLine("Версия ЭКЛЗ : " + r.Version.Value, TextFont());
    if (r.Status1.Valid) {
        doc.AddLine("", StateHeadingFont());
        doc.AddLine(r.Status1.IsActivated ? "ЭКЛЗ активизирована." : "ЭКЛЗ не активизирована.", StateHeadingFont());
        doc.AddLine("", StateHeadingFont());
        // The activation details show for any activated device, even if the record stayed empty
        // because its read failed in Read.
        if (r.Status1.IsActivated) {
            const TCrActivation& a = r.Activation.Activation;
            doc.AddLine(r.Status1.IsArcOpened ? "Архив ЭКЛЗ открыт." : "Архив ЭКЛЗ закрыт.", TextFont());
            doc.AddLine(Format("Номер последней смены ЭКЛЗ :  %d", r.Status2.DayNumber), TextFont());
            doc.AddLine("Дата начала эксплуатации   :  " + DateTimeRecToStr(a.DateTime), TextFont());
            doc.AddLine("Дата и время ЭКЛЗ          :  " + DateTimeRecToStr(r.Status1.DocDate), TextFont());
            doc.AddLine("Тип ККМ                    :  " + TrimBlanks(a.EcrName), TextFont());
            doc.AddLine(Format("Номер последней подписи    :  %d", r.Status1.MacNumber), TextFont());
        }
    }
}

void AddConnectionReport(ICrDevice& device, const std::string& caption, TReportDocument& doc) {
    // The description is refreshed before anything is written, so a raise leaves the document
    // untouched.
    device.CheckResult(device.GetConnectionParams(device.ConnectionIndex()));
    SetCheckParagraphs(doc);
    doc.AddLine("", TextFont());
    doc.AddLine("Версия тестового ПО        :  " + caption, TextFont());
    doc.AddLine("Параметры связи            :", TextFont());
    doc.AddLine(device.ConnectionText(), TextFont());
    doc.AddLine("", TextFont());
}

}  // namespace cronal::tst
