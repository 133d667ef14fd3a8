// The EKLZ archive: 65536 pages of 512 bytes, erased to FF, and the records the device keeps in it.
//
// Page 0, second half: the activation record. The day totals, document and free-text records live in
// the page ranges of a memory map chosen by the firmware version. Every day, document and text record
// ends with a check byte, the XOR of its other bytes; multi-byte numbers are little-endian.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "common/Types.h"
#include "emulator/EmuCodec.h"

namespace cronal::emu {

constexpr int kPageCount = 65536;
constexpr int kPageSize = 512;
constexpr int kBlockSize = 256;
constexpr int kDocRecordSize = 16;
constexpr int kDayRecordSize = 41;
constexpr int kDaysPerBlock = 6;
// The address the host gives the first free-text record; text references hold twice a text's address.
constexpr uint32_t kTextAddressBase = 0xE06300;

// Page ranges (inclusive) of the archive areas.
struct TMemoryMap {
    char Name = 'B';
    int DayFirst = 1536, DayLast = 1791;
    int DocFirst = 1792, DocLast = 57442;
    int TextFirst = 57443, TextLast = 65535;

    static TMemoryMap A();
    static TMemoryMap B();
    // Map A for firmware 09.05.07 and older (digits at positions 3-4, 6-7, 9-10 of the version text),
    // map B otherwise, also when those positions are not digits.
    static TMemoryMap ForVersion(const ByteString& versionCp866);
};

uint8_t XorOf(const ByteString& data);

// The raw 32 MiB.
class TArchiveMemory {
public:
    TArchiveMemory();
    void Erase();
    ByteString Read(uint32_t address, size_t count) const;
    void Write(uint32_t address, const ByteString& data);
    ByteString Page(int page) const { return Read(static_cast<uint32_t>(page) * kPageSize, kPageSize); }
    bool IsErased(uint32_t address, size_t count) const;
    bool PageErased(int page) const { return IsErased(static_cast<uint32_t>(page) * kPageSize, kPageSize); }

private:
    // The bytes are kept inverted, so that memory fresh from the system (zeros, mapped only when first
    // written) reads as erased flash (FF) without being touched.
    struct TFree {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t[], TFree> bytes_;
};

// Activation record, 80 bytes at the start of the second half of page 0.
struct TActivationRecord {
    TEmuDateTime Date;
    ByteString EcrSerial;  // 12 decimal digit characters
    uint64_t TaxID = 0;    // stored as 12-digit packed BCD
    uint64_t RegID = 0;    // stored as 12-digit packed BCD
    uint16_t DayNumber = 0;
    uint8_t TextLength = 0;
    ByteString Name;  // TextLength bytes of CP866
    uint32_t MacNumber = 0, MacValue = 0;

    static constexpr uint32_t kAddress = kPageSize / 2;
    static constexpr int kSize = 80;
    ByteString Encode() const;
    static std::optional<TActivationRecord> Decode(const ByteString& data);
};

// Day totals record, 41 bytes; six fill the first 246 bytes of each 256-byte block.
struct TDayRecord {
    uint16_t DayNumber = 0;
    uint8_t Operator = 0;
    uint64_t Totals[4] = {0, 0, 0, 0};  // sales, purchases, sale returns, purchase returns (kopecks)
    TEmuDateTime Date;
    uint32_t FirstOpAddress = 0;
    uint32_t MacNumber = 0, MacValue = 0;

    ByteString Encode() const;
    static std::optional<TDayRecord> Decode(const ByteString& data);  // nothing when erased or the check fails
};

// Free-text record, TextLength + 7 bytes.
struct TTextRecord {
    uint32_t MacNumber = 0;
    uint8_t Binding = 0;
    uint8_t Department = 0;
    ByteString Text;  // exactly TextLength bytes of CP866

    ByteString Encode(int textLength) const;
    static std::optional<TTextRecord> Decode(const ByteString& data, int textLength);
};

// The 16-byte document records: byte 0 the type, byte 15 the check byte.
namespace DocRecord {
enum Type : uint8_t { Line = 1, DiscountMarkup = 2, TextRef = 3, Closing = 4, Header = 5 };
ByteString MakeHeader(const TEmuDateTime& date, uint8_t op, uint8_t docType, uint16_t day, uint32_t total);
ByteString MakeLine(uint8_t department, uint32_t amount, uint32_t quantity, uint32_t address);
ByteString MakeDiscountMarkup(uint32_t discount, uint32_t markup);
ByteString MakeTextRef(uint32_t textAddress);
ByteString MakeClosing(uint32_t macNumber, uint32_t macValue);
}  // namespace DocRecord

// A document as the device finds it again in its archive.
struct TStoredLine {
    uint8_t Department = 0;
    uint32_t Amount = 0, Quantity = 0;
};
struct TStoredDocument {
    TEmuDateTime Date;
    uint8_t Operator = 0, Type = 0;
    uint16_t DayNumber = 0;
    uint32_t Total = 0;
    std::vector<TStoredLine> Lines;
    uint32_t Discount = 0, Markup = 0;
    std::vector<uint32_t> TextAddresses;
    uint32_t MacNumber = 0, MacValue = 0;
};

// The archive areas with their write positions and an index of what they hold. The positions are found
// again by scanning the memory (first erased record of each area), as the device does when it starts.
class TArchive {
public:
    explicit TArchive(TArchiveMemory& memory) : memory_(memory) {}

    void SetMap(const TMemoryMap& map) { map_ = map; }
    const TMemoryMap& Map() const { return map_; }
    TArchiveMemory& Memory() { return memory_; }

    // Rebuilds write positions and index from the memory.
    void Scan();

    std::optional<TActivationRecord> Activation() const;
    void WriteActivation(const TActivationRecord& rec);
    int TextLength() const { return textLength_; }

    uint32_t DocCapacity() const;
    uint32_t DayCapacity() const;
    uint32_t TextCapacity() const;
    uint32_t DocUsed() const { return nextDoc_; }
    uint32_t DayUsed() const { return nextDay_; }
    uint32_t TextUsed() const { return nextText_; }
    bool NearlyFull() const;

    // Memory address of the next document record.
    uint32_t NextDocAddress() const { return DocAddress(nextDoc_); }
    // Writes document records; the caller checks the room first.
    void AppendDocRecords(const std::vector<ByteString>& records);
    // Writes a text record and returns the address the host will give it.
    uint32_t AppendText(const TTextRecord& rec);
    void AppendDay(const TDayRecord& rec);
    // Memory address and host address of the next text record.
    uint32_t NextTextHostAddress() const { return TextHostAddress(nextText_); }

    const std::vector<TStoredDocument>& Documents() const { return documents_; }
    const std::vector<TDayRecord>& Days() const { return days_; }
    std::optional<TTextRecord> TextAt(uint32_t hostAddress) const;

    // Checks every record up to the write positions; false at the first damaged one.
    bool Verify() const;

private:
    uint32_t DocAddress(uint32_t index) const;
    uint32_t DayAddress(uint32_t index) const;
    uint32_t TextAddress(uint32_t index) const;
    uint32_t TextHostAddress(uint32_t index) const;
    int TextRecordSize() const { return textLength_ + 7; }
    int TextsPerBlock() const { return textLength_ > 0 ? kBlockSize / TextRecordSize() : 0; }
    void IndexDocRecord(const ByteString& rec);

    TArchiveMemory& memory_;
    TMemoryMap map_;
    int textLength_ = 0;
    uint32_t nextDoc_ = 0, nextDay_ = 0, nextText_ = 0;
    std::vector<TStoredDocument> documents_;
    std::vector<TDayRecord> days_;
    TStoredDocument working_;
};

}  // namespace cronal::emu
