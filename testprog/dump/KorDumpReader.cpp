// Decoder of the data dump areas.
#include "testprog/dump/KorDumpReader.h"

#include <new>
#include <string_view>

#include "common/CodePage.h"
#include "common/Errors.h"
#include "common/StrUtils.h"
#include "testprog/dump/DumpFormat.h"

namespace cronal::tst {

namespace {

// The separator line of the diagnostic listing, 59 dashes.
const std::string kRule(59, '-');
// Text and day records are laid out inside 256-byte blocks, and the bytes after the last whole
// record of a block are skipped.
constexpr size_t kBlock = 256;
// Six day records fit a block (246 bytes), which leaves 10 bytes unused.
constexpr size_t kDayRecord = 41;
// Document records follow one another through the whole area, regardless of block bounds.
constexpr size_t kDocRecord = 16;

// Five single bytes from pos: the year as an offset from 2000 (as the listing prints it), then the
// month, day, hour and minute. There is no seconds field.
TCrDateTime ReadDateTime(std::string_view rec, size_t pos) {
    TCrDateTime dt;
    dt.Year = static_cast<uint8_t>(ReadLE(rec, pos, 1));
    dt.Month = static_cast<uint8_t>(ReadLE(rec, pos + 1, 1));
    dt.Day = static_cast<uint8_t>(ReadLE(rec, pos + 2, 1));
    dt.Hour = static_cast<uint8_t>(ReadLE(rec, pos + 3, 1));
    dt.Minute = static_cast<uint8_t>(ReadLE(rec, pos + 4, 1));
    return dt;
}

// Accepts ASCII digits only. An empty field, or any other byte such as a space or padding, raises
// NotAnIntegerError naming the text in UTF-8. Twelve digits fit in int64_t with room to spare.
int64_t DecimalDigits(const ByteString& text) {
    if (text.empty()) throw NotAnIntegerError("");
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') throw NotAnIntegerError(Cp1251ToUtf8(text));
        value = value * 10 + (c - '0');
    }
    return value;
}

ByteString TrimRightControls(ByteString text) {
    while (!text.empty() && static_cast<uint8_t>(text.back()) <= ' ') text.pop_back();
    return text;
}

// The date and time text of the listing; a record whose fields make no date shows its raw fields.
std::string DateTimeText(const TCrDateTime& dt) {
    try {
        return DateTimeRecToStr(dt);
    } catch (const Exception&) {
        // When DateTimeRecToStr throws, the raw fields are printed in the same layout, so the
        // listing still shows what the record held; year byte 24 prints as 2024.
        return Format("%.2d.%.2d.%.4d %.2d:%.2d", dt.Day, dt.Month, 2000 + dt.Year, dt.Hour, dt.Minute);
    }
}

}  // namespace

TCrActivationResult TKorDumpReader::DecodeActivation(const ByteString& area) {
    // Fixed offsets inside 80 bytes: date at 0, serial as 12 ASCII digits at 5, tax and
    // registration IDs as 6 BCD bytes each at 17 and 23, day number at 29, text length at 31, name
    // at 32, KPK number and value at 72 and 76. An erased record is refused.
    CheckLength(area, 80);
    if (IsErased(area)) throw Exception("Неверные данные записи активизации");
    TCrActivationResult result;
    TCrActivation& a = result.Activation;
    a.DateTime = ReadDateTime(area, 0);
    a.EcrSerial = DecimalDigits(area.substr(5, 12));
    a.EcrTaxID = BCDToInt(area, 17, 6);
    a.EcrRegID = BCDToInt(area, 23, 6);
    a.DayNumber = static_cast<uint16_t>(ReadLE(area, 29, 2));
    a.TextLength = static_cast<uint8_t>(ReadLE(area, 31, 1));
    // The name has 40 bytes of room before the KPK fields, whatever the text length says.
    size_t nameLength = std::min<size_t>(a.TextLength, 40);
    a.EcrName = Cp1251ToUtf8(TrimRightControls(Cp866ToCp1251(area.substr(32, nameLength))));
    result.MacNumber = static_cast<int32_t>(ReadLE(area, 72, 4));
    result.MacValue = static_cast<int32_t>(ReadLE(area, 76, 4));
    return result;
}

void TKorDumpReader::Decode(TKorDumpData data) {
    log_.clear();
    Add(kRule);
    Add("Начало разбора дампа");
    Add(kRule);
    // Order matters: the activation goes first because its TextLength fixes the size of a text
    // record, and texts come before documents because type 3 document records look texts up by
    // address.
    dump_.Data = std::move(data);
    dump_.Activation = DecodeActivation(dump_.Data.ActivationArea);
    dump_.Texts.Clear();
    DecodeTexts();
    dump_.Days.Clear();
    DecodeDays();
    dump_.Documents.Clear();
    DecodeDocuments();
}

void TKorDumpReader::DecodeTexts() {
    Add("Чтение текстовых записей");
    const std::string_view area = dump_.Data.TextArea.View();
    // An area shorter than one block yields no texts.
    if (area.size() < kBlock) return;
    const size_t tl = dump_.Activation.Activation.TextLength;
    // A record holds a 4-byte KPK number, a binding byte, a department byte, TextLength bytes of
    // text and a CRC byte. Example: TextLength 40 gives 47-byte records, five per block, with 21
    // bytes unused.
    const size_t recSize = tl + 7;
    const size_t perBlock = kBlock / recSize;
    const size_t blocks = area.size() / kBlock;
    dump_.Texts.Reserve(blocks * perBlock);
    for (size_t b = 0; b < blocks; ++b) {
        for (size_t i = 0; i < perBlock; ++i) {
            std::string_view rec = area.substr(b * kBlock + i * recSize, recSize);
            // Erased slots are free space and are skipped without a log line.
            if (IsErased(rec)) continue;
            Add(kRule);
            Add("Свободный текст");
            if (rec.size() < recSize) {
                Add("Ошибка: Неверная длина данных");
                continue;
            }
            TKorTextRec t;
            t.MacNumber = static_cast<uint32_t>(ReadLE(rec, 0, 4));
            t.Binding = static_cast<uint8_t>(rec[4]);
            t.Department = static_cast<uint8_t>(rec[5]);
            t.Text = Cp866ToCp1251(ByteString(rec.substr(6, tl)));
            t.Crc = static_cast<uint8_t>(rec[tl + 6]);
            if (keepLog_) {
                Add(Format("Номер КПК    : %u", t.MacNumber));
                Add(Format("Код привязки : %d", t.Binding));
                Add(Format("Отдел        : %d", t.Department));
                Add("Текст        : " + Cp1251ToUtf8(t.Text.Str()));
            }
            // The XOR of all the record's bytes, CRC included, must be zero; a damaged record is
            // logged and dropped, so no document can find it by address.
            if (CheckXor(rec) != 0) {
                Add("Ошибка: Неверная CRC");
                continue;
            }
            // The address comes from the slot, not from the record's content. Example: with
            // 47-byte records, block 2 slot 3 lies at kTextAddressBase + 512 + 141.
            t.Address = static_cast<uint32_t>(kTextAddressBase + kBlock * b + recSize * i);
            Add(Format("Адрес        : 0x%.8x", t.Address));
            dump_.Texts.Add(t);
        }
    }
}

// Day records are read in order until the first slot that is short, erased or fails the XOR check.
// That ends the whole area, so no day after such a slot is read.
void TKorDumpReader::DecodeDays() {
    Add(kRule);
    Add("Чтение итогов смен");
    const ByteString& area = dump_.Data.DayArea;
    const size_t blocks = area.size() / kBlock;
    for (size_t b = 0; b < blocks; ++b) {
        for (size_t i = 0; i < 6; ++i) {
            std::string_view rec = std::string_view(area).substr(b * kBlock + i * kDayRecord, kDayRecord);
            if (rec.size() < kDayRecord || IsErased(rec) || CheckXor(rec) != 0) return;
            TKorDayResult d;
            d.DayNumber = static_cast<uint16_t>(ReadLE(rec, 0, 2));
            d.Operator = static_cast<uint8_t>(rec[2]);
            // Each of the four totals is a 5-byte little-endian amount.
            d.Sales = ReadLE(rec, 3, 5);
            d.Purchases = ReadLE(rec, 8, 5);
            d.SaleReturns = ReadLE(rec, 13, 5);
            d.PurchaseReturns = ReadLE(rec, 18, 5);
            d.DateTime = ReadDateTime(rec, 23);
            d.FirstOpAddress = static_cast<uint32_t>(ReadLE(rec, 28, 4));
            d.MacNumber = static_cast<uint32_t>(ReadLE(rec, 32, 4));
            d.MacValue = static_cast<uint32_t>(ReadLE(rec, 36, 4));
            d.Crc = static_cast<uint8_t>(rec[40]);
            dump_.Days.Add(d);
            if (keepLog_) {
                Add(kRule);
                Add("Итог смены");
                Add(Format("Смена                   : %d", d.DayNumber));
                Add(Format("Код оператора           : %d", d.Operator));
                Add("Сумма продаж            : " + Money(d.Sales));
                Add("Сумма покупок           : " + Money(d.Purchases));
                Add("Сумма возвратов продаж  : " + Money(d.SaleReturns));
                Add("Сумма возвратов покупок : " + Money(d.PurchaseReturns));
                Add("Дата и время            : " + DateTimeText(d.DateTime));
                Add(Format("Адрес первой операции   : 0x%.8x", d.FirstOpAddress));
                Add(Format("Номер КПК               : %u", d.MacNumber));
                Add(Format("Значение КПК            : %u", d.MacValue));
            }
        }
    }
}

// A document is built from a run of records that a type 4 record closes. Types 1 and 2 add lines,
// type 3 adds a text, type 5 sets the header fields, and type 4 sets the KPK fields and stores the
// document.
void TKorDumpReader::DecodeDocuments() {
    Add(kRule);
    Add("Чтение данных чеков");
    TKorDocument work;
    const std::string_view area = dump_.Data.DocumentArea.View();
    const size_t count = area.size() / kDocRecord;
    // The lines of a document whose line records stand one after another in the area are shown where
    // they stand (the list of documents keeps the area); others are copied.
    dump_.Documents.KeepRecords(dump_.Data.DocumentArea.Owner());
    size_t firstLine = 0;
    bool linesInARow = true;
    // Tracks whether the current document's lines are consecutive records. Lines at records 7, 8
    // and 9 are in a row. Lines at 7, 8 and 10, with a text or damaged record between, are not, so
    // they are copied.
    auto addLine = [&](size_t r, std::string_view rec) {
        if (work.Items.Count() == 0) {
            firstLine = r;
            linesInARow = true;
        } else if (r != firstLine + work.Items.Count()) {
            linesInARow = false;
        }
        work.Items.Add(TKorDocItem::FromRecord(rec));
    };
    // Room for every document at once: a full archive holds hundreds of thousands of them, and a growing
    // list would hold two copies for a while.
    size_t closings = 0;
    // Counts type 4 bytes without the CRC check. Every stored document has such a byte, so the
    // reserve can exceed the documents added but never fall short.
    for (size_t r = 0; r < count; ++r)
        if (area[r * kDocRecord] == 4) ++closings;
    dump_.Documents.Reserve(closings);
    for (size_t r = 0; r < count; ++r) {
        std::string_view rec = area.substr(r * kDocRecord, kDocRecord);
        // A damaged record of any type is dropped. A damaged closing record therefore leaves its
        // lines and texts in work, and they join the next document.
        if (CheckXor(rec) != 0) {
            Add("Неверный CRC записи");
            continue;
        }
        switch (static_cast<uint8_t>(rec[0])) {
        case 1: {
            TKorDocItem item = TKorDocItem::FromRecord(rec);
            if (keepLog_) {
                Add(kRule);
                Add("Накопление по отделу");
                Add(Format("Отдел      : %d", item.Department()));
                Add("Сумма      : " + Money(item.Amount()));
                Add("Количество : " + FormatFixed(item.Quantity() / 1000.0, 2));
                Add(Format("Адрес      : 0x%.8x", item.Address()));
            }
            addLine(r, rec);
            break;
        }
        case 2:
            addLine(r, rec);
            break;
        case 3: {
            // The stored address is shifted right by one before the lookup. A text not found there
            // is looked for 24 further on. When neither is found, an empty text carrying the later
            // address is added, so the document keeps one text per reference.
            uint32_t address = static_cast<uint32_t>(ReadLE(rec, 1, 4)) >> 1;
            Add(kRule);
            Add("Ссылка на текст");
            Add(Format("Адрес: 0x%.8x", address));
            const TKorTextRec* text = dump_.Texts.Find(address);
            if (!text) text = dump_.Texts.Find(address + 24);
            if (text) {
                work.Texts.Add(*text);
            } else {
                Add("Ошибка: " + Format("Текст с адресом 0x%.8x не найден", address + 24));
                TKorTextRec empty;
                empty.Address = address + 24;
                work.Texts.Add(empty);
            }
            break;
        }
        case 4:
            work.MacNumber = static_cast<uint32_t>(ReadLE(rec, 1, 4));
            work.MacValue = static_cast<uint32_t>(ReadLE(rec, 5, 4));
            work.CloseSpare1 = static_cast<uint32_t>(ReadLE(rec, 9, 4));
            work.CloseSpare2 = static_cast<uint16_t>(ReadLE(rec, 13, 2));
            work.CloseCrc = static_cast<uint8_t>(rec[15]);
            // Lines in a row are shown in place: the pointer is the first line record in the area,
            // and a TKorDocItem is nothing but those 16 bytes.
            if (work.Items.Count() > 0 && linesInARow)
                dump_.Documents.AddShowingLines(
                    work, std::launder(reinterpret_cast<const TKorDocItem*>(area.data() + firstLine * kDocRecord)));
            else
                dump_.Documents.Add(work);
            // Only lines and texts are reset; the header fields from type 5 stay in work until the
            // next type 5 record overwrites them.
            work.Items.Clear();
            work.Texts.Clear();
            break;
        case 5:
            Add(kRule);
            Add("Дата и время документа");
            work.DateTime = ReadDateTime(rec, 1);
            work.Operator = static_cast<uint8_t>(rec[6]);
            work.DocType = static_cast<uint8_t>(rec[7]);
            work.DayNumber = static_cast<uint16_t>(ReadLE(rec, 8, 2));
            work.Total = static_cast<uint32_t>(ReadLE(rec, 10, 4));
            work.HeaderSpare = static_cast<uint8_t>(rec[14]);
            work.HeaderCrc = static_cast<uint8_t>(rec[15]);
            if (keepLog_) {
                Add("Дата и время   : " + DateTimeText(work.DateTime));
                Add(Format("Оператор       : %d", work.Operator));
                Add(Format("Тип операции   : %d", work.DocType));
                Add(Format("Номер смены    : %d", work.DayNumber));
                Add("Итог документа : " + Money(work.Total));
            }
            break;
        default:
            break;
        }
    }
}

}  // namespace cronal::tst
