// The emulator's own field encodings: packed BCD, big-endian and little-endian integers, CP866 text,
// dates and hex. Deliberately independent of the driver's conversions, so that a wrong encoder on the
// host side shows up as a disagreement with the device instead of being mirrored by it.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include "common/Types.h"

namespace cronal::emu {

// Packed BCD, most significant pair first; the value is cut to 2 x count digits.
ByteString ToBCD(uint64_t value, int count);
// Decodes count packed BCD bytes at pos; nothing when a nibble is above 9 or the bytes are missing.
std::optional<uint64_t> FromBCD(const ByteString& data, size_t pos, int count);

// Big-endian unsigned integers (the command and answer fields).
ByteString ToBE(uint64_t value, int count);
uint64_t FromBE(const ByteString& data, size_t pos, int count);

// Little-endian unsigned integers (the archive records).
void PutLE(ByteString& data, size_t pos, uint64_t value, int count);
uint64_t GetLE(const ByteString& data, size_t pos, int count);

// UTF-8 text to CP866 bytes (characters CP866 lacks become '?') and back.
ByteString Utf8ToCp866(const std::string& text);
std::string Cp866ToUtf8(const ByteString& bytes);

// Two upper-case hex digits per byte separated by blanks, and a lenient reader of such text
// (blanks optional); nothing when the text holds a non-hex character or an odd digit count.
std::string ToHex(const ByteString& data);
std::optional<ByteString> FromHex(const std::string& text);

// A device date and time; Year counts from 2000.
struct TEmuDateTime {
    uint8_t Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0;

    auto operator<=>(const TEmuDateTime&) const = default;

    // A real calendar moment (month 1-12, a day the month has, hour 0-23, minute 0-59).
    bool Valid() const;
    // Five packed BCD bytes YY MM DD hh mm, as commands carry them.
    ByteString ToBCD() const;
    static std::optional<TEmuDateTime> FromBCD(const ByteString& data, size_t pos);
    // Five plain bytes in the same order, as the archive records hold them.
    ByteString ToBin() const;
    static TEmuDateTime FromBin(const ByteString& data, size_t pos);
    // "DD.MM.YY hh:mm"
    std::string Text() const;
};

// Kopecks as roubles with two decimals ("1234.56").
std::string MoneyText(uint64_t kopecks);
// Thousandths as units with three decimals ("2.500").
std::string QuantityText(uint64_t thousandths);

}  // namespace cronal::emu
