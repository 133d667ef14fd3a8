// The listings of a data dump.
#include "testprog/dump/KorDumpReport.h"

#include <algorithm>
#include <optional>

#include "common/CodePage.h"
#include "common/Errors.h"
#include "common/StrUtils.h"
#include "testprog/DocSignature.h"
#include "testprog/dump/DumpFormat.h"

namespace cronal::tst {

namespace {

std::string DateText(const TCrDateTime& dt) { return Format("%.2d.%.2d.%.4d", dt.Day, dt.Month, 2000 + dt.Year); }
std::string TimeText(const TCrDateTime& dt) { return Format("%.2d:%.2d", dt.Hour, dt.Minute); }
std::string Mac(uint32_t number, uint32_t value, const char* format) {
    return Format(format, static_cast<long long>(number), static_cast<long long>(value));
}

}  // namespace

TKorDumpReport::TKorDumpReport(const TKorDump& dump) : dump_(dump) {
    for (size_t i = 0; i < dump_.Documents.Count(); ++i)
        docsByDay_[dump_.Documents.Items(i).DayNumber].push_back(i);
    for (size_t i = 0; i < dump_.Texts.Count(); ++i) firstTextByMac_.try_emplace(dump_.Texts.Items(i).MacNumber, i);
}

void TKorDumpReport::ClipRange(TDumpReportParams& params) {
    emptyRange_ = false;
    // The last number the dump holds for this listing; none: nothing to list.
    std::optional<int64_t> held;
    auto hold = [&](int64_t n) { held = held ? std::max(*held, n) : n; };
    if (params.ReportKind == rkControlTape && params.UseRange) {
        for (const TKorDayResult& day : dump_.Days) hold(day.DayNumber);
        for (const auto& [day, docs] : docsByDay_) hold(day);
    } else if (params.ReportKind == rkDayClosings && params.UseRange) {
        if (dump_.Days.Count() == 0) return;  // "no closed days", whatever the range
        for (const TKorDayResult& day : dump_.Days) hold(day.DayNumber);
    } else if (params.ReportKind == rkDocuments) {
        for (const TKorDocument& doc : dump_.Documents) hold(doc.MacNumber);
    } else {
        return;
    }
    // No day or KPK number is negative, and none lies past the last one held.
    int64_t first = std::max<int64_t>(params.First, 0);
    int64_t last = held ? std::min<int64_t>(params.Last, *held) : -1;
    if (first > last) {
        emptyRange_ = true;  // the numbers asked for stay in the title
        return;
    }
    params.First = static_cast<int32_t>(first);
    params.Last = static_cast<int32_t>(last);
}

std::string TKorDumpReport::CreateReport(const TDumpReportParams& asked) {
    TDumpReportParams params = asked;
    ClipRange(params);
    text_.clear();
    // Room for the whole listing at once: grown piece by piece, a listing of a full archive (over a
    // hundred megabytes) would be copied many times, into memory never touched before. What is reserved
    // and not written is never touched either.
    try {
        text_.reserve(static_cast<size_t>(std::min<uint64_t>(EstimatedSize(params), uint64_t(1) << 31)));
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
    text_.clear();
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
    if (!emptyRange_ && (params.UseRange || params.ReportKind == rkDocuments || params.ReportKind == rkDayClosings))
        size += 48 * static_cast<uint64_t>(std::max<int64_t>(int64_t(params.Last) - params.First + 1, 0));
    return size;
}

void TKorDumpReport::NothingHeld() {
    Add("Нет данных");
    Add("");
}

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
            Add(Format("Произвольный текст  Код привязки: %.2d  Отдел: %.3d", t.Binding, t.Department));
            Add(Cp1251ToUtf8(t.Text.Str()));
        }
    }
    Add(Format("Оператор: %.3d", doc.Operator));
    for (const TKorDocItem& item : doc.Items)
        if (item.Kind() == 1)
            Add(Format("Отдел: %.3d  Кол-во:        ", item.Department()) + FormatFixed(item.Quantity() / 1000.0, 3) +
                "  Сумма:         " + Money(item.Amount()));
    for (const TKorDocItem& item : doc.Items)
        if (item.Kind() == 2) {
            Add("Скидка:   " + Money(item.Discount()));
            Add("Наценка:   " + Money(item.Markup()));
        }
    const TCrDateTime& dt = doc.DateTime;
    Add("Документ: '" + DocTypeName(doc.DocType) +
        Format("'           %.2d.%.2d.%.4d, %.2d:%.2d", dt.Day, dt.Month, 2000 + dt.Year, dt.Hour, dt.Minute));
    Add("Итог документа:    " + Money(doc.Total));
    Add(Mac(doc.MacNumber, doc.MacValue, "КПК: %.6lld  # %.6lld"));
    Add("");
}

void TKorDumpReport::DayClosingBlock(const TKorDayResult& day) {
    Add(Format("Закрытие смены: %d", day.DayNumber));
    Add("Итог продаж:                       " + Money(day.Sales));
    Add("Итог покупок:                       " + Money(day.Purchases));
    Add("Итог возвратов продаж:              " + Money(day.SaleReturns));
    Add("Итог возвратов покупок:             " + Money(day.PurchaseReturns));
    Add("Дата:  " + DateText(day.DateTime));
    Add("Время:  " + TimeText(day.DateTime));
    Add(Format("Код оператора:  %.2d", day.Operator));
    Add(Mac(day.MacNumber, day.MacValue, "КПК:  %.6lld  # %.6lld"));
}

void TKorDumpReport::ControlTape(const TDumpReportParams& params) {
    Header();
    Add("            КОНТРОЛЬНАЯ ЛЕНТА");
    auto docsOf = [&](int64_t day) -> const std::vector<size_t>* {
        if (day < 0 || day > 0xFFFF) return nullptr;
        auto it = docsByDay_.find(static_cast<uint32_t>(day));
        return it == docsByDay_.end() ? nullptr : &it->second;
    };
    if (params.UseRange) {
        Add(Format("            Смены: %.4d - %.4d", params.First, params.Last));
        Add("");
        Add("");
        if (emptyRange_) NothingHeld();
        for (int64_t n = params.First; !emptyRange_ && n <= params.Last; ++n) {
            Add(Format("СМЕНА %.4lld", static_cast<long long>(n)));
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
        for (const TKorDayResult& day : dump_.Days) {
            Add(Format("СМЕНА %.4d", day.DayNumber));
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
            Add(Format("СМЕНА %.4lld", static_cast<long long>(n)));
            const TKorDayResult* day = (n >= 0 && n <= 0xFFFF) ? dump_.Days.Find(static_cast<uint16_t>(n)) : nullptr;
            if (day) {
                Add(Format("Закрытие смены: %lld", static_cast<long long>(n)));
                Add("Итог продаж:                  " + Money(day->Sales, 10));
                Add("Итог покупок:                 " + Money(day->Purchases, 10));
                Add("Итог возвратов продаж:        " + Money(day->SaleReturns, 10));
                Add("Итог возвратов покупок:       " + Money(day->PurchaseReturns, 10));
                Add("Дата:  " + DateText(day->DateTime));
                Add("Время:  " + TimeText(day->DateTime));
                Add(Format("Код оператора:  %d", day->Operator));
                Add(Mac(day->MacNumber, day->MacValue, "КПК:  %.6lld  # %.6lld"));
                Add("");
            } else {
                Add("Нет данных");
            }
            Add("");
        }
    }
    AddSignature();
}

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
    for (int64_t k = params.First; !emptyRange_ && k <= params.Last; ++k) {
        Add(Format("ДОКУМЕНТ КПК %.6lld", static_cast<long long>(k)));
        const TKorDocument* doc = (k >= 0 && k <= 0xFFFFFFFFLL) ? dump_.Documents.Find(static_cast<uint32_t>(k)) : nullptr;
        if (doc) DocumentBlock(*doc);
        else Add("Нет данных");
        Add("");
    }
    AddSignature();
}

}  // namespace cronal::tst
