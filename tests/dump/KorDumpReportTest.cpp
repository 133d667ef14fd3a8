// The listings of a data dump, compared line by line, and the report file check.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "common/Errors.h"
#include "common/Format.h"
#include "testprog/dump/DumpFormat.h"
#include "testprog/dump/DumpManager.h"
#include "testprog/dump/KorDumpReader.h"
#include "testprog/dump/KorDumpReport.h"
#include "testprog/dump/VKReportFile.h"
#include "tests/dump/DumpFixtures.h"

namespace cronal::tst {
namespace {

using namespace fixtures;

// Splits on CR LF only, so a lone CR or LF stays inside its line. Stops once pos reaches the end,
// so a final CR LF adds no empty line: "a\r\nb\r\n" gives {"a","b"}, while "a\r\n\r\n" gives
// {"a",""}. Empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t e = text.find("\r\n", pos);
        if (e == std::string::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, e - pos));
        pos = e + 2;
    }
    return lines;
}

// The lines every listing starts with, for the header Header() builds. The closing empty line
// separates them from the title that WithHeader appends.
const std::vector<std::string> kHeader = {
    "НАИМЕНОВАНИЕ ЦТО: ЦТО Сервис", "ВЕРСИЯ ЭКЛЗ: EK10.03.21", "СМЕНА АКТИВИЗАЦИИ: 0", "ТИП ККМ: ККМ ТЕСТ",
    "СЕРИЙНЫЙ НОМЕР: 123456",       "ИНН: 7701234567",         "РЕГ. НОМЕР: 12345678", "НОМЕР ЭКЛЗ: 1234567",
    ""};

// Builds the dump data from the three given areas, with the fixture activation and header. It
// decodes the data through TKorDumpReader into a fresh dump that the caller owns.
std::unique_ptr<TKorDump> MakeDump(ByteString days, ByteString docs, ByteString texts) {
    TKorDumpData d;
    d.ActivationArea = Activation();
    d.DayArea = std::move(days);
    d.DocumentArea = std::move(docs);
    d.TextArea = std::move(texts);
    d.Header = Header();
    auto dump = std::make_unique<TKorDump>();
    TKorDumpReader(*dump).Decode(d);
    return dump;
}

// One day (5) holding one sale (KPK 2) with a department line, a discount and a free text (stored with
// KPK 3), and one purchase (KPK 3) without texts.
std::unique_ptr<TKorDump> SmallDump() {
    // The text carries KPK 3, yet the sale closed with KPK 2 prints it, because a document prints
    // the texts of its KPK + 1. Binding 1 and department 2 show up as "Код привязки: 01  Отдел:
    // 002", and the text is padded to the length of 10.
    ByteString texts = TextArea({TextRecord(3, 1, 2, "СПАСИБО", 10)}, 10);
    // Amounts are in kopecks and quantities in thousandths: 123456 prints "1234,56", 1500 prints
    // "1,500" and 700 prints "7,00". DateTime(10, 3, 2, 9, 5) prints "02.03.2010, 09:05".
    ByteString docs = DocHeader(5, 0, 123456, 3, DateTime(10, 3, 2, 9, 5)) + DocLine(2, 123456, 1500) +
                      DocDiscount(100, 0) + DocTextRef(TextAddress(0, 10) * 2) + DocClose(2, 654321) +
                      DocHeader(5, 1, 700, 3, DateTime(10, 3, 2, 9, 7)) + DocLine(1, 700, 1000) + DocClose(3, 12);
    TKorDumpData d;
    d.ActivationArea = Activation(10);
    // These fields are the ones kClosing expects: day 5, sales 1234,56, purchases 7,00, no
    // returns, KPK 4 with number 99, and operator 3.
    d.DayArea = DayArea({DayRecord(5, 123456, 700, 0, 0, 4, 99, 3)});
    d.DocumentArea = docs;
    d.TextArea = texts;
    d.Header = Header();
    auto dump = std::make_unique<TKorDump>();
    TKorDumpReader(*dump).Decode(d);
    return dump;
}

// Takes the body by value and returns kHeader, then the title, then the body.
std::vector<std::string> WithHeader(const std::string& title, std::vector<std::string> body) {
    std::vector<std::string> all = kHeader;
    all.push_back(title);
    all.insert(all.end(), body.begin(), body.end());
    return all;
}

// Expected lines of the sale. The free text comes first, padded to 10 characters ("СПАСИБО" plus
// three spaces). Discount 100 prints "1,00" and the absent markup prints "0,00". An empty line
// ends the block.
const std::vector<std::string> kSaleBlock = {
    "Произвольный текст  Код привязки: 01  Отдел: 002",
    "СПАСИБО   ",
    "Оператор: 003",
    "Отдел: 002  Кол-во:        1,500  Сумма:         1234,56",
    "Скидка:   1,00",
    "Наценка:   0,00",
    "Документ: 'Продажа'           02.03.2010, 09:05",
    "Итог документа:    1234,56",
    "КПК: 000002  # 654321",
    ""};
// The purchase has no free text, discount or markup, so none of those lines appear.
const std::vector<std::string> kBuyBlock = {
    "Оператор: 003",
    "Отдел: 001  Кол-во:        1,000  Сумма:         7,00",
    "Документ: 'Покупка'           02.03.2010, 09:07",
    "Итог документа:    7,00",
    "КПК: 000003  # 000012",
    ""};
// Closing of day 5 as the control tape writes it. There is no trailing empty line; each test adds
// its own, because the closing comes before the documents in one listing and after them in
// another.
const std::vector<std::string> kClosing = {
    "Закрытие смены: 5",
    "Итог продаж:                       1234,56",
    "Итог покупок:                       7,00",
    "Итог возвратов продаж:              0,00",
    "Итог возвратов покупок:             0,00",
    "Дата:  06.03.2010",
    "Время:  20:30",
    "Код оператора:  03",
    "КПК:  000004  # 000099"};

// Joins the parts in the order given.
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A signed listing must end in "Сертификат отчета: " plus 256 bytes and a final CR LF; that line
// is dropped before the comparison. An unsigned listing must not end in CR LF. Sizes are byte
// counts of the UTF-8 strings.
void ExpectListing(const std::string& text, const std::vector<std::string>& expected, bool signedText) {
    std::vector<std::string> lines = Lines(text);
    if (signedText) {
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("Сертификат отчета: ", 0), 0u);
        EXPECT_EQ(lines.back().size(), std::string("Сертификат отчета: ").size() + 256);
        lines.pop_back();
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    } else {
        EXPECT_NE(text.substr(text.size() - 2), "\r\n");
    }
    // On a count mismatch the whole listing is printed, since a line-by-line diff would not run.
    ASSERT_EQ(lines.size(), expected.size()) << text;
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i;
}

// Without UseRange the title reads "Все смены", and the closing of day 5 is listed before the
// day's documents.
TEST(KorDumpReportTest, ControlTapeAllDays) {
    auto dump = SmallDump();
    std::string text = TKorDumpReport(*dump).CreateReport({rkControlTape, 0, 0, false});
    ExpectListing(text, WithHeader("            КОНТРОЛЬНАЯ ЛЕНТА",
                                   Concat({{"            Все смены", "", "", "СМЕНА 0005"}, kClosing, {""}, kSaleBlock,
                                           kBuyBlock})),
                  true);
}

// With a range, day 4, which the dump lacks, prints "Нет данных". Day 5 lists its documents first
// and its closing after them, followed by two empty lines.
TEST(KorDumpReportTest, ControlTapeRange) {
    auto dump = SmallDump();
    std::string text = TKorDumpReport(*dump).CreateReport({rkControlTape, 4, 5, true});
    ExpectListing(text, WithHeader("            КОНТРОЛЬНАЯ ЛЕНТА",
                                   Concat({{"            Смены: 0004 - 0005", "", "", "СМЕНА 0004", "Нет данных", "",
                                            "СМЕНА 0005"},
                                           kSaleBlock, kBuyBlock, kClosing, {"", ""}})),
                  true);
}

// KPK 1 has no document and prints "Нет данных". The output must be the same whether UseRange is
// false or true.
TEST(KorDumpReportTest, DocumentsByKpkIgnoreUseRange) {
    auto dump = SmallDump();
    for (bool useRange : {false, true}) {
        std::string text = TKorDumpReport(*dump).CreateReport({rkDocuments, 1, 3, useRange});
        ExpectListing(text, WithHeader("            КОНТРОЛЬНАЯ ЛЕНТА",
                                       Concat({{"            Документы: 0001 - 0003", "", "", "ДОКУМЕНТ КПК 000001",
                                                "Нет данных", "", "ДОКУМЕНТ КПК 000002"},
                                               kSaleBlock, {"", "ДОКУМЕНТ КПК 000003"}, kBuyBlock, {""}})),
                      true);
    }
}

// Days 5, 6 and 8 are held, so the title spans 0005 - 0008 and the missing day 7 prints "Нет
// данных". Only the header and the block of day 5 are compared in full.
TEST(KorDumpReportTest, DayClosingsFillGaps) {
    auto dump = MakeDump(DayArea({DayRecord(5, 123456, 0, 0, 0, 4, 99, 3), DayRecord(6, 1), DayRecord(8, 2)}), {}, {});
    std::string text = TKorDumpReport(*dump).CreateReport({rkDayClosings, 0, 0, false});
    // This listing pads differently from the control tape: the sum is two columns further left,
    // and the operator is written as "3" rather than "03".
    std::vector<std::string> day5 = {"СМЕНА 0005",
                                     "Закрытие смены: 5",
                                     "Итог продаж:                     1234,56",
                                     "Итог покупок:                       0,00",
                                     "Итог возвратов продаж:              0,00",
                                     "Итог возвратов покупок:             0,00",
                                     "Дата:  06.03.2010",
                                     "Время:  20:30",
                                     "Код оператора:  3",
                                     "КПК:  000004  # 000099",
                                     "",
                                     ""};
    // Lines after the block of day 5 are only searched, not compared.
    std::vector<std::string> lines = Lines(text);
    std::vector<std::string> head = WithHeader("            Z ОТЧЕТЫ ЭКЛЗ", {"            Смены: 0005 - 0008", "", ""});
    head.insert(head.end(), day5.begin(), day5.end());
    ASSERT_GT(lines.size(), head.size());
    for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(lines[i], head[i]) << i;
    auto day7 = std::find(lines.begin(), lines.end(), "СМЕНА 0007");
    ASSERT_NE(day7, lines.end());
    EXPECT_EQ(*(day7 + 1), "Нет данных");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "СМЕНА 0008"), lines.end());
}

// An empty dump says "Закрытых смен нет" for both kinds. Only the day closings are signed. Kind 7
// is refused with Exception.
TEST(KorDumpReportTest, NoDayTotals) {
    auto dump = MakeDump({}, {}, {});
    ExpectListing(TKorDumpReport(*dump).CreateReport({rkDayClosings, 0, 9999, false}),
                  WithHeader("            Z ОТЧЕТЫ ЭКЛЗ", {"            Закрытых смен нет"}), true);
    ExpectListing(TKorDumpReport(*dump).CreateReport({rkTotals, 0, 9999, false}),
                  WithHeader("            ОБЩИЕ ИТОГИ ЭКЛЗ", {"            Закрытых смен нет"}), false);
    EXPECT_THROW(TKorDumpReport(*dump).CreateReport({7, 0, 0, false}), Exception);
}

// Days 2 and 3 are summed and day 1 is left out. Sales come to 200 + 400 = 600 kopecks, which
// prints "6,00"; purchases and returns of day 2 alone give 0,10, 0,20 and 0,30. The unclosed day
// is all zero.
TEST(KorDumpReportTest, TotalsSumTheRange) {
    auto dump = MakeDump(DayArea({DayRecord(1, 100, 1, 2, 3), DayRecord(2, 200, 10, 20, 30), DayRecord(3, 400)}), {}, {});
    std::string zero = "           0,00";
    ExpectListing(TKorDumpReport(*dump).CreateReport({rkTotals, 2, 3, true}),
                  WithHeader("            ОБЩИЕ ИТОГИ ЭКЛЗ",
                             {"            Смены: 0002 - 0003", "", "", "", "       Итоги закрытых смен:",
                              "Итог продаж:                        6,00", "Итог покупок:                       0,10",
                              "Итог возвратов продаж:              0,20", "Итог возвратов покупок:             0,30",
                              "", "       Итоги незакрытой смены:", "Итог продаж:                        0,00",
                              "Итог покупок:                       0,00", "Итог возвратов продаж:              0,00",
                              "Итог возвратов покупок:             0,00"}),
                  false);
}

// A range runs from 0 at the least to the last number the dump holds at the most: however far it
// reaches, the listing is that of the range so narrowed, title included, and as small.
TEST(KorDumpReportTest, RangesStopAtWhatTheDumpHolds) {
    auto dump = SmallDump();  // day 5, documents of KPK 2 and 3
    // heldFirst and heldLast are the asked range clamped to 0 below and, above, to the last day
    // (5) or last KPK (3) the dump holds.
    struct Case {
        int32_t kind;
        int32_t first, last;
        int32_t heldFirst, heldLast;
    } cases[] = {
        {rkControlTape, 0, 2000000000, 0, 5},
        {rkControlTape, -2000000000, INT32_MAX, 0, 5},
        {rkControlTape, 4, 100000000, 4, 5},
        {rkDayClosings, 0, 2000000000, 0, 5},
        {rkDayClosings, 5, INT32_MAX, 5, 5},
        {rkDocuments, 0, 2000000000, 0, 3},
        {rkDocuments, INT32_MIN, INT32_MAX, 0, 3},
    };
    for (const Case& c : cases) {
        // The whole text is compared, signature included, so the clamping must be done before the
        // title is written and before the text is signed.
        std::string huge = TKorDumpReport(*dump).CreateReport({c.kind, c.first, c.last, true});
        std::string held = TKorDumpReport(*dump).CreateReport({c.kind, c.heldFirst, c.heldLast, true});
        EXPECT_EQ(huge, held) << c.kind << ": " << c.first << "-" << c.last;
        // Listing every number up to 2000000000 would far exceed 4096 bytes. The size bound
        // therefore checks that numbers beyond what the dump holds are not written one by one.
        EXPECT_LT(huge.size(), 4096u);
    }
    // The documents listing goes by its numbers whatever UseRange says.
    EXPECT_EQ(TKorDumpReport(*dump).CreateReport({rkDocuments, 0, 2000000000, false}),
              TKorDumpReport(*dump).CreateReport({rkDocuments, 0, 3, false}));
}

// A range that holds nothing of the dump keeps its numbers in the title and says so once.
TEST(KorDumpReportTest, RangeThatHoldsNothing) {
    auto dump = SmallDump();
    auto empty = MakeDump({}, {}, {});
    struct Case {
        // A reference to the dump, so each case can use either the small dump or the empty one.
        const TKorDump& dump;
        int32_t kind;
        int32_t first, last;
        std::vector<std::string> title;
    } cases[] = {
        {*dump, rkControlTape, 6, 2000000000, {"            КОНТРОЛЬНАЯ ЛЕНТА", "            Смены: 0006 - 2000000000"}},
        {*dump, rkControlTape, -5, -1, {"            КОНТРОЛЬНАЯ ЛЕНТА", "            Смены: -0005 - -0001"}},
        {*empty, rkControlTape, 0, 10, {"            КОНТРОЛЬНАЯ ЛЕНТА", "            Смены: 0000 - 0010"}},
        {*dump, rkDayClosings, 10, 20, {"            Z ОТЧЕТЫ ЭКЛЗ", "            Смены: 0010 - 0020"}},
        {*dump, rkDocuments, 4, 100000000, {"            КОНТРОЛЬНАЯ ЛЕНТА", "            Документы: 0004 - 100000000"}},
        {*empty, rkDocuments, 0, 9999, {"            КОНТРОЛЬНАЯ ЛЕНТА", "            Документы: 0000 - 9999"}},
    };
    for (const Case& c : cases) {
        // title[0] goes to WithHeader, and the range line that follows starts the body. "Нет
        // данных" is written once, after two empty lines, whatever the span.
        std::vector<std::string> body(c.title.begin() + 1, c.title.end());
        body.insert(body.end(), {"", "", "Нет данных", ""});
        ExpectListing(TKorDumpReport(c.dump).CreateReport({c.kind, c.first, c.last, true}),
                      WithHeader(c.title[0], body), true);
    }
}

// Texts of KPK numbers 0, 42, 42, 43: the document of KPK 41 prints the first three; one of KPK 99
// (no text of 100) prints none.
TEST(KorDumpReportTest, FreeTextRunOfADocument) {
    // Each text is padded to the text length of 10, as the expected "А         " shows.
    ByteString texts = TextArea({TextRecord(0, 0, 0, "НОЛЬ", 10), TextRecord(42, 0, 0, "А", 10),
                                 TextRecord(42, 0, 0, "Б", 10), TextRecord(43, 0, 0, "В", 10)},
                                10);
    // One document header followed by two closings, with KPK 41 and 99.
    ByteString docs = DocHeader(1, 0, 1) + DocClose(41, 1) + DocClose(99, 2);
    TKorDumpData d;
    d.ActivationArea = Activation(10);
    d.DocumentArea = docs;
    d.TextArea = texts;
    d.Header = Header();
    TKorDump dump;
    TKorDumpReader(dump).Decode(d);
    std::vector<std::string> lines = Lines(TKorDumpReport(dump).CreateReport({rkDocuments, 41, 41, false}));
    std::vector<std::string> texts41;
    // Each text line follows its "Произвольный текст" line, so the line after each such header is
    // collected.
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].rfind("Произвольный текст", 0) == 0) texts41.push_back(lines[i + 1]);
    EXPECT_EQ(texts41, (std::vector<std::string>{"НОЛЬ      ", "А         ", "Б         "}));
    std::string text99 = TKorDumpReport(dump).CreateReport({rkDocuments, 99, 99, false});
    EXPECT_EQ(text99.find("Произвольный текст"), std::string::npos);
}

// The listing must use a comma separator, and CreateReport must leave LC_NUMERIC as it found it.
// Passing nullptr to setlocale only queries the setting and changes nothing.
TEST(KorDumpReportTest, CommaSeparatorWhateverTheProcessLocale) {
    auto dump = SmallDump();
    const char* saved = std::setlocale(LC_NUMERIC, nullptr);
    std::string before = saved ? saved : "C";
    std::string text = TKorDumpReport(*dump).CreateReport({rkControlTape, 0, 0, false});
    EXPECT_NE(text.find("1234,56"), std::string::npos);
    const char* after = std::setlocale(LC_NUMERIC, nullptr);
    EXPECT_EQ(before, after ? after : "C");
}

// The listings write their numbers in integers, piece by piece; what they write must be what
// printf gives for the same fields, for every value a field can hold: integers with their zero
// padding and sign, and kopecks and thousandths rounded as printf rounds the quotient, up to the
// largest sums (and beyond them through the floating-point way).
TEST(KorDumpReportTest, NumbersOfTheListingsAreThoseOfPrintf) {
    // The extremes include INT64_MIN, whose magnitude does not fit in int64_t. The "%.*lld"
    // precision gives the zero padding: -5 with 4 digits is "-0005", and 1000000 with 2 digits
    // stays "1000000".
    const int64_t ints[] = {0, 1, 9, 10, 99, 100, 999999, 1000000, 65535, INT32_MAX, UINT32_MAX, -1, -5, -100000,
                            INT64_MAX, INT64_MIN};
    for (int64_t v : ints)
        for (int digits : {1, 2, 3, 4, 6}) {
            std::string mine;
            AppendInt(mine, v, digits);
            EXPECT_EQ(mine, Format("%.*lld", digits, static_cast<long long>(v))) << v << " " << digits;
        }

    // Fixed values span small sums, the 2^40 and 2^45 bounds, and 2^52 + 7 beyond them, with
    // negatives. The random ones are added below.
    std::vector<int64_t> units = {0, 1, 5, 9, 10, 99, 100, 101, 12345, 123456, UINT32_MAX, (int64_t(1) << 40) - 1,
                                  (int64_t(1) << 45) - 1, int64_t(1) << 45, (int64_t(1) << 52) + 7, -1, -5, -99,
                                  -123456, -((int64_t(1) << 45) - 1)};
    // A fixed seed makes every run check the same values.
    std::mt19937_64 random(20100301);
    for (int i = 0; i < 200000; ++i) {
        // A bit count from 1 to 46, followed by a mask of that many bits, gives every magnitude
        // the same share of samples. About one in eight of the values is negated.
        const int bits = 1 + static_cast<int>(random() % 46);  // every magnitude up to 2^46
        const int64_t value = static_cast<int64_t>(random() & ((uint64_t(1) << bits) - 1));
        units.push_back(random() % 8 == 0 ? -value : value);
    }
    for (int64_t u : units)
        for (int decimals : {2, 3})
            for (int width : {0, 10}) {
                std::string mine;
                AppendFixed(mine, u, decimals, width);
                // The printf reference divides in double: 12345 with 2 decimals is 123.45, and
                // with 3 decimals it is 12.345. ASSERT stops at the first mismatch out of about
                // 800000 checks.
                const double divisor = decimals == 2 ? 100.0 : 1000.0;
                ASSERT_EQ(mine, FormatFixed(static_cast<double>(u) / divisor, decimals, width))
                    << u << " with " << decimals << " decimals, width " << width;
            }
}

class ReportFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory is named after the process id and removed after each test.
        dir_ = std::filesystem::temp_directory_path() / ("reportfile_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Writes in binary so CR LF reaches the file unchanged, and overwrites a file of the same
    // name.
    std::string Put(const std::string& name, const std::string& content) {
        std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // Returns the message of the exception CheckReportFile throws, or "(no error)".
    static std::string ErrorOf(const std::string& path) {
        try {
            TVKReportFile::CheckReportFile(path);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(no error)";
    }
    std::filesystem::path dir_;
};

TEST_F(ReportFileTest, AcceptsFreshReportsRefusesChanges) {
    auto dump = SmallDump();
    for (int kind : {rkControlTape, rkDayClosings, rkDocuments}) {
        std::string text = TKorDumpReport(*dump).CreateReport({kind, 1, 5, false});
        std::string path = Put("r.txt", text);
        // The returned body must be a prefix of the listing, ending before the signature.
        std::string body = TVKReportFile::CheckReportFile(path);
        EXPECT_EQ(text.rfind(body, 0), 0u);
        // One character changed in a Russian word, in a digit, or in the signature itself.
        for (size_t pos : {text.find("КОНТРОЛЬ") != std::string::npos ? text.find("ЛЕНТА") : text.find("Z"),
                           text.find("1234"), text.size() - 5}) {
            std::string bad = text;
            bad[pos + 1] = bad[pos + 1] == '7' ? '8' : '7';
            EXPECT_EQ(ErrorOf(Put("bad.txt", bad)), "Неверная подпись") << kind << " " << pos;
        }
        // Line ends written as LF only still check: the signed text is rebuilt with CR LF.
        std::string lf;
        for (char c : text)
            if (c != '\r') lf += c;
        EXPECT_EQ(ErrorOf(Put("lf.txt", lf)), "(no error)");
    }
    // Totals listings carry no signature, so they fail the check.
    EXPECT_EQ(ErrorOf(Put("totals.txt", TKorDumpReport(*dump).CreateReport({rkTotals, 0, 0, false}))),
              "Неверная подпись");
    EXPECT_EQ(ErrorOf(Put("empty.txt", "")), "Файл пустой");
    EXPECT_EQ(ErrorOf(Put("short.txt", "abc")), "Неверная подпись");
    EXPECT_THROW(TVKReportFile::CheckReportFile((dir_ / "missing.txt").string()), EOSError);
}

// Line breaks inside texts of the dump (the service centre's name in the header, a free text) stay
// inside their line, so every signed listing of such a dump passes its own check.
TEST(KorDumpReportTest, LineBreaksInsideDumpTextsKeepTheListingVerifiable) {
    // The text holds a bare LF and a bare CR, and the company name a CR LF; none of them may split
    // a line of the listing.
    ByteString texts = TextArea({TextRecord(3, 1, 2, "А\nБ\rВ", 10)}, 10);
    ByteString docs = DocHeader(5, 0, 100, 3) + DocTextRef(TextAddress(0, 10) * 2) + DocClose(2, 654321);
    TKorDumpData d;
    d.ActivationArea = Activation(10);
    d.DayArea = DayArea({DayRecord(5, 100, 0, 0, 0, 4, 99, 3)});
    d.DocumentArea = docs;
    d.TextArea = texts;
    d.Header = Header();
    d.Header.CompanyName = Utf8ToCp1251("ЦТО\r\nСервис");
    TKorDump dump;
    TKorDumpReader(dump).Decode(d);
    for (int kind : {rkControlTape, rkDayClosings, rkDocuments}) {
        SCOPED_TRACE(kind);
        std::string text = TKorDumpReport(dump).CreateReport({kind, 2, 5, true});
        std::vector<std::string> lines = Lines(text);
        ASSERT_FALSE(lines.empty());
        // The CR and LF in the name are written in the escaped form shown, so the header stays on
        // one line.
        EXPECT_EQ(lines[0], "НАИМЕНОВАНИЕ ЦТО: ЦТО'#$0D''#$0A'Сервис");
        std::string signedText;
        // CheckReportText checks the text in memory, without a file.
        EXPECT_NO_THROW(signedText = TVKReportFile::CheckReportText(text));
        EXPECT_EQ(text.rfind(signedText, 0), 0u);
        // Z reports print no free texts, so the text line is looked for only in the other kinds.
        if (kind != rkDayClosings) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), "А'#$0A'Б'#$0D'В     "), lines.end()) << text;
        }
    }
}

}  // namespace
}  // namespace cronal::tst
