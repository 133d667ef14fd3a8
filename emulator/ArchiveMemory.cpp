/*
 * Emulates the device's archive memory as one flat byte array and lays fixed-size records out in
 * it. TArchiveMemory stores every byte inverted, so zero-filled storage reads back as 0xFF, which
 * the code treats as erased. Each record type encodes to, and decodes from, its byte layout; most
 * layouts end in an XOR check byte. TArchive places the areas by a TMemoryMap. Scan rebuilds its
 * indexes from what memory holds: the next free slot of each area, the decoded days, and documents
 * assembled from document records. The Append methods then write at those slots and keep the same
 * indexes up to date.
 */
#include "emulator/ArchiveMemory.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace cronal::emu {

// Page ranges of map A. Its text area runs to page 65535, and TextCapacity clamps that to the last
// page the memory has.
TMemoryMap TMemoryMap::A() {
    TMemoryMap m;
    m.Name = 'A';
    m.DayFirst = 384, m.DayLast = 639;
    m.DocFirst = 640, m.DocLast = 57442;
    m.TextFirst = 57443, m.TextLast = 65535;
    return m;
}

// Map B is whatever a default-built TMemoryMap holds.
TMemoryMap TMemoryMap::B() { return TMemoryMap{}; }

// Trims the version, then reads two-digit numbers at positions 2, 5 and 8 and combines them as
// a*10000+m*100+c. Digits 09, 05 and 07 give 90507, which selects A; 09, 05, 08 give 90508, which
// selects B. A short version, or any non-digit pair, also selects B.
TMemoryMap TMemoryMap::ForVersion(const ByteString& versionCp866) {
    // The version as a host shows it: blanks and control characters cut from both ends.
    size_t b = 0, e = versionCp866.size();
    while (b < e && static_cast<uint8_t>(versionCp866[b]) <= ' ') ++b;
    while (e > b && static_cast<uint8_t>(versionCp866[e - 1]) <= ' ') --e;
    ByteString v = versionCp866.substr(b, e - b);
    // Returns -1 when fewer than two characters remain at pos, or when either character is not a
    // decimal digit.
    auto number = [&](size_t pos) -> int {
        if (pos + 2 > v.size()) return -1;
        char c1 = v[pos], c2 = v[pos + 1];
        if (c1 < '0' || c1 > '9' || c2 < '0' || c2 > '9') return -1;
        return (c1 - '0') * 10 + (c2 - '0');
    };
    int a = number(2), m = number(5), c = number(8);
    if (a < 0 || m < 0 || c < 0) return B();
    return a * 10000 + m * 100 + c <= 90507 ? A() : B();
}

// XOR of every byte, 0 for empty data. A sealed record is intact when the XOR of all bytes but the
// last equals the last byte.
uint8_t XorOf(const ByteString& data) {
    uint8_t x = 0;
    for (char c : data) x ^= static_cast<uint8_t>(c);
    return x;
}

namespace {
// Appends the check byte to a record body.
ByteString Sealed(ByteString body) {
    // The check byte goes last, so a body of n bytes becomes a record of n+1 bytes.
    body.push_back(static_cast<char>(XorOf(body)));
    return body;
}
// Erased memory reads as 0xFF, so an all-0xFF record marks an unwritten slot. Empty data also
// counts as all 0xFF.
bool AllFF(const ByteString& data) {
    return std::all_of(data.begin(), data.end(), [](char c) { return static_cast<uint8_t>(c) == 0xFF; });
}
}  // namespace

namespace {
constexpr size_t kMemorySize = static_cast<size_t>(kPageCount) * kPageSize;
}

TArchiveMemory::TArchiveMemory() { Erase(); }

void TArchiveMemory::Erase() {
    // calloc zero-fills, and because Read inverts every byte, the whole memory then reads as 0xFF,
    // that is, erased.
    bytes_.reset(static_cast<uint8_t*>(std::calloc(kMemorySize, 1)));
    if (!bytes_) throw std::bad_alloc();
}

ByteString TArchiveMemory::Read(uint32_t address, size_t count) const {
    // The sum is taken in size_t so that a large address plus count cannot wrap around in 32 bits.
    if (static_cast<size_t>(address) + count > kMemorySize) throw std::out_of_range("archive read out of range");
    ByteString out(count, '\0');
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<char>(bytes_[address + i] ^ 0xFF);
    return out;
}

void TArchiveMemory::Write(uint32_t address, const ByteString& data) {
    if (static_cast<size_t>(address) + data.size() > kMemorySize) throw std::out_of_range("archive write out of range");
    for (size_t i = 0; i < data.size(); ++i) bytes_[address + i] = static_cast<uint8_t>(data[i]) ^ 0xFF;
}

// A stored zero reads back as 0xFF, so erased means all stored bytes are zero. A range past the
// end counts as not erased, and an empty range counts as erased.
bool TArchiveMemory::IsErased(uint32_t address, size_t count) const {
    if (static_cast<size_t>(address) + count > kMemorySize) return false;
    const uint8_t* p = bytes_.get() + address;
    // Every byte equal to the first, and the first zero: one pass of memcmp, which stays fast when
    // every memory access is instrumented (the state file scans all 32 MiB at every save).
    return count == 0 || (p[0] == 0 && std::memcmp(p, p + 1, count - 1) == 0);
}

// Layout: date at 0 to 4; serial at 5, padded with '0' to 12 bytes; BCD tax and registration
// numbers at 17 and 23; day number at 29; text length at 31; up to 40 name bytes at 32; MAC number
// and value at 72 and 76. It has no check byte, and unused name bytes stay zero.
ByteString TActivationRecord::Encode() const {
    ByteString r(kSize, '\0');
    r.replace(0, 5, Date.ToBin());
    ByteString serial = EcrSerial;
    serial.resize(12, '0');
    r.replace(5, 12, serial);
    r.replace(17, 6, ToBCD(TaxID, 6));
    r.replace(23, 6, ToBCD(RegID, 6));
    PutLE(r, 29, DayNumber, 2);
    r[31] = static_cast<char>(TextLength);
    r.replace(32, std::min<size_t>(Name.size(), 40), Name.substr(0, 40));
    PutLE(r, 72, MacNumber, 4);
    PutLE(r, 76, MacValue, 4);
    return r;
}

// Fails when fewer than kSize bytes are given, when the record is erased, or when the text length
// lies outside 1 to 40. A bad BCD field decodes as 0 rather than failing.
std::optional<TActivationRecord> TActivationRecord::Decode(const ByteString& data) {
    if (data.size() < static_cast<size_t>(kSize) || AllFF(data.substr(0, kSize))) return std::nullopt;
    TActivationRecord a;
    a.Date = TEmuDateTime::FromBin(data, 0);
    a.EcrSerial = data.substr(5, 12);
    a.TaxID = FromBCD(data, 17, 6).value_or(0);
    a.RegID = FromBCD(data, 23, 6).value_or(0);
    a.DayNumber = static_cast<uint16_t>(GetLE(data, 29, 2));
    a.TextLength = static_cast<uint8_t>(data[31]);
    if (a.TextLength < 1 || a.TextLength > 40) return std::nullopt;
    a.Name = data.substr(32, a.TextLength);
    a.MacNumber = static_cast<uint32_t>(GetLE(data, 72, 4));
    a.MacValue = static_cast<uint32_t>(GetLE(data, 76, 4));
    return a;
}

// Four 5-byte totals sit at 3, 8, 13 and 18, and the date follows at 23. The body is
// kDayRecordSize-1 bytes, and Sealed adds the check byte.
ByteString TDayRecord::Encode() const {
    ByteString r(kDayRecordSize - 1, '\0');
    PutLE(r, 0, DayNumber, 2);
    r[2] = static_cast<char>(Operator);
    for (int i = 0; i < 4; ++i) PutLE(r, 3 + 5 * static_cast<size_t>(i), Totals[i], 5);
    r.replace(23, 5, Date.ToBin());
    PutLE(r, 28, FirstOpAddress, 4);
    PutLE(r, 32, MacNumber, 4);
    PutLE(r, 36, MacValue, 4);
    return Sealed(r);
}

// Checks all of data for 0xFF, so callers pass exactly one record, as Scan and Verify do.
std::optional<TDayRecord> TDayRecord::Decode(const ByteString& data) {
    if (data.size() < static_cast<size_t>(kDayRecordSize) || AllFF(data)) return std::nullopt;
    if (XorOf(data.substr(0, kDayRecordSize - 1)) != static_cast<uint8_t>(data[kDayRecordSize - 1])) return std::nullopt;
    TDayRecord d;
    d.DayNumber = static_cast<uint16_t>(GetLE(data, 0, 2));
    d.Operator = static_cast<uint8_t>(data[2]);
    for (int i = 0; i < 4; ++i) d.Totals[i] = GetLE(data, 3 + 5 * static_cast<size_t>(i), 5);
    d.Date = TEmuDateTime::FromBin(data, 23);
    d.FirstOpAddress = static_cast<uint32_t>(GetLE(data, 28, 4));
    d.MacNumber = static_cast<uint32_t>(GetLE(data, 32, 4));
    d.MacValue = static_cast<uint32_t>(GetLE(data, 36, 4));
    return d;
}

// A 6-byte head, then the text cut or padded with blanks to textLength, then the check byte. That
// makes textLength+7 bytes, for example 47 when textLength is 40.
ByteString TTextRecord::Encode(int textLength) const {
    ByteString r(6, '\0');
    PutLE(r, 0, MacNumber, 4);
    r[4] = static_cast<char>(Binding);
    r[5] = static_cast<char>(Department);
    ByteString t = Text.substr(0, static_cast<size_t>(textLength));
    t.resize(static_cast<size_t>(textLength), ' ');
    return Sealed(r + t);
}

// Must use the same textLength the record was encoded with, otherwise the size and check-byte
// position are wrong.
std::optional<TTextRecord> TTextRecord::Decode(const ByteString& data, int textLength) {
    size_t size = static_cast<size_t>(textLength) + 7;
    if (data.size() < size || AllFF(data.substr(0, size))) return std::nullopt;
    if (XorOf(data.substr(0, size - 1)) != static_cast<uint8_t>(data[size - 1])) return std::nullopt;
    TTextRecord t;
    t.MacNumber = static_cast<uint32_t>(GetLE(data, 0, 4));
    t.Binding = static_cast<uint8_t>(data[4]);
    t.Department = static_cast<uint8_t>(data[5]);
    t.Text = data.substr(6, static_cast<size_t>(textLength));
    return t;
}

namespace DocRecord {
namespace {
// Byte 0 holds the record type; the rest stay zero up to the check byte.
ByteString Body(Type type) {
    ByteString r(kDocRecordSize - 1, '\0');
    r[0] = static_cast<char>(type);
    return r;
}
}  // namespace

ByteString MakeHeader(const TEmuDateTime& date, uint8_t op, uint8_t docType, uint16_t day, uint32_t total) {
    ByteString r = Body(Header);
    r.replace(1, 5, date.ToBin());
    r[6] = static_cast<char>(op);
    r[7] = static_cast<char>(docType);
    PutLE(r, 8, day, 2);
    PutLE(r, 10, total, 4);
    return Sealed(r);
}

ByteString MakeLine(uint8_t department, uint32_t amount, uint32_t quantity, uint32_t address) {
    ByteString r = Body(Line);
    r[1] = static_cast<char>(department);
    PutLE(r, 2, amount, 4);
    PutLE(r, 6, quantity, 4);
    PutLE(r, 10, address, 4);
    return Sealed(r);
}

ByteString MakeDiscountMarkup(uint32_t discount, uint32_t markup) {
    ByteString r = Body(DiscountMarkup);
    PutLE(r, 1, discount, 4);
    PutLE(r, 5, markup, 4);
    return Sealed(r);
}

ByteString MakeTextRef(uint32_t textAddress) {
    ByteString r = Body(TextRef);
    // Stores the address doubled, and IndexDocRecord halves it again. For example 0x1234 is stored
    // as 0x2468.
    PutLE(r, 1, static_cast<uint64_t>(textAddress) * 2, 4);
    return Sealed(r);
}

ByteString MakeClosing(uint32_t macNumber, uint32_t macValue) {
    ByteString r = Body(Closing);
    PutLE(r, 1, macNumber, 4);
    PutLE(r, 5, macValue, 4);
    return Sealed(r);
}
}  // namespace DocRecord

// Whole records per page times the pages of the area. Leftover bytes at a page's end are not
// counted.
uint32_t TArchive::DocCapacity() const {
    return static_cast<uint32_t>(map_.DocLast - map_.DocFirst + 1) * (kPageSize / kDocRecordSize);
}

// Days are grouped kDaysPerBlock to a block, and blocks are packed kPageSize/kBlockSize to a page.
uint32_t TArchive::DayCapacity() const {
    return static_cast<uint32_t>(map_.DayLast - map_.DayFirst + 1) * (kPageSize / kBlockSize) * kDaysPerBlock;
}

uint32_t TArchive::TextCapacity() const {
    int last = std::min(map_.TextLast, kPageCount - 1);
    return static_cast<uint32_t>(last - map_.TextFirst + 1) * (kPageSize / kBlockSize) *
           static_cast<uint32_t>(TextsPerBlock());
}

// Nearly full means 95 percent of any area is used, computed in 64 bits to avoid overflow. For
// example 950 of 1000 counts as nearly full. The text area counts only once a text length is set.
bool TArchive::NearlyFull() const {
    auto nearly = [](uint32_t used, uint32_t capacity) { return capacity > 0 && used * 100ull >= capacity * 95ull; };
    return nearly(nextDoc_, DocCapacity()) || nearly(nextDay_, DayCapacity()) ||
           (textLength_ > 0 && nearly(nextText_, TextCapacity()));
}

// Document records are packed one after another from the first document page.
uint32_t TArchive::DocAddress(uint32_t index) const {
    return static_cast<uint32_t>(map_.DocFirst) * kPageSize + index * kDocRecordSize;
}

// Index kDaysPerBlock+1, for example, lands in the second block, second slot.
uint32_t TArchive::DayAddress(uint32_t index) const {
    return static_cast<uint32_t>(map_.DayFirst) * kPageSize + (index / kDaysPerBlock) * kBlockSize +
           (index % kDaysPerBlock) * kDayRecordSize;
}

uint32_t TArchive::TextAddress(uint32_t index) const {
    auto n = static_cast<uint32_t>(TextsPerBlock());
    return static_cast<uint32_t>(map_.TextFirst) * kPageSize + (index / n) * kBlockSize +
           (index % n) * static_cast<uint32_t>(TextRecordSize());
}

// The same block layout as TextAddress, but counted from kTextAddressBase; TextAt maps this form
// back to an index.
uint32_t TArchive::TextHostAddress(uint32_t index) const {
    auto n = static_cast<uint32_t>(TextsPerBlock());
    return kTextAddressBase + (index / n) * kBlockSize + (index % n) * static_cast<uint32_t>(TextRecordSize());
}

std::optional<TActivationRecord> TArchive::Activation() const {
    return TActivationRecord::Decode(memory_.Read(TActivationRecord::kAddress, kPageSize / 2));
}

// Sets textLength_ as well, so text appends work without a fresh Scan.
void TArchive::WriteActivation(const TActivationRecord& rec) {
    memory_.Write(TActivationRecord::kAddress, rec.Encode());
    textLength_ = rec.TextLength;
}

// Each area is read from slot 0 up to its first erased slot or its capacity, and that index
// becomes the next append slot.
void TArchive::Scan() {
    auto act = Activation();
    textLength_ = act ? act->TextLength : 0;
    documents_.clear();
    days_.clear();
    working_ = TStoredDocument{};

    nextDoc_ = 0;
    for (uint32_t cap = DocCapacity(); nextDoc_ < cap; ++nextDoc_) {
        ByteString rec = memory_.Read(DocAddress(nextDoc_), kDocRecordSize);
        if (AllFF(rec)) break;
        // A record with a bad check byte still advances nextDoc_; IndexDocRecord merely ignores
        // it.
        IndexDocRecord(rec);
    }
    nextDay_ = 0;
    for (uint32_t cap = DayCapacity(); nextDay_ < cap; ++nextDay_) {
        ByteString rec = memory_.Read(DayAddress(nextDay_), kDayRecordSize);
        if (AllFF(rec)) break;
        // A day that fails to decode is left out of days_ but still takes its slot.
        if (auto d = TDayRecord::Decode(rec)) days_.push_back(*d);
    }
    nextText_ = 0;
    // Texts are probed with IsErased because their size depends on the text length, which is zero
    // without an activation.
    if (textLength_ > 0) {
        for (uint32_t cap = TextCapacity(); nextText_ < cap; ++nextText_) {
            if (memory_.IsErased(TextAddress(nextText_), static_cast<size_t>(TextRecordSize()))) break;
        }
    }
}

// Records accumulate in working_ until a Closing record turns them into a document. Records with a
// bad check byte, and records of unknown type, are skipped.
void TArchive::IndexDocRecord(const ByteString& rec) {
    if (XorOf(rec.substr(0, kDocRecordSize - 1)) != static_cast<uint8_t>(rec[kDocRecordSize - 1])) return;
    switch (static_cast<uint8_t>(rec[0])) {
        case DocRecord::Line:
            working_.Lines.push_back(TStoredLine{static_cast<uint8_t>(rec[1]), static_cast<uint32_t>(GetLE(rec, 2, 4)),
                                                 static_cast<uint32_t>(GetLE(rec, 6, 4))});
            break;
        case DocRecord::DiscountMarkup:
            working_.Discount += static_cast<uint32_t>(GetLE(rec, 1, 4));
            working_.Markup += static_cast<uint32_t>(GetLE(rec, 5, 4));
            break;
        case DocRecord::TextRef:
            working_.TextAddresses.push_back(static_cast<uint32_t>(GetLE(rec, 1, 4) >> 1));
            break;
        case DocRecord::Header:
            working_.Date = TEmuDateTime::FromBin(rec, 1);
            working_.Operator = static_cast<uint8_t>(rec[6]);
            working_.Type = static_cast<uint8_t>(rec[7]);
            working_.DayNumber = static_cast<uint16_t>(GetLE(rec, 8, 2));
            working_.Total = static_cast<uint32_t>(GetLE(rec, 10, 4));
            break;
        case DocRecord::Closing:
            working_.MacNumber = static_cast<uint32_t>(GetLE(rec, 1, 4));
            working_.MacValue = static_cast<uint32_t>(GetLE(rec, 5, 4));
            // Header fields are not reset after this, but the next document's Header overwrites
            // them.
            documents_.push_back(working_);
            working_.Lines.clear();
            working_.TextAddresses.clear();
            working_.Discount = working_.Markup = 0;
            break;
        default:
            break;
    }
}

void TArchive::AppendDocRecords(const std::vector<ByteString>& records) {
    // The whole batch is checked against capacity first, so a batch that does not fit writes
    // nothing.
    if (nextDoc_ + records.size() > DocCapacity()) throw std::length_error("document area full");
    for (const auto& rec : records) {
        memory_.Write(DocAddress(nextDoc_++), rec);
        IndexDocRecord(rec);
    }
}

// Returns the host-form address of the new record, the form TextAt accepts.
uint32_t TArchive::AppendText(const TTextRecord& rec) {
    if (textLength_ <= 0 || nextText_ >= TextCapacity()) throw std::length_error("text area full");
    memory_.Write(TextAddress(nextText_), rec.Encode(textLength_));
    return TextHostAddress(nextText_++);
}

void TArchive::AppendDay(const TDayRecord& rec) {
    if (nextDay_ >= DayCapacity()) throw std::length_error("day area full");
    memory_.Write(DayAddress(nextDay_++), rec.Encode());
    days_.push_back(rec);
}

// Rejects addresses below the base, off a record boundary, past the records of a block, or not yet
// written. With 47-byte records, offset 94 in block 0 gives index 2.
std::optional<TTextRecord> TArchive::TextAt(uint32_t hostAddress) const {
    if (textLength_ <= 0 || hostAddress < kTextAddressBase) return std::nullopt;
    uint32_t offset = hostAddress - kTextAddressBase;
    uint32_t block = offset / kBlockSize, inBlock = offset % kBlockSize;
    if (inBlock % static_cast<uint32_t>(TextRecordSize()) != 0) return std::nullopt;
    uint32_t idx = block * static_cast<uint32_t>(TextsPerBlock()) + inBlock / static_cast<uint32_t>(TextRecordSize());
    if (inBlock / static_cast<uint32_t>(TextRecordSize()) >= static_cast<uint32_t>(TextsPerBlock()) ||
        idx >= nextText_)
        return std::nullopt;
    return TTextRecord::Decode(memory_.Read(TextAddress(idx), static_cast<size_t>(TextRecordSize())), textLength_);
}

// Document records need only a good check byte, while days and texts must decode fully. An erased
// slot below a next index therefore fails.
bool TArchive::Verify() const {
    for (uint32_t i = 0; i < nextDoc_; ++i) {
        ByteString rec = memory_.Read(DocAddress(i), kDocRecordSize);
        if (XorOf(rec.substr(0, kDocRecordSize - 1)) != static_cast<uint8_t>(rec[kDocRecordSize - 1])) return false;
    }
    for (uint32_t i = 0; i < nextDay_; ++i) {
        if (!TDayRecord::Decode(memory_.Read(DayAddress(i), kDayRecordSize))) return false;
    }
    for (uint32_t i = 0; i < nextText_; ++i) {
        if (!TTextRecord::Decode(memory_.Read(TextAddress(i), static_cast<size_t>(TextRecordSize())), textLength_))
            return false;
    }
    return true;
}

}  // namespace cronal::emu
