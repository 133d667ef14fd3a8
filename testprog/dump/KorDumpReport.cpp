// The listings of a data dump.
#include "testprog/dump/KorDumpReport.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/CodePage.h"
#include "common/Errors.h"
#include "common/StrUtils.h"
#include "testprog/DocSignature.h"
#include "testprog/dump/DumpFormat.h"

namespace cronal::tst {

namespace {

// Writes the lines of a listing block into a buffer on the stack and hands them to the listing in
// large pieces: a full archive gives millions of lines, and appending each piece on its own costs
// more than writing it.
class TBlockWriter {
public:
    explicit TBlockWriter(std::string& out) : out_(out) {}
    // The destructor flushes, so a block's text reaches the listing when its writer leaves scope.
    // Lines added straight to text_ while a writer is alive would land before the writer's
    // buffered text.
    ~TBlockWriter() { Flush(); }
    TBlockWriter(const TBlockWriter&) = delete;
    TBlockWriter& operator=(const TBlockWriter&) = delete;

    // Text that does not fit first flushes the buffer; text larger than the whole buffer then goes
    // straight to the listing, so the order is kept.
    TBlockWriter& operator<<(std::string_view text) {
        if (text.size() > Left()) {
            Flush();
            if (text.size() > sizeof buf_) {
                out_.append(text);
                return *this;
            }
        }
        std::memcpy(p_, text.data(), text.size());
        p_ += text.size();
        return *this;
    }
    void Int(int64_t value, int digits) {
        // PutInt and PutFixed write into the buffer directly, so room for the longest number text
        // is made first.
        Room(kMaxNumberText);
        p_ = PutInt(p_, value, digits);
    }
    void Fixed(int64_t units, int decimals, int width = 0) {
        Room(kMaxNumberText);
        p_ = PutFixed(p_, units, decimals, width);
    }
    void Money(int64_t kopecks, int width = 0) { Fixed(kopecks, 2, width); }
    void Date(const TCrDateTime& dt) {  // DD.MM.YYYY
        Int(dt.Day, 2);
        *this << ".";
        Int(dt.Month, 2);
        *this << ".";
        // The year byte is an offset from 2000; 24 prints as 2024.
        Int(2000 + dt.Year, 4);
    }
    void Time(const TCrDateTime& dt) {  // hh:mm
        Int(dt.Hour, 2);
        *this << ":";
        Int(dt.Minute, 2);
    }
    // "<prefix>NNNNNN  # NNNNNN": a KPK number and value, as a line.
    void Mac(std::string_view prefix, uint32_t number, uint32_t value) {
        *this << prefix;
        Int(number, 6);
        *this << "  # ";
        Int(value, 6);
        *this << "\r\n";
    }
    void MoneyLine(std::string_view prefix, int64_t kopecks, int width = 0) {
        *this << prefix;
        Money(kopecks, width);
        *this << "\r\n";
    }
    // Single-byte (CP1251) text from the dump as UTF-8 within its line: a line break in it would split
    // the line when the listing is read back, and its signature would not check, so CR and LF are
    // shown as '#$0D' and '#$0A', as control characters are shown elsewhere in the program.
    void Cp1251(std::string_view text) {
        for (;;) {
            const size_t lineBreak = text.find_first_of("\r\n");
            std::string_view piece = text.substr(0, lineBreak);
            // One CP1251 byte takes at most three bytes of UTF-8. A piece that might outgrow the
            // buffer is therefore converted straight into the listing after a flush; otherwise
            // room for three bytes per byte is made.
            if (3 * piece.size() > sizeof buf_) {
                Flush();
                AppendCp1251AsUtf8(out_, piece);
            } else {
                Room(3 * piece.size());
                p_ = PutCp1251AsUtf8(p_, piece);
            }
            if (lineBreak == std::string_view::npos) return;
            *this << (text[lineBreak] == '\r' ? "'#$0D'" : "'#$0A'");
            text.remove_prefix(lineBreak + 1);
        }
    }
    void DocTypeName(int code) {
        static constexpr std::string_view kNames[] = {"Продажа", "Покупка", "Возврат продажи", "Возврат покупки"};
        // Codes 0 to 3 are named here; any other code takes its name from cronal::DocTypeName.
        if (code >= 0 && code < 4) *this << kNames[code];
        else *this << cronal::DocTypeName(code);
    }
    void Flush() {
        out_.append(buf_, static_cast<size_t>(p_ - buf_));
        p_ = buf_;
    }

private:
    size_t Left() const { return static_cast<size_t>(buf_ + sizeof buf_ - p_); }
    void Room(size_t n) {
        if (Left() < n) Flush();
    }

    std::string& out_;
    char buf_[4096];
    char* p_ = buf_;
};

// A listing of a full archive fills over a hundred megabytes never touched before: taking them in
// large pages spares the system tens of thousands of page faults. Only a hint; without it (or
// where the system does not take it) the listing is the same.
void AdviseLargePages(std::string& text) {
    // Large pages of 2 MiB; a capacity below 16 MiB gets no advice. Start rounds up and end rounds
    // down, so only whole large pages inside the buffer are advised. Example: 20 MiB starting 1
    // MiB past a 2 MiB boundary gives 18 MiB, nine pages.
    constexpr uintptr_t kLarge = uintptr_t(2) << 20;
    if (text.capacity() < 8 * kLarge) return;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(text.data()) + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(text.data()) + text.capacity()) & ~(kLarge - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace

TKorDumpReport::TKorDumpReport(const TKorDump& dump) : dump_(dump) {
    // Indexes are built once: document indices by day number in dump order, and for each KPK
    // number the first text carrying it (try_emplace keeps the first).
    for (size_t i = 0; i < dump_.Documents.Count(); ++i)
        docsByDay_[dump_.Documents.Items(i).DayNumber].push_back(i);
    for (size_t i = 0; i < dump_.Texts.Count(); ++i) firstTextByMac_.try_emplace(dump_.Texts.Items(i).MacNumber, i);
}

// Narrows the asked range to numbers that can hold data. This applies to the control tape and day
// closings only with a range, and to documents always. Example: days 1 to 5 held, 3..100 becomes
// 3..5, -2..4 becomes 0..4, and 7..9 marks the range empty.
void TKorDumpReport::ClipRange(TDumpReportParams& params) {
    emptyRange_ = false;
    // The last number the dump holds for this listing; none: nothing to list.
    std::optional<int64_t> held;
    auto hold = [&](int64_t n) { held = held ? std::max(*held, n) : n; };
    if (params.ReportKind == rkControlTape && params.UseRange) {
        for (const TKorDayResult& day : dump_.Days) hold(day.DayNumber);
        for (const auto& [day, docs] : docsByDay_) hold(day);
    } else if (params.ReportKind == rkDayClosings && params.UseRange) {
        // With no days, emptyRange_ stays false and DayClosings prints its own line for that case.
        if (dump_.Days.Count() == 0) return;  // "no closed days", whatever the range
        for (const TKorDayResult& day : dump_.Days) hold(day.DayNumber);
    } else if (params.ReportKind == rkDocuments) {
        for (const TKorDocument& doc : dump_.Documents) hold(doc.MacNumber);
    } else {
        return;
    }
    // No day or KPK number is negative, and none lies past the last one held.
    int64_t first = std::max<int64_t>(params.First, 0);
    // When nothing is held, last is -1, so every first of 0 or more exceeds it and the range is
    // empty.
    int64_t last = held ? std::min<int64_t>(params.Last, *held) : -1;
    if (first > last) {
        emptyRange_ = true;  // the numbers asked for stay in the title
        return;
    }
    params.First = static_cast<int32_t>(first);
    params.Last = static_cast<int32_t>(last);
}

std::string TKorDumpReport::CreateReport(const TDumpReportParams& asked) {
    // A copy, so the caller's parameters stay as asked. Clipping must come before EstimatedSize,
    // which reads emptyRange_ and the clipped range.
    TDumpReportParams params = asked;
    ClipRange(params);
    text_.clear();
    // Room for the whole listing at once: grown piece by piece, a listing of a full archive (over a
    // hundred megabytes) would be copied many times, into memory never touched before. What is reserved
    // and not written is never touched either.
    try {
        // Capped at 2 GiB. A reserve that throws is ignored, and the listing then grows as it is
        // written.
        text_.reserve(static_cast<size_t>(std::min<uint64_t>(EstimatedSize(params), uint64_t(1) << 31)));
        AdviseLargePages(text_);
    } catch (const std::exception&) {
    }
    switch (params.ReportKind) {
    case rkControlTape: ControlTape(params); break;
    case rkDayClosings: DayClosings(params); break;
    case rkTotals: Totals(params); break;
    case rkDocuments: Documents(params); break;
    default: throw Exception("Неверный тип отчета");
    }
    std::string text = std::move(text_);
    // A moved-from string is only valid in an unspecified state, so text_ is cleared before any
    // reuse.
    text_.clear();
    // The totals listing has no signature, and its trailing CR LF is cut off.
    if (params.ReportKind == rkTotals && text.size() >= 2) text.resize(text.size() - 2);
    return text;
}

uint64_t TKorDumpReport::EstimatedSize(const TDumpReportParams& params) const {
    // Generous sizes of the pieces in bytes of UTF-8 text, CR LF included.
    uint64_t size = 4096 + 256 * static_cast<uint64_t>(dump_.Days.Count());
    if (params.ReportKind == rkControlTape || params.ReportKind == rkDocuments) {
        uint64_t items = 0, texts = 0;
        for (const TKorDocument& d : dump_.Documents) {
            items += d.Items.Count();
            texts += d.Texts.Count();
        }
        size += 256 * static_cast<uint64_t>(dump_.Documents.Count()) + 112 * items + 192 * texts;
    }
    // Each number in the range may take a heading and a "Нет данных" line, about 48 bytes: a range
    // 1..1000 adds 48000.
    if (!emptyRange_ && (params.UseRange || params.ReportKind == rkDocuments || params.ReportKind == rkDayClosings))
        size += 48 * static_cast<uint64_t>(std::max<int64_t>(int64_t(params.Last) - params.First + 1, 0));
    return size;
}

void TKorDumpReport::NothingHeld() {
    Add("Нет данных");
    Add("");
}

// Follows the same rule as TBlockWriter::Cp1251: CR and LF are shown as text, so the listing keeps
// its line structure.
void TKorDumpReport::AddWithLineBreaksShown(std::string_view line) {
    for (char c : line) {
        if (c == '\r')
            text_.append("'#$0D'");
        else if (c == '\n')
            text_.append("'#$0A'");
        else
            text_.push_back(c);
    }
}

void TKorDumpReport::AddSignature() {
    // Signs everything written so far, so it must be the last thing added. Every block's writer
    // has flushed by then, since each one leaves scope at the end of its block.
    ByteString signature = TDocSignature::Sign(text_);
    Add(kSignaturePrefix + StrToHexPacked(signature));
}

void TKorDumpReport::Header() {
    const TKorDumpHeader& h = dump_.Data.Header;
    Add("НАИМЕНОВАНИЕ ЦТО: " + Cp1251ToUtf8(h.CompanyName));
    Add("ВЕРСИЯ ЭКЛЗ: " + Cp1251ToUtf8(h.EklzVersion));
    Add(Format("СМЕНА АКТИВИЗАЦИИ: %d", dump_.Activation.Activation.DayNumber));
    Add("ТИП ККМ: " + Cp1251ToUtf8(h.EcrName));
    Add("СЕРИЙНЫЙ НОМЕР: " + Cp1251ToUtf8(h.EcrSerial));
    Add("ИНН: " + Cp1251ToUtf8(h.EcrTaxID));
    Add("РЕГ. НОМЕР: " + Cp1251ToUtf8(h.EcrRegID));
    Add("НОМЕР ЭКЛЗ: " + Cp1251ToUtf8(h.EklzSerial));
    Add("");
}

void TKorDumpReport::DocumentBlock(const TKorDocument& doc) {
    TBlockWriter out(text_);
    // The free texts of a document carry its KPK number plus one; texts of number 0 directly before the
    // first of them, and between them, belong to the run as well.
    const uint32_t key = doc.MacNumber + 1;
    auto found = key != 0 ? firstTextByMac_.find(key) : firstTextByMac_.end();
    if (found != firstTextByMac_.end()) {
        const TKorTextItems& texts = dump_.Texts;
        size_t first = found->second;
        size_t start = first;
        while (start > 0 && texts.Items(start - 1).MacNumber == 0) --start;
        size_t last = first;
        for (size_t j = first; j < texts.Count(); ++j) {
            uint32_t mac = texts.Items(j).MacNumber;
            if (mac == key) last = j;
            else if (mac != 0) break;
        }
        for (size_t j = start; j <= last; ++j) {
            const TKorTextRec& t = texts.Items(j);
            out << "Произвольный текст  Код привязки: ";
            out.Int(t.Binding, 2);
            out << "  Отдел: ";
            out.Int(t.Department, 3);
            out << "\r\n";
            out.Cp1251(t.Text.View());
            out << "\r\n";
        }
    }
    out << "Оператор: ";
    out.Int(doc.Operator, 3);
    out << "\r\n";
    // Department lines come first, then discount and markup lines, each in record order, however
    // the two kinds alternated in the document.
    for (const TKorDocItem& item : doc.Items)
        if (item.Kind() == 1) {
            out << "Отдел: ";
            out.Int(item.Department(), 3);
            out << "  Кол-во:        ";
            // The quantity is in thousandths, so three decimals.
            out.Fixed(item.Quantity(), 3);
            out << "  Сумма:         ";
            out.Money(item.Amount());
            out << "\r\n";
        }
    for (const TKorDocItem& item : doc.Items)
        if (item.Kind() == 2) {
            out.MoneyLine("Скидка:   ", item.Discount());
            out.MoneyLine("Наценка:   ", item.Markup());
        }
    out << "Документ: '";
    out.DocTypeName(doc.DocType);
    out << "'           ";
    out.Date(doc.DateTime);
    out << ", ";
    out.Time(doc.DateTime);
    out << "\r\n";
    out.MoneyLine("Итог документа:    ", doc.Total);
    out.Mac("КПК: ", doc.MacNumber, doc.MacValue);
    out << "\r\n";
}

void TKorDumpReport::DayClosingBlock(const TKorDayResult& day) {
    TBlockWriter out(text_);
    out << "Закрытие смены: ";
    out.Int(day.DayNumber, 1);
    out << "\r\n";
    out.MoneyLine("Итог продаж:                       ", static_cast<int64_t>(day.Sales));
    out.MoneyLine("Итог покупок:                       ", static_cast<int64_t>(day.Purchases));
    out.MoneyLine("Итог возвратов продаж:              ", static_cast<int64_t>(day.SaleReturns));
    out.MoneyLine("Итог возвратов покупок:             ", static_cast<int64_t>(day.PurchaseReturns));
    out << "Дата:  ";
    out.Date(day.DateTime);
    out << "\r\nВремя:  ";
    out.Time(day.DateTime);
    out << "\r\nКод оператора:  ";
    out.Int(day.Operator, 2);
    out << "\r\n";
    out.Mac("КПК:  ", day.MacNumber, day.MacValue);
}

// "<prefix>NNNN" (at least `digits` digits) as a line.
void TKorDumpReport::NumberLine(std::string_view prefix, int64_t number, int digits) {
    TBlockWriter out(text_);
    out << prefix;
    out.Int(number, digits);
    out << "\r\n";
}

void TKorDumpReport::ControlTape(const TDumpReportParams& params) {
    Header();
    Add("            КОНТРОЛЬНАЯ ЛЕНТА");
    auto docsOf = [&](int64_t day) -> const std::vector<size_t>* {
        // A day number outside 16 bits cannot hold documents.
        if (day < 0 || day > 0xFFFF) return nullptr;
        auto it = docsByDay_.find(static_cast<uint32_t>(day));
        return it == docsByDay_.end() ? nullptr : &it->second;
    };
    if (params.UseRange) {
        Add(Format("            Смены: %.4d - %.4d", params.First, params.Last));
        Add("");
        Add("");
        if (emptyRange_) NothingHeld();
        // Every number in the clipped range gets a heading, even when the dump holds nothing for
        // it.
        for (int64_t n = params.First; !emptyRange_ && n <= params.Last; ++n) {
            NumberLine("СМЕНА ", n, 4);
            bool any = false;
            if (auto docs = docsOf(n)) {
                for (size_t i : *docs) DocumentBlock(dump_.Documents.Items(i));
                any = !docs->empty();
            }
            const TKorDayResult* day = (n >= 0 && n <= 0xFFFF) ? dump_.Days.Find(static_cast<uint16_t>(n)) : nullptr;
            if (day) {
                DayClosingBlock(*day);
                Add("");
                any = true;
            }
            if (!any) Add("Нет данных");
            Add("");
        }
    } else {
        Add("            Все смены");
        Add("");
        Add("");
        // Without a range, days follow dump order, each closing before its documents; documents of
        // a day with no closing record are not listed here.
        for (const TKorDayResult& day : dump_.Days) {
            NumberLine("СМЕНА ", day.DayNumber, 4);
            DayClosingBlock(day);
            Add("");
            if (auto docs = docsOf(day.DayNumber))
                for (size_t i : *docs) DocumentBlock(dump_.Documents.Items(i));
        }
    }
    AddSignature();
}

void TKorDumpReport::FirstLast(const TDumpReportParams& params, int32_t& first, int32_t& last) const {
    first = params.First;
    last = params.Last;
    // Without a range, first and last are the first and last days in dump order, not the smallest
    // and largest.
    if (!params.UseRange && dump_.Days.Count() > 0) {
        first = dump_.Days.Items(0).DayNumber;
        last = dump_.Days.Items(dump_.Days.Count() - 1).DayNumber;
    }
}

void TKorDumpReport::DayClosings(const TDumpReportParams& params) {
    Header();
    Add("            Z ОТЧЕТЫ ЭКЛЗ");
    int32_t first, last;
    FirstLast(params, first, last);
    if (dump_.Days.Count() == 0) {
        Add("            Закрытых смен нет");
    } else {
        Add(Format("            Смены: %.4d - %.4d", first, last));
        Add("");
        Add("");
        if (emptyRange_) NothingHeld();
        for (int64_t n = first; !emptyRange_ && n <= last; ++n) {
            NumberLine("СМЕНА ", n, 4);
            const TKorDayResult* day = (n >= 0 && n <= 0xFFFF) ? dump_.Days.Find(static_cast<uint16_t>(n)) : nullptr;
            if (day) {
                TBlockWriter out(text_);
                out << "Закрытие смены: ";
                out.Int(n, 1);
                out << "\r\n";
                out.MoneyLine("Итог продаж:                  ", static_cast<int64_t>(day->Sales), 10);
                out.MoneyLine("Итог покупок:                 ", static_cast<int64_t>(day->Purchases), 10);
                out.MoneyLine("Итог возвратов продаж:        ", static_cast<int64_t>(day->SaleReturns), 10);
                out.MoneyLine("Итог возвратов покупок:       ", static_cast<int64_t>(day->PurchaseReturns), 10);
                out << "Дата:  ";
                out.Date(day->DateTime);
                out << "\r\nВремя:  ";
                out.Time(day->DateTime);
                out << "\r\nКод оператора:  ";
                out.Int(day->Operator, 1);
                out << "\r\n";
                out.Mac("КПК:  ", day->MacNumber, day->MacValue);
                out << "\r\n";
            } else {
                Add("Нет данных");
            }
            Add("");
        }
    }
    AddSignature();
}

// The range is not clipped for this listing. Only closed days inside first..last are summed, and
// the totals of the unclosed day are always printed as zeros.
void TKorDumpReport::Totals(const TDumpReportParams& params) {
    int32_t first, last;
    FirstLast(params, first, last);
    Header();
    Add("            ОБЩИЕ ИТОГИ ЭКЛЗ");
    if (dump_.Days.Count() == 0) {
        Add("            Закрытых смен нет");
        return;
    }
    Add(Format("            Смены: %.4d - %.4d", first, last));
    Add("");
    Add("");
    Add("");
    Add("       Итоги закрытых смен:");
    uint64_t sums[4] = {0, 0, 0, 0};
    // 64-bit sums of 5-byte amounts cannot overflow even over 65536 days.
    for (const TKorDayResult& day : dump_.Days)
        if (day.DayNumber >= first && day.DayNumber <= last) {
            sums[0] += day.Sales;
            sums[1] += day.Purchases;
            sums[2] += day.SaleReturns;
            sums[3] += day.PurchaseReturns;
        }
    auto four = [&](const uint64_t* s) {
        Add("Итог продаж:                  " + Money(static_cast<int64_t>(s[0]), 10));
        Add("Итог покупок:                 " + Money(static_cast<int64_t>(s[1]), 10));
        Add("Итог возвратов продаж:        " + Money(static_cast<int64_t>(s[2]), 10));
        Add("Итог возвратов покупок:       " + Money(static_cast<int64_t>(s[3]), 10));
    };
    four(sums);
    Add("");
    Add("       Итоги незакрытой смены:");
    const uint64_t zero[4] = {0, 0, 0, 0};
    four(zero);
}

void TKorDumpReport::Documents(const TDumpReportParams& params) {
    Header();
    Add("            КОНТРОЛЬНАЯ ЛЕНТА");
    Add(Format("            Документы: %.4d - %.4d", params.First, params.Last));
    Add("");
    Add("");
    if (emptyRange_) NothingHeld();
    // The range is clipped to the largest KPK number held, so the loop is bounded.
    for (int64_t k = params.First; !emptyRange_ && k <= params.Last; ++k) {
        NumberLine("ДОКУМЕНТ КПК ", k, 6);
        // Find returns the first document with that KPK number.
        const TKorDocument* doc = (k >= 0 && k <= 0xFFFFFFFFLL) ? dump_.Documents.Find(static_cast<uint32_t>(k)) : nullptr;
        if (doc) DocumentBlock(*doc);
        else Add("Нет данных");
        Add("");
    }
    AddSignature();
}

}  // namespace cronal::tst
