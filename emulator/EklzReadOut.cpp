/*
 * Turns archive records into the lines of a TReadOut, each line either a CP866 text row or a
 * binary fragment whose first byte is its code. Each Append helper writes one kind of record in
 * both forms, and every document, day closing and activation ends with its KPK line. The public
 * functions only chain these helpers over records that the archive lends by const reference. Next
 * is left at zero, so reading starts at the first line.
 */
#include "emulator/EklzReadOut.h"

#include <cstdio>

namespace cronal::emu::ReadOut {

namespace {

constexpr size_t kWidth = 40;

ByteString Bytes(std::initializer_list<uint8_t> list) {
    ByteString out;
    for (uint8_t b : list) out.push_back(static_cast<char>(b));
    return out;
}

// The format must hold exactly one %llu conversion, and output longer than 47 bytes is cut off.
std::string Num(const char* format, unsigned long long value) {
    char buf[48];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

// Strips trailing spaces and control bytes (anything at or below 0x20), so padded fixed-length
// text prints without its padding; all-blank text gives an empty line.
ByteString Trimmed(const ByteString& text) {
    size_t e = text.size();
    while (e > 0 && static_cast<uint8_t>(text[e - 1]) <= ' ') --e;
    return text.substr(0, e);
}

std::string DateOnly(const TEmuDateTime& d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u.%02u.%02u", d.Day, d.Month, d.Year);
    return buf;
}

const char* kTotalNames[4] = {"ПРОДАЖИ", "ПОКУПКИ", "ВОЗВРАТЫ ПРОДАЖ", "ВОЗВРАТЫ ПОКУПОК"};

// Text is four rows, one for each total. Binary is one fragment of 1 + 4 × 6 = 25 bytes, coded 9
// for a day or 10 for a report range.
void AppendTotals(TReadOut& out, uint8_t code, const uint64_t totals[4], bool text) {
    if (text) {
        for (int i = 0; i < 4; ++i) out.Lines.push_back(Row(kTotalNames[i], MoneyText(totals[i])));
        return;
    }
    ByteString f(1, static_cast<char>(code));
    for (int i = 0; i < 4; ++i) f += ToBCD(totals[i], 6);
    out.Lines.push_back(f);
}

// Binary fragment 11 is 8 bytes: the code, the number as eight BCD digits and the value as six.
void AppendKpk(TReadOut& out, uint32_t number, uint32_t value, bool text) {
    if (text)
        out.Lines.push_back(KpkText(number, value));
    else
        out.Lines.push_back(Bytes({11}) + ToBCD(number, 4) + ToBCD(value, 3));
}

// The binary header is 9 bytes: code 14, the day number big-endian in 2 bytes, a 5-byte BCD date
// and the operator. The day's totals (fragment 9) and its KPK follow.
void AppendDayClosing(TReadOut& out, const TDayRecord& day, bool text) {
    if (text) {
        out.Lines.push_back(Row("ЗАКРЫТИЕ СМЕНЫ", Num("%04llu", day.DayNumber)));
        out.Lines.push_back(Row(day.Date.Text(), Num("ОПЕРАТОР %02llu", day.Operator)));
    } else {
        out.Lines.push_back(Bytes({14}) + ToBE(day.DayNumber, 2) + day.Date.ToBCD() +
                            Bytes({day.Operator}));
    }
    AppendTotals(out, 9, day.Totals, text);
    AppendKpk(out, day.MacNumber, day.MacValue, text);
}

// Order for both forms: header, department lines, discount and markup only when nonzero, free
// texts, total, KPK. A text address the archive cannot resolve is skipped. Text mode trims the
// stored text; binary mode passes it raw.
void AppendDocument(TReadOut& out, const TArchive& archive, const TStoredDocument& doc, bool text) {
    if (text) {
        out.Lines.push_back(Row(DocTypeName(doc.Type), Num("ОПЕРАТОР %02llu", doc.Operator)));
        out.Lines.push_back(Row(doc.Date.Text(), Num("СМЕНА %04llu", doc.DayNumber)));
        for (const auto& line : doc.Lines)
            out.Lines.push_back(Row(Num("ОТДЕЛ %02llu", line.Department) + " X " + QuantityText(line.Quantity),
                                    MoneyText(line.Amount)));
        if (doc.Discount) out.Lines.push_back(Row("СКИДКА", MoneyText(doc.Discount)));
        if (doc.Markup) out.Lines.push_back(Row("НАДБАВКА", MoneyText(doc.Markup)));
        for (uint32_t address : doc.TextAddresses)
            if (auto t = archive.TextAt(address)) out.Lines.push_back(Trimmed(t->Text));
        out.Lines.push_back(Row("ИТОГ", MoneyText(doc.Total)));
    } else {
        out.Lines.push_back(Bytes({1, doc.Type}) + doc.Date.ToBCD() + Bytes({doc.Operator}));
        for (const auto& line : doc.Lines)
            out.Lines.push_back(Bytes({2, line.Department}) + ToBCD(line.Quantity, 4) + ToBCD(line.Amount, 5));
        if (doc.Discount) out.Lines.push_back(Bytes({4}) + ToBCD(doc.Discount, 5));
        if (doc.Markup) out.Lines.push_back(Bytes({5}) + ToBCD(doc.Markup, 5));
        for (uint32_t address : doc.TextAddresses)
            if (auto t = archive.TextAt(address))
                out.Lines.push_back(Bytes({3, t->Binding, t->Department}) + t->Text);
        out.Lines.push_back(Bytes({6}) + ToBCD(doc.Total, 5));
    }
    AppendKpk(out, doc.MacNumber, doc.MacValue, text);
}

// Gives the first record with this number, or nullptr when the archive holds none.
const TDayRecord* FindDay(const TArchive& archive, uint16_t number) {
    for (const auto& d : archive.Days())
        if (d.DayNumber == number) return &d;
    return nullptr;
}

// Packs year, month and day into one number, e.g. 24.03.05 becomes 240305. Hour and minute are
// ignored, so any time on the last day counts as inside. A from later than to matches nothing.
bool DateInRange(const TEmuDateTime& d, const TEmuDateTime& from, const TEmuDateTime& to) {
    auto key = [](const TEmuDateTime& x) { return x.Year * 10000 + x.Month * 100 + x.Day; };
    return key(d) >= key(from) && key(d) <= key(to);
}

}  // namespace

const char* DocTypeName(uint8_t type) {
    static const char* names[4] = {"ПРОДАЖА", "ПОКУПКА", "ВОЗВРАТ ПРОДАЖИ", "ВОЗВРАТ ПОКУПКИ"};
    return type < 4 ? names[type] : "ДОКУМЕНТ";
}

// Widths are counted after conversion, one byte per character. When both parts fit with at least
// one space between them, the gap pads the row to exactly kWidth: left 5 and right 8 give a gap of
// 27. Otherwise one space is used and the row runs past kWidth. An empty right part gives the left
// part unpadded.
ByteString Row(const std::string& left, const std::string& right) {
    ByteString l = Utf8ToCp866(left), r = Utf8ToCp866(right);
    size_t gap = l.size() + r.size() + 1 < kWidth ? kWidth - l.size() - r.size() : 1;
    if (r.empty()) return l;
    return l + ByteString(gap, ' ') + r;
}

ByteString KpkText(uint32_t number, uint32_t value) {
    return Row(Num("КПК %08llu", number), Num("#%06llu", value));
}

TReadOut Document(const TArchive& archive, const TStoredDocument& doc, bool text) {
    TReadOut out;
    AppendDocument(out, archive, doc, text);
    return out;
}

TReadOut ControlTape(const TArchive& archive, uint16_t day, bool text) {
    TReadOut out;
    for (const auto& doc : archive.Documents())
        if (doc.DayNumber == day) AppendDocument(out, archive, doc, text);
    if (const TDayRecord* closing = FindDay(archive, day)) AppendDayClosing(out, *closing, text);
    // The title is added only in text mode and only when something was found, so an empty day
    // stays an empty read-out.
    if (text && !out.Empty()) out.Lines.insert(out.Lines.begin(), Row("КОНТРОЛЬНАЯ ЛЕНТА", Num("СМЕНА %04llu", day)));
    return out;
}

TReadOut DayResult(const TDayRecord& day, bool text) {
    TReadOut out;
    AppendDayClosing(out, day, text);
    return out;
}

TReadOut Report(const TArchive& archive, const TReportRequest& rq, bool text) {
    std::vector<const TDayRecord*> days;
    for (const auto& d : archive.Days()) {
        // Days are taken in archive order, and both ends of either range are included.
        bool in = rq.ByDays ? (d.DayNumber >= rq.Day1 && d.DayNumber <= rq.Day2) : DateInRange(d.Date, rq.Date1, rq.Date2);
        if (in) days.push_back(&d);
    }
    TReadOut out;
    if (days.empty()) return out;

    // Totals of one day: the day record's, or for one department the sums of its lines by document type.
    auto dayTotals = [&](const TDayRecord& d, uint64_t totals[4]) {
        for (int i = 0; i < 4; ++i) totals[i] = rq.OneDepartment ? 0 : d.Totals[i];
        if (!rq.OneDepartment) return;
        for (const auto& doc : archive.Documents()) {
            // The type indexes the four totals, so types above 3 are left out.
            if (doc.DayNumber != d.DayNumber || doc.Type > 3) continue;
            for (const auto& line : doc.Lines)
                if (line.Department == rq.Department) totals[doc.Type] += line.Amount;
        }
    };

    // Binary output has no title rows; it marks a department report with fragment 12 only.
    if (text) {
        out.Lines.push_back(Utf8ToCp866(rq.Short() ? "КРАТКИЙ ОТЧЕТ" : "ПОЛНЫЙ ОТЧЕТ"));
        if (rq.ByDays)
            out.Lines.push_back(Row("СМЕНЫ", Num("%04llu", rq.Day1) + Num("-%04llu", rq.Day2)));
        else
            out.Lines.push_back(Row("ДАТЫ", DateOnly(rq.Date1) + "-" + DateOnly(rq.Date2)));
        if (rq.OneDepartment) out.Lines.push_back(Row("ОТДЕЛ", Num("%02llu", rq.Department)));
    } else if (rq.OneDepartment) {
        out.Lines.push_back(Bytes({12, rq.Department}));
    }

    uint64_t sum[4] = {0, 0, 0, 0};
    auto dayHeader = [&](const TDayRecord& d) {
        if (text)
            out.Lines.push_back(Row(Num("СМЕНА %04llu", d.DayNumber), d.Date.Text()));
        else
            out.Lines.push_back(Bytes({14}) + ToBE(d.DayNumber, 2) + d.Date.ToBCD() + Bytes({d.Operator}));
    };
    for (const TDayRecord* d : days) {
        uint64_t totals[4];
        dayTotals(*d, totals);
        for (int i = 0; i < 4; ++i) sum[i] += totals[i];
        if (rq.Short()) continue;
        dayHeader(*d);
        AppendTotals(out, 9, totals, text);
    }
    // A short report shows only the first and last chosen days; with one day, the same header
    // appears twice.
    if (rq.Short()) {
        dayHeader(*days.front());
        dayHeader(*days.back());
    }
    if (text) out.Lines.push_back(Utf8ToCp866("ИТОГИ"));
    AppendTotals(out, 10, sum, text);
    return out;
}

TReadOut Activation(const TActivationRecord& a, uint64_t eklzSerial, bool text) {
    TReadOut out;
    if (text) {
        out.Lines.push_back(Utf8ToCp866("ИТОГ АКТИВИЗАЦИИ"));
        out.Lines.push_back(Trimmed(a.Name));
        out.Lines.push_back(Row("ККМ", Cp866ToUtf8(a.EcrSerial)));
        out.Lines.push_back(Row("ИНН", Num("%012llu", a.TaxID)));
        out.Lines.push_back(Row("РЕГ.НОМЕР", Num("%012llu", a.RegID)));
        out.Lines.push_back(Row("ЭКЛЗ", Num("%010llu", eklzSerial)));
        out.Lines.push_back(Row(a.Date.Text(), Num("СМЕНА %04llu", a.DayNumber)));
    } else {
        out.Lines.push_back(Bytes({13}) + a.Name);
        // The EKLZ serial keeps only its lowest ten digits in the 5 BCD bytes.
        out.Lines.push_back(Bytes({7}) + a.EcrSerial + ToBCD(eklzSerial, 5) + ToBCD(a.TaxID, 6));
        out.Lines.push_back(Bytes({8}) + a.Date.ToBCD() + ToBCD(a.RegID, 6) + ToBE(a.DayNumber, 2));
    }
    AppendKpk(out, a.MacNumber, a.MacValue, text);
    return out;
}

}  // namespace cronal::emu::ReadOut
