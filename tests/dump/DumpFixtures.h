// Byte fixtures for data dump tests: records of every area with correct check bytes, and a small
// data dump assembled from them.
#pragma once

#include <string>
#include <vector>

#include "common/CodePage.h"
#include "common/StrUtils.h"
#include "testprog/dump/CustomDump.h"
#include "testprog/dump/DumpFormat.h"

namespace cronal::tst::fixtures {

// Writes the low n bytes of v, low byte first; higher bits are dropped, e.g. LE(0x1234, 2) gives
// 0x34 then 0x12.
inline ByteString LE(uint64_t v, int n) {
    ByteString s;
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// Appends one check byte computed by CheckXor over the whole record, so every record is its
// content plus one byte.
inline ByteString WithCrc(ByteString rec) {
    rec += static_cast<char>(CheckXor(rec));
    return rec;
}

// Five raw bytes, year first; the year is given as 10, and no range is checked.
inline ByteString DateTime(int y, int mo, int d, int h, int mi) {
    return ByteString{static_cast<char>(y), static_cast<char>(mo), static_cast<char>(d), static_cast<char>(h),
                      static_cast<char>(mi)};
}

// A 256-byte activation area: serial 000000123456, ИНН 7701234567, reg 12345678, day 0.
inline ByteString Activation(int textLength = 40, const std::string& nameUtf8 = "ККМ ТЕСТ", uint16_t day = 0) {
    ByteString a = DateTime(10, 3, 1, 9, 0);
    a += "000000123456";
    a += IntToBCD(7701234567LL, 6);
    a += IntToBCD(12345678LL, 6);
    a += LE(day, 2);
    a += static_cast<char>(textLength);
    ByteString name = Utf8ToCp866(nameUtf8);
    // Converted to CP866 before padding, so the 40 bytes are counted in the encoded text, cut or
    // filled with spaces.
    name.resize(40, ' ');
    a += name;
    a += LE(1, 4);
    a += LE(777777, 4);
    // The 80 bytes written so far are followed by 0xFF, the erased value, up to 256.
    a.resize(256, '\xFF');
    return a;
}

inline ByteString DayRecord(uint16_t day, uint64_t sales, uint64_t buys = 0, uint64_t retSales = 0,
                            uint64_t retBuys = 0, uint32_t mac = 0, uint32_t macValue = 0, uint8_t op = 1) {
    // 2 + 1 + 4 × 5 + 5 + 4 + 4 + 4 = 40 bytes, so with its check byte each record is 41 bytes,
    // the stride DayArea uses.
    ByteString r = LE(day, 2) + static_cast<char>(op) + LE(sales, 5) + LE(buys, 5) + LE(retSales, 5) +
                   LE(retBuys, 5) + DateTime(10, 3, 1 + day % 28, 20, 30) + LE(0x1234, 4) + LE(mac, 4) +
                   LE(macValue, 4);
    return WithCrc(r);
}

// DayArea from records, six per 256-byte block, the rest of each block and area erased.
inline ByteString DayArea(const std::vector<ByteString>& records, size_t blocks = 0) {
    // Rounds up: 7 records need 2 blocks. A smaller blocks argument is raised to that; no records
    // and 0 blocks give an empty area.
    size_t need = (records.size() + 5) / 6;
    if (blocks < need) blocks = need;
    ByteString area(blocks * 256, '\xFF');
    // Six 41-byte records fill 246 bytes of a block; the last 10 stay 0xFF.
    for (size_t i = 0; i < records.size(); ++i) area.replace((i / 6) * 256 + (i % 6) * 41, 41, records[i]);
    return area;
}

inline ByteString TextRecord(uint32_t mac, uint8_t binding, uint8_t dept, const std::string& textUtf8, int tl) {
    ByteString text = Utf8ToCp866(textUtf8);
    text.resize(tl, ' ');
    // 4 + 1 + 1 + tl bytes plus the check byte make tl + 7, the record size that TextArea and
    // TextAddress use.
    return WithCrc(LE(mac, 4) + static_cast<char>(binding) + static_cast<char>(dept) + text);
}

// TextArea with records placed N = 256 / (TL + 7) per block.
inline ByteString TextArea(const std::vector<ByteString>& records, int tl, size_t blocks = 0) {
    // For tl = 40 a record is 47 bytes, so 5 fit in a block (235 bytes) and 21 bytes stay erased.
    size_t size = tl + 7, perBlock = 256 / size;
    size_t need = (records.size() + perBlock - 1) / perBlock;
    if (blocks < need) blocks = need;
    ByteString area(blocks * 256, '\xFF');
    for (size_t i = 0; i < records.size(); ++i)
        area.replace((i / perBlock) * 256 + (i % perBlock) * size, size, records[i]);
    return area;
}

inline uint32_t TextAddress(size_t index, int tl) {
    size_t size = tl + 7, perBlock = 256 / size;
    // Same placement as TextArea: with tl = 40, index 6 is block 1, slot 1, giving 0xE06300 + 256
    // + 47.
    return static_cast<uint32_t>(0xE06300 + 256 * (index / perBlock) + size * (index % perBlock));
}

inline ByteString DocHeader(int day, int docType, uint32_t total, int op = 1, ByteString dt = DateTime(10, 3, 2, 10, 15)) {
    // A tag byte 5 and 14 field bytes; with the check byte it is 16 bytes, as are the line,
    // discount, text-reference and close records, tagged 1 to 4.
    return WithCrc(ByteString(1, '\x05') + dt + static_cast<char>(op) + static_cast<char>(docType) + LE(day, 2) +
                   LE(total, 4) + ByteString(1, '\0'));
}
inline ByteString DocLine(int dept, uint32_t amount, uint32_t qty, uint32_t address = 0) {
    return WithCrc(ByteString(1, '\x01') + static_cast<char>(dept) + LE(amount, 4) + LE(qty, 4) + LE(address, 4) +
                   ByteString(1, '\0'));
}
inline ByteString DocDiscount(uint32_t discount, uint32_t markup) {
    return WithCrc(ByteString(1, '\x02') + LE(discount, 4) + LE(markup, 4) + ByteString(6, '\0'));
}
inline ByteString DocTextRef(uint32_t reference) {
    return WithCrc(ByteString(1, '\x03') + LE(reference, 4) + ByteString(10, '\0'));
}
inline ByteString DocClose(uint32_t mac, uint32_t macValue) {
    return WithCrc(ByteString(1, '\x04') + LE(mac, 4) + LE(macValue, 4) + ByteString(6, '\0'));
}

// Matches the activation fixture's serial, tax and registration numbers; the name and company are
// CP1251 bytes, not UTF-8.
inline TKorDumpHeader Header() {
    TKorDumpHeader h;
    h.EcrName = Utf8ToCp1251("ККМ ТЕСТ");
    h.EcrSerial = "123456";
    h.EcrTaxID = "7701234567";
    h.EcrRegID = "12345678";
    h.ActivationDay = "0";
    h.EklzSerial = "1234567";
    h.EklzVersion = "EK10.03.21";
    h.CompanyName = Utf8ToCp1251("ЦТО Сервис");
    return h;
}

}  // namespace cronal::tst::fixtures
