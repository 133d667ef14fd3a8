/*
 * Builds the status page's text from a device. Status1Lines and Status2Lines turn the two status
 * records into labelled lines. ReadFullStatus runs the device reads in a fixed order and appends
 * each step's lines to one TFullStatus. The chain stops at the first nonzero result and records
 * that code, the step's name and the device's description, so Lines holds only what was read
 * before the failure. The activation summary is split on CRLF into its own list and then also
 * copied into Lines.
 */
#include "testprog/StatusReport.h"

#include <cinttypes>
#include <cstdio>

#include "common/DateUtils.h"
#include "common/Format.h"
#include "common/StrUtils.h"

namespace cronal::tst {

namespace {

// Splits text at each CRLF and appends every piece: "a\r\nb" gives "a" and "b", a trailing CRLF
// gives an empty last line, and an empty text still gives one empty line.
void AppendText(std::vector<std::string>& lines, const std::string& text) {
    size_t start = 0;
    for (;;) {
        size_t pos = text.find("\r\n", start);
        lines.push_back(text.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos) break;
        start = pos + 2;
    }
}

}  // namespace

// With flagsTextOnly the flags line leaves out the hex byte; otherwise flags 0x05 read "0x05, "
// followed by the flags text.
std::vector<std::string> Status1Lines(const TCrStatus1& s, bool flagsTextOnly) {
    return {Format("Итог документа : %.2f", s.DocTotal),
            "Дата документа : " + DateTimeRecToStr(s.DocDate),
            Format("Номер КПК      : %d", s.MacNumber),
            Format("Номер ЭКЛЗ     : %" PRId64, s.DeviceSerial),
            flagsTextOnly ? "Флаги ЭКЛЗ     : " + FlagsToText(s.Flags)
                          : Format("Флаги ЭКЛЗ     : 0x%.2X, ", s.Flags) + FlagsToText(s.Flags)};
}

std::vector<std::string> Status2Lines(const TCrStatus2& s) {
    return {Format("Номер смены            : %d", s.DayNumber),
            Format("Итог продаж            : %.2f", s.SaleTotal),
            Format("Итог покупок           : %.2f", s.BuyTotal),
            Format("Итог возвратов продаж  : %.2f", s.RetSaleTotal),
            Format("Итог возвратов покупок : %.2f", s.RetBuyTotal)};
}

TFullStatus ReadFullStatus(ICrDevice& device) {
    TFullStatus r;
    // Returns true and records the failure when code is nonzero; the description is read at once,
    // before a later call can replace the device's result.
    auto failed = [&](int32_t code, const char* step) {
        if (code == 0) return false;
        r.Code = code;
        r.Step = step;
        r.Description = device.ResultDescription();
        return true;
    };
    // An immediately invoked lambda, so a failed step can return out of the whole chain while the
    // ClearResult check after it still runs.
    [&] {
        std::string version;
        if (failed(device.ReadVersion(version), "ReadVersion")) return;
        r.Version = version;
        r.Lines.push_back("Версия ЭКЛЗ: " + version);

        std::string serial;
        if (failed(device.ReadSerialTxt(serial), "ReadSerialTxt")) return;
        r.Serial = serial;
        r.Lines.push_back("Серийный номер: " + serial);

        if (failed(device.ReadStatus1(r.Status1), "ReadStatus1")) return;
        r.Lines.push_back("");
        r.Lines.push_back("Состояние по коду 1:");
        for (auto& line : Status1Lines(r.Status1, true)) r.Lines.push_back(line);

        if (failed(device.ReadStatus2(r.Status2), "ReadStatus2")) return;
        r.Lines.push_back("");
        r.Lines.push_back("Состояние по коду 2:");
        for (auto& line : Status2Lines(r.Status2)) r.Lines.push_back(line);

        std::string text1, text2;
        if (failed(device.ReadActivationTxt(text1), "ReadActivationTxt")) return;
        if (failed(device.ReadLinesTxt(text2), "ReadLinesTxt")) return;
        r.Lines.push_back("");
        r.Lines.push_back("Итог активизации:");
        // The two texts are trimmed and joined with CRLF, so AppendText yields the activation
        // lines followed by the lines text as one list.
        AppendText(r.Activation, Trim(text1) + "\r\n" + Trim(text2));
        r.Lines.insert(r.Lines.end(), r.Activation.begin(), r.Activation.end());
    }();
    // After a complete chain the result panel should not show the end-of-lines code of the last
    // line read; after a failed step it shows that failure.
    if (r.Code == 0) device.ClearResult();
    return r;
}

}  // namespace cronal::tst
