// The data dump decoder over byte fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "common/Errors.h"
#include "testprog/dump/KorDumpReader.h"
#include "tests/dump/DumpFixtures.h"

namespace cronal::tst {
namespace {

using namespace fixtures;

// Builds decoder input from fixtures: the activation area comes from the fixture for text length
// tl, and the day, document and text areas are taken as given, empty by default.
TKorDumpData Data(ByteString days = {}, ByteString docs = {}, ByteString texts = {}, int tl = 40) {
    TKorDumpData d;
    d.ActivationArea = Activation(tl);
    d.DayArea = std::move(days);
    d.DocumentArea = std::move(docs);
    d.TextArea = std::move(texts);
    return d;
}

// Matches whole log lines only; a line that merely contains the text does not count.
bool HasLine(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

// IsErased holds for an empty string and for all-0xFF bytes. CheckXor folds the bytes with xor:
// 1^2^4 = 7. ReadLE(s, offset, count) reads little-endian, so bytes 0x02 and 0x03 at offsets 1 and
// 2 give 0x0302. Eight 0xFF bytes give all 64 bits set. A read running past the end throws: offset
// 1 with count 2 needs index 2 of a two-byte string.
TEST(KorDumpReaderTest, Helpers) {
    EXPECT_TRUE(IsErased(""));
    EXPECT_TRUE(IsErased("\xFF\xFF"));
    EXPECT_FALSE(IsErased("\xFF\xFE"));
    EXPECT_EQ(CheckXor("\x01\x02\x04"), 7);
    EXPECT_EQ(ReadLE("\x01\x02\x03", 1, 2), 0x0302u);
    EXPECT_EQ(ReadLE(ByteString(8, '\xFF'), 0, 8), ~0ull);
    EXPECT_THROW(ReadLE("\x01\x02", 1, 2), Exception);
    EXPECT_THROW(ReadLE("\x01\x02", 5, 1), Exception);
}

// The fixture activation must decode to these exact fields, including the MAC number and value
// kept beside the activation record.
TEST(KorDumpReaderTest, ActivationFieldsAndErrors) {
    TKorDump dump;
    TKorDumpReader(dump).Decode(Data());
    const TCrActivation& a = dump.Activation.Activation;
    EXPECT_EQ(a.EcrSerial, 123456);
    EXPECT_EQ(a.EcrTaxID, 7701234567LL);
    EXPECT_EQ(a.EcrRegID, 12345678);
    EXPECT_EQ(a.TextLength, 40);
    EXPECT_EQ(a.EcrName, "ККМ ТЕСТ");  // trailing blanks cut
    EXPECT_EQ(dump.Activation.MacNumber, 1);
    EXPECT_EQ(dump.Activation.MacValue, 777777);

    struct Case {
        ByteString area;
        std::string error;
    } cases[] = {
        {ByteString(256, '\xFF'), "Неверные данные записи активизации"},
        {Activation().substr(0, 79), "Неверная длина ответа"},
    };
    // The same dump is reused for every case. Each case must throw, and the message is compared
    // exactly, so a reworded error fails the test.
    for (const Case& c : cases) {
        TKorDumpData d = Data();
        d.ActivationArea = c.area;
        try {
            TKorDumpReader(dump).Decode(d);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.error);
        }
    }
    // Overwriting byte 8 with a letter must raise EConvertError; only the exception type is
    // checked, not its message.
    TKorDumpData d = Data();
    d.ActivationArea[8] = 'X';
    EXPECT_THROW(TKorDumpReader(dump).Decode(d), EConvertError);
}

// Runs once for each supported text length. Each record takes tl + 7 bytes, as the erased record
// shows. Of the twelve records, the erased one is skipped silently and the one with a bad check
// byte is logged and dropped, leaving 10.
TEST(KorDumpReaderTest, TextRecordsOfLength40And16GetTheirAddresses) {
    for (int tl : {40, 16}) {
        std::vector<ByteString> recs;
        for (int i = 0; i < 12; ++i) recs.push_back(TextRecord(100 + i, i, 2, "Т" + std::to_string(i), tl));
        recs[3] = ByteString(tl + 7, '\xFF');  // erased: skipped silently
        recs[4].back() ^= 0x55;                 // bad check byte
        TKorDump dump;
        TKorDumpReader reader(dump, true);
        // The 100 zero bytes after the records must not yield extra records: the count stays 10.
        reader.Decode(Data({}, {}, TextArea(recs, tl) + ByteString(100, '\0'), tl));
        ASSERT_EQ(dump.Texts.Count(), 10u) << tl;
        EXPECT_TRUE(HasLine(reader.Log(), "Ошибка: Неверная CRC"));
        for (int i : {0, 1, 2, 5, 11}) {
            const TKorTextRec* t = dump.Texts.Find(TextAddress(i, tl));
            ASSERT_NE(t, nullptr) << tl << " " << i;
            EXPECT_EQ(t->MacNumber, 100u + i);
            std::string want = "Т" + std::to_string(i);
            // The stored text is converted from CP1251 and only its prefix is compared, so
            // whatever fills the rest of the field does not matter.
            EXPECT_EQ(Cp1251ToUtf8(t->Text.Str()).substr(0, want.size()), want);
        }
        // A record rejected for its check byte must not be reachable by its address either.
        EXPECT_EQ(dump.Texts.Find(TextAddress(4, tl)), nullptr);
    }
    // Five records of 47 bytes per block: index 2 of block 1 sits at E0645E.
    EXPECT_EQ(TextAddress(7, 40), 0xE0645Eu);
}

// Day records are 41 bytes long. Decoding stops at the first erased or damaged record.
TEST(KorDumpReaderTest, DayTotalsStopAtFirstErasedOrBadRecord) {
    TKorDump dump;
    // Third record erased: two days, and the second block is not read.
    ByteString area = DayArea({DayRecord(1, 100), DayRecord(2, 200)}, 2);
    area.replace(256, 41, DayRecord(9, 900));
    TKorDumpReader(dump).Decode(Data(area));
    ASSERT_EQ(dump.Days.Count(), 2u);
    EXPECT_EQ(dump.Days.Find(2)->Sales, 200u);
    EXPECT_EQ(dump.Days.Find(9), nullptr);

    ByteString bad = DayArea({DayRecord(1, 100), DayRecord(2, 200), DayRecord(3, 300)});
    // Flipping a byte inside the second record makes its check fail, so only day 1 survives. The
    // dump held two days beforehand, so the count of 1 also shows that Decode replaces earlier
    // contents rather than adding to them.
    bad[41 + 10] ^= 1;
    TKorDumpReader reader(dump, true);
    reader.Decode(Data(bad));
    EXPECT_EQ(dump.Days.Count(), 1u);
    EXPECT_EQ(std::count(reader.Log().begin(), reader.Log().end(), "Итог смены"), 1);

    // Seven days fill a block and go on into the next one; a shorter tail is ignored.
    std::vector<ByteString> seven;
    // Day i gets MAC number 10 + i and MAC value 500 + i, so day 7 should read 17 and 507.
    for (int i = 1; i <= 7; ++i) seven.push_back(DayRecord(i, i * 100, 1, 2, 3, 10 + i, 500 + i, 4));
    TKorDumpReader(dump).Decode(Data(DayArea(seven) + ByteString(200, '\0')));
    ASSERT_EQ(dump.Days.Count(), 7u);
    const TKorDayResult& d7 = dump.Days.Items(6);
    EXPECT_EQ(d7.DayNumber, 7);
    EXPECT_EQ(d7.Operator, 4);
    EXPECT_EQ(d7.Purchases, 1u);
    EXPECT_EQ(d7.SaleReturns, 2u);
    EXPECT_EQ(d7.PurchaseReturns, 3u);
    EXPECT_EQ(d7.FirstOpAddress, 0x1234u);
    EXPECT_EQ(d7.MacNumber, 17u);
    EXPECT_EQ(d7.MacValue, 507u);
}

// A text reference carries twice the text address. The reader halves it and, when nothing is found
// there, looks again 24 bytes further on. The damaged record is logged and skipped.
TEST(KorDumpReaderTest, DocumentRecordsOfEveryType) {
    uint32_t addr0 = TextAddress(0, 40), addr1 = TextAddress(1, 40);
    ByteString texts = TextArea({TextRecord(6, 1, 2, "ПЕРВЫЙ", 40), TextRecord(6, 3, 4, "ВТОРОЙ", 40)}, 40);
    ByteString badRec = DocLine(9, 9, 9);
    badRec[3] ^= 1;
    // The third reference points at 0x100, where no text exists. It is still stored, at 0x100 + 24
    // = 0x118, with empty text and MAC number 0, and the log names that address.
    ByteString docs = DocHeader(3, 1, 15000, 7) + DocLine(2, 10000, 1500, 0x777) + DocDiscount(100, 50) + badRec +
                      ByteString(1, '\0') + ByteString(15, '\0') + ByteString(1, '\x06') + ByteString(14, '\0') +
                      ByteString(1, '\x06') + DocTextRef(addr0 * 2) +  // found directly
                      DocTextRef((addr1 - 24) * 2) +                   // found at address + 24
                      DocTextRef(0x100 * 2) +                          // not found
                      DocClose(5, 424242) +
                      DocClose(6, 515151) +      // second document inherits the header
                      DocHeader(3, 0, 1, 1) + DocLine(1, 1, 1) +  // after the last closing: no document
                      ByteString(15, '\0');                       // shorter tail ignored
    TKorDump dump;
    TKorDumpReader reader(dump, true);
    reader.Decode(Data({}, docs, texts));
    ASSERT_EQ(dump.Documents.Count(), 2u);
    const TKorDocument& d = dump.Documents.Items(0);
    EXPECT_EQ(d.DayNumber, 3);
    EXPECT_EQ(d.DocType, 1);
    EXPECT_EQ(d.Operator, 7);
    EXPECT_EQ(d.Total, 15000u);
    EXPECT_EQ(d.DateTime.Hour, 10);
    EXPECT_EQ(d.MacNumber, 5u);
    EXPECT_EQ(d.MacValue, 424242u);
    ASSERT_EQ(d.Items.Count(), 2u);
    EXPECT_EQ(d.Items.Items(0).Kind(), 1);
    EXPECT_EQ(d.Items.Items(0).Department(), 2);
    EXPECT_EQ(d.Items.Items(0).Amount(), 10000u);
    EXPECT_EQ(d.Items.Items(0).Quantity(), 1500u);
    EXPECT_EQ(d.Items.Items(0).Address(), 0x777u);
    EXPECT_EQ(d.Items.Items(1).Kind(), 2);
    EXPECT_EQ(d.Items.Items(1).Discount(), 100u);
    EXPECT_EQ(d.Items.Items(1).Markup(), 50u);
    ASSERT_EQ(d.Texts.Count(), 3u);
    EXPECT_EQ(d.Texts.Items(0).Address, addr0);
    EXPECT_EQ(d.Texts.Items(1).Address, addr1);
    EXPECT_EQ(d.Texts.Items(2).Address, 0x100u + 24);
    EXPECT_TRUE(d.Texts.Items(2).Text.empty());
    EXPECT_EQ(d.Texts.Items(2).MacNumber, 0u);
    EXPECT_TRUE(HasLine(reader.Log(), "Неверный CRC записи"));
    EXPECT_TRUE(HasLine(reader.Log(), "Ошибка: Текст с адресом 0x00000118 не найден"));
    // A quantity of 1500 is logged as 1,50, that is, divided by 1000 and shown with two decimals
    // and a comma.
    EXPECT_TRUE(HasLine(reader.Log(), "Количество : 1,50"));

    // A second closing record with no header of its own reuses the previous header's day and
    // total. It gets none of the earlier lines or texts.
    const TKorDocument& second = dump.Documents.Items(1);
    EXPECT_EQ(second.MacNumber, 6u);
    EXPECT_EQ(second.DayNumber, 3);
    EXPECT_EQ(second.Total, 15000u);
    EXPECT_EQ(second.Items.Count(), 0u);
    EXPECT_EQ(second.Texts.Count(), 0u);
    // Documents.Find looks up by MAC number, and returns the stored item itself rather than a
    // copy.
    EXPECT_EQ(dump.Documents.Find(6), &second);
}

// The lines of a decoded document are the records as they stand in the area: shown where they are
// when they stand in a row, copied when other records come between them. Either way they live as
// long as the document, whatever becomes of the dump and its area, and a change to a line changes
// that document alone, never the area the dump saves.
TEST(KorDumpReaderTest, LinesOfADocumentLiveWithItWhereverTheyStand) {
    ByteString badRec = DocLine(9, 9, 9);
    badRec[3] ^= 1;
    struct TDoc {
        ByteString Records;
        std::vector<ByteString> Lines;
    };
    const std::vector<TDoc> docs = {
        {DocHeader(1, 0, 300) + DocLine(1, 100, 1000) + DocLine(2, 200, 2000) + DocDiscount(5, 0) + DocClose(1, 11),
         {DocLine(1, 100, 1000), DocLine(2, 200, 2000), DocDiscount(5, 0)}},  // in a row
        {DocHeader(1, 0, 300) + DocLine(3, 300, 3000) + DocTextRef(0x100 * 2) + DocLine(4, 400, 4000) + DocClose(2, 22),
         {DocLine(3, 300, 3000), DocLine(4, 400, 4000)}},  // a text reference between them
        {DocHeader(1, 0, 300) + DocLine(5, 500, 5000) + badRec + DocLine(6, 600, 6000) + DocClose(3, 33),
         {DocLine(5, 500, 5000), DocLine(6, 600, 6000)}},  // a damaged record between them
        {DocHeader(1, 0, 300) + DocClose(4, 44), {}},
    };
    ByteString area;
    for (const TDoc& d : docs) area += d.Records;
    // Each document line is compared as its raw 16-byte record against the fixture bytes it was
    // built from.
    auto expectLines = [&](const TKorDocuments& list) {
        ASSERT_EQ(list.Count(), docs.size());
        for (size_t i = 0; i < docs.size(); ++i) {
            const TKorDocItems& items = list.Items(i).Items;
            ASSERT_EQ(items.Count(), docs[i].Lines.size()) << "document " << i;
            for (size_t j = 0; j < items.Count(); ++j)
                EXPECT_EQ(ByteString(reinterpret_cast<const char*>(items.Items(j).Record), 16), docs[i].Lines[j])
                    << "document " << i << ", line " << j;
        }
    };

    auto dump = std::make_unique<TKorDump>();
    TKorDumpReader(*dump).Decode(Data({}, area));
    expectLines(dump->Documents);

    // A copy and a move are taken, and then the original dump is destroyed. The churn buffers take
    // fresh memory of the area's size filled with 0x5A, so any line still pointing into the freed
    // area would show those bytes.
    TKorDump copy = *dump;
    TKorDocuments taken = std::move(dump->Documents);
    dump.reset();
    std::vector<ByteString> churn(64, ByteString(area.size(), '\x5A'));  // new bytes where the old ones were
    expectLines(copy.Documents);
    expectLines(taken);

    // Replacing the copy's area after decoding must leave its document lines untouched.
    copy.Data.DocumentArea = ByteString(area.size(), '\0');  // the area replaced after decoding
    expectLines(copy.Documents);

    TKorDump changed;
    TKorDumpReader(changed).Decode(Data({}, area));
    // Byte 2 of the record is the low byte of the amount, as the next check reads back.
    changed.Documents.Items(0).Items.Items(1).Record[2] = 0x77;  // the amount of the second line
    EXPECT_EQ(changed.Documents.Items(0).Items.Items(1).Amount() & 0xFF, 0x77u);
    EXPECT_EQ(changed.Data.DocumentArea, area) << "the area the dump saves stays as read";
    TKorDump again;
    // Decoding the saved area again must give the original amount of 200, which proves the edit
    // never reached the stored bytes.
    TKorDumpReader(again).Decode(Data({}, changed.Data.DocumentArea.Str()));
    EXPECT_EQ(again.Documents.Items(0).Items.Items(1).Amount(), 200u);
}

// A 15-byte fragment of a closing record is too short to form a document. A reader built without
// the log flag leaves its log empty.
TEST(KorDumpReaderTest, ShortDocumentAreaAndLogOnlyWhenAsked) {
    TKorDump dump;
    TKorDumpReader quiet(dump);
    quiet.Decode(Data(DayArea({DayRecord(1, 1)}), DocClose(1, 1).substr(0, 15)));
    EXPECT_EQ(dump.Documents.Count(), 0u);
    EXPECT_TRUE(quiet.Log().empty());

    // Reuses the dump with a logging reader. The log opens with a rule of 59 dashes and then the
    // start message. A sales total of 123456 is printed with two decimals as 1234,56.
    TKorDumpReader loud(dump, true);
    loud.Decode(Data(DayArea({DayRecord(1, 123456)})));
    ASSERT_GE(loud.Log().size(), 3u);
    EXPECT_EQ(loud.Log()[0], std::string(59, '-'));
    EXPECT_EQ(loud.Log()[1], "Начало разбора дампа");
    EXPECT_TRUE(HasLine(loud.Log(), "Сумма продаж            : 1234,56"));
}

}  // namespace
}  // namespace cronal::tst
