// The listings of a data dump: control tape by days, day closings (Z reports), overall totals and the
// control tape by KPK numbers. Text is UTF-8 with CR LF line ends; amounts use a comma as decimal
// separator. All but the overall totals end with a signature line over the exact bytes before it.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "testprog/dump/CustomDump.h"
#include "testprog/dump/DumpReportInterface.h"

namespace cronal::tst {

class TKorDumpReport : public IDumpReport {
public:
    explicit TKorDumpReport(const TKorDump& dump);
    // "Неверный тип отчета" for an unknown kind. A range of day or KPK numbers is taken from 0 at the
    // least up to the last number the dump holds at the most, and the title shows it so: a listing
    // costs what the dump holds, whatever numbers the range names. A range that holds nothing at all
    // keeps its numbers in the title and lists one "Нет данных".
    std::string CreateReport(const TDumpReportParams& params) override;

    static constexpr const char* kSignaturePrefix = "Сертификат отчета: ";

private:
    void Header();
    void DocumentBlock(const TKorDocument& doc);
    void DayClosingBlock(const TKorDayResult& day);
    void ControlTape(const TDumpReportParams& params);
    void DayClosings(const TDumpReportParams& params);
    void Totals(const TDumpReportParams& params);
    void Documents(const TDumpReportParams& params);
    void FirstLast(const TDumpReportParams& params, int32_t& first, int32_t& last) const;
    // Narrows the range of a listing that goes over it number by number (control tape and day
    // closings with a range, documents always) to what the dump holds; sets emptyRange_.
    void ClipRange(TDumpReportParams& params);
    void NothingHeld();
    // A size the listing will most likely not exceed.
    uint64_t EstimatedSize(const TDumpReportParams& params) const;
    void AddSignature();
    void NumberLine(std::string_view prefix, int64_t number, int digits);
    // A line of the listing. A line break inside a text taken from the dump (a name, a free text)
    // would split the line when the listing is read back, and its signature would not check: such
    // bytes are shown as '#$0D' and '#$0A', as the program shows control characters elsewhere.
    void Add(std::string_view line) {
        if (line.find_first_of("\r\n") == std::string_view::npos)
            text_.append(line);
        else
            AddWithLineBreaksShown(line);
        text_.append("\r\n");
    }
    void AddWithLineBreaksShown(std::string_view line);

    const TKorDump& dump_;
    // The listing so far: every line with its CR LF, built in place, since a full archive gives
    // millions of lines.
    std::string text_;
    // Documents of each day in list order, and the first free text of each KPK number.
    std::unordered_map<uint32_t, std::vector<size_t>> docsByDay_;
    std::unordered_map<uint32_t, size_t> firstTextByMac_;
    // The range asked for holds nothing of the dump.
    bool emptyRange_ = false;
};

}  // namespace cronal::tst
