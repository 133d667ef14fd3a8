#include "testprog/StatusReport.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "common/DateUtils.h"
#include "common/StrUtils.h"

namespace cronal::tst {

namespace {

std::string Printf(const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

// Blanks and control characters off both ends.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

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

std::vector<std::string> Status1Lines(const TCrStatus1& s, bool flagsTextOnly) {
    return {Printf("Итог документа : %.2f", s.DocTotal),
            "Дата документа : " + DateTimeRecToStr(s.DocDate),
            Printf("Номер КПК      : %d", s.MacNumber),
            Printf("Номер ЭКЛЗ     : %" PRId64, s.DeviceSerial),
            flagsTextOnly ? "Флаги ЭКЛЗ     : " + FlagsToText(s.Flags)
                          : Printf("Флаги ЭКЛЗ     : 0x%.2X, ", s.Flags) + FlagsToText(s.Flags)};
}

std::vector<std::string> Status2Lines(const TCrStatus2& s) {
    return {Printf("Номер смены            : %d", s.DayNumber),
            Printf("Итог продаж            : %.2f", s.SaleTotal),
            Printf("Итог покупок           : %.2f", s.BuyTotal),
            Printf("Итог возвратов продаж  : %.2f", s.RetSaleTotal),
            Printf("Итог возвратов покупок : %.2f", s.RetBuyTotal)};
}

TFullStatus ReadFullStatus(ICrDevice& device) {
    TFullStatus r;
    auto failed = [&](int32_t code, const char* step) {
        if (code == 0) return false;
        r.Code = code;
        r.Step = step;
        r.Description = device.ResultDescription();
        return true;
    };
    [&] {
        std::string version;
        if (failed(device.ReadVersion(version), "ReadVersion")) return;
        r.Lines.push_back("Версия ЭКЛЗ: " + version);

        std::string serial;
        if (failed(device.ReadSerialTxt(serial), "ReadSerialTxt")) return;
        r.Lines.push_back("Серийный номер: " + serial);

        if (failed(device.ReadStatus1(r.Status1), "ReadStatus1")) return;
        r.Lines.push_back("");
        r.Lines.push_back("Состояние по коду 1:");
        for (auto& line : Status1Lines(r.Status1, true)) r.Lines.push_back(line);

        TCrStatus2 status2;
        if (failed(device.ReadStatus2(status2), "ReadStatus2")) return;
        r.Lines.push_back("");
        r.Lines.push_back("Состояние по коду 2:");
        for (auto& line : Status2Lines(status2)) r.Lines.push_back(line);

        std::string text1, text2;
        if (failed(device.ReadActivationTxt(text1), "ReadActivationTxt")) return;
        if (failed(device.ReadLinesTxt(text2), "ReadLinesTxt")) return;
        r.Lines.push_back("");
        r.Lines.push_back("Итог активизации:");
        AppendText(r.Lines, Trim(text1) + "\r\n" + Trim(text2));
    }();
    // The result panel should not show the end-of-lines code of the last line read.
    device.ClearResult();
    return r;
}

}  // namespace cronal::tst
