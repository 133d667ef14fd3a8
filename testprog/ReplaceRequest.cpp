/*
 * Builds the EKLZ replacement request from a check report, the settings and a date, and signs the
 * twelve values it joins. The request is laid out as entries in form order. Four renderings use
 * these entries: the console listing, plain text, CSV and an HTML page. Only the listing honours
 * Listed and Place; the text, CSV and HTML forms write every entry.
 */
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
    // A precision on an integer sets a minimum digit count, so 12345 becomes "0000012345".
    std::snprintf(buf, sizeof buf, "%.10" PRId64, value);
    return buf;
}

std::string ShortDate(const TDateTime& d) {
    char buf[32];
    // Precision pads with zeros: day 5 and month 3 become "05" and "03", and the year takes at
    // least four digits.
    std::snprintf(buf, sizeof buf, "%.2d.%.2d.%.4d", d.Day, d.Month, d.Year);
    return buf;
}

}  // namespace

const char* TReplaceRequest::DumpSavedWords(bool saved) { return saved ? "перенесены" : "не перенесены"; }

TReplaceRequest TReplaceRequest::FromReport(const TKorHealthReport& report, const TAppSettings& settings,
                                            const TDateTime& today) {
    TReplaceRequest r;
    const TCrActivation& a = report.Activation.Activation;
    // When the first status is not valid, the EKLZ number is left empty.
    r.EklzSerial = report.Status1.Valid ? Serial10(report.Status1.DeviceSerial) : std::string();
    r.EcrSerial = Serial10(a.EcrSerial);
    r.EcrName = a.EcrName;
    r.ActivationDate = DatePartToStr(a.DateTime);
    // The failure date and the test date are both the given day.
    r.FailureDate = ShortDate(today);
    r.CompanyName = settings.CompanyName;
    r.TestResult = report.Messages;
    r.TestDate = ShortDate(today);
    r.TestVersion = std::string(AppTitle) + " " + ModuleVersion();
    r.DirectorName = settings.DirectorName;
    // The request starts as saved; SetDumpSaved changes the flag and its words together.
    r.IsDumpSaved = true;
    r.DumpSavedText = DumpSavedWords(true);
    return r;
}

std::string TReplaceRequest::SignedText() const {
    // The values are joined with no separators, in an order that differs from RequestEntries;
    // changing either the values or this order changes the signed text.
    return EklzSerial + EcrSerial + EcrName + ActivationDate + FailureDate + CompanyName + FailureText + TestResult +
           DumpSavedText + TestDate + TestVersion + DirectorName;
}

std::string TReplaceRequest::Signature() const { return StrToHexPacked(TDocSignature::Sign(SignedText())); }

}  // namespace cronal::tst

namespace cronal::tst {

void TReplaceRequest::SetDumpSaved(bool saved) {
    IsDumpSaved = saved;
    DumpSavedText = DumpSavedWords(saved);
}

std::vector<TRequestEntry> RequestEntries(const TReplaceRequest& r, const std::string& signature) {
    // The reason for not copying the data is listed only when IsDumpSaved is false; the signature
    // goes last, under its label.
    std::vector<TRequestEntry> entries = {
        {"Заводской номер ЭКЛЗ:", r.EklzSerial},
        {"Дата активизации ЭКЛЗ:", r.ActivationDate},
        {"Модель ККТ:", r.EcrName},
        {"Заводской номер ККТ:", r.EcrSerial},
        {"Наименование ЦТО:", r.CompanyName},
        {"Дата отказа ЭКЛЗ:", r.FailureDate},
        {"Версия тестирующего ПО:", r.TestVersion},
        {"Внешнее проявление отказа:", r.FailureText, TRequestEntry::Indented},
        {"Результаты проверки ЭКЛЗ и выявленные неисправности:", r.TestResult, TRequestEntry::Indented},
        {"Данные архива из ЭКЛЗ на технический носитель информации", r.DumpSavedText},
        {"Причина невыполнения переноса данных:", r.DumpNotSavedText, TRequestEntry::Indented, !r.IsDumpSaved},
        {"Директор ЦТО:", r.DirectorName},
        {"Дата:", r.TestDate},
        {"Сертификат подлинности:", signature, TRequestEntry::Under},
    };
    return entries;
}

namespace {

std::string CsvField(const std::string& text) {
    // A field with no comma, quote, CR or LF passes through unchanged; any other field is quoted
    // with its quotes doubled, so a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string HtmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

const char kRequestTitle[] = "Заявка на замену ЭКЛЗ";

}  // namespace

std::vector<std::string> RequestLines(const TReplaceRequest& request, const std::string& signature) {
    std::vector<std::string> lines = {kRequestTitle, ""};
    for (const TRequestEntry& e : RequestEntries(request, signature)) {
        // Entries with Listed false are skipped here but not in the text, CSV or HTML exports.
        if (!e.Listed) continue;
        if (e.Place == TRequestEntry::Beside) {
            lines.push_back(e.Label + " " + e.Value);
            continue;
        }
        lines.push_back(e.Label);
        // An Under value goes out as one element even when it holds line breaks; an Indented value
        // is split on CR LF, and each piece is indented by two blanks.
        if (e.Place == TRequestEntry::Under) lines.push_back(e.Value);
        else
            for (const std::string& line : SplitCrLf(e.Value)) lines.push_back("  " + line);
    }
    return lines;
}

std::string RequestText(const std::vector<TRequestEntry>& entries) {
    std::string out;
    for (const TRequestEntry& e : entries) {
        // Splits on CR LF or on a lone LF. An empty value or a single line stays beside the label
        // (an empty value leaves the label followed by a blank); more lines go under it.
        std::vector<std::string> lines = SplitLines(e.Value, TLineBreak::CrLfOrLf);
        if (lines.size() <= 1) {
            out += e.Label + " " + (lines.empty() ? std::string() : lines[0]) + "\n";
            continue;
        }
        out += e.Label + "\n";
        for (const std::string& line : lines) out += "  " + line + "\n";
    }
    return out;
}

std::string RequestCsv(const std::vector<TRequestEntry>& entries) {
    std::string out = "Поле,Значение\r\n";
    for (const TRequestEntry& e : entries) out += CsvField(e.Label) + "," + CsvField(e.Value) + "\r\n";
    return out;
}

std::string RequestHtml(const std::vector<TRequestEntry>& entries) {
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + std::string(kRequestTitle) +
        "</title>\n</head>\n<body>\n<h1>" + kRequestTitle + "</h1>\n<table border=\"1\">\n";
    out += "<tr><th>Поле</th><th>Значение</th></tr>\n";
    for (const TRequestEntry& e : entries) {
        std::string value;
        const std::string& v = e.Value;
        for (size_t i = 0; i < v.size(); ++i) {
            // A CR followed by LF is dropped, so the pair becomes one <br>; a lone LF also becomes
            // <br>, and every other character is escaped on its own.
            if (v[i] == '\r' && i + 1 < v.size() && v[i + 1] == '\n') continue;
            value += v[i] == '\n' ? std::string("<br>") : HtmlEscape(std::string(1, v[i]));
        }
        out += "<tr><td>" + HtmlEscape(e.Label) + "</td><td>" + value + "</td></tr>\n";
    }
    out += "</table>\n</body>\n</html>\n";
    return out;
}

}  // namespace cronal::tst
