// Byte strings against numbers, packed BCD and hex text, the printable forms of raw bytes,
// and the texts of the EKLZ flags byte and document types.
#include "common/StrUtils.h"

#include <cstdio>

#include "common/Errors.h"

namespace cronal {

namespace {

// Indexed by a nibble 0..15, so every byte gives two upper-case digits.
const char kHexDigits[] = "0123456789ABCDEF";

// Thrown by CheckRange when bytes lie outside the data, and by the parameter checks when a count
// is out of range.
const char kInvalidDataLength[] = "Неверная длина данных";
const char kInvalidParameter[] = "Invalid parameter value";

// Value of one hexadecimal digit, or -1.
int HexDigitValue(char c) {
    // Digits give 0..9 and letters of either case give 10..15. Any other character gives -1, which
    // each caller takes as "not hex".
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The bytes [offset, offset + count) must lie inside data.
void CheckRange(const ByteString& data, size_t offset, int count) {
    // Tested as offset, then count against the bytes left, so offset + count is never formed. A
    // negative count becomes a huge size_t and throws.
    if (offset > data.size() || static_cast<size_t>(count) > data.size() - offset)
        throw Exception(kInvalidDataLength);
}

// Blanks and control characters count as white space at the ends of a token.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Reads a short token as a hexadecimal number; false when it is not one.
bool ParseHexToken(const std::string& token, unsigned& value) {
    // HexToStr passes tokens of at most two characters, so value stays within 0..255 there.
    if (token.empty()) return false;
    value = 0;
    for (char c : token) {
        int d = HexDigitValue(c);
        if (d < 0) return false;
        value = value * 16 + static_cast<unsigned>(d);
    }
    return true;
}

}  // namespace

// Both ends stop at the first byte above 0x20; bytes 0x80 and up stay, as the compare is unsigned.
// An all-white text gives "".
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsTrimmed(s[b])) ++b;
    while (e > b && IsTrimmed(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Only the space character is cut; tabs and control bytes stay. All blanks gives "".
std::string TrimBlanks(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

// "a\r\nb\n" with CrLf gives ["a", "b\n"], because a lone LF is not a break there; with CrLfOrLf
// it gives ["a", "b"]. Empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text, TLineBreak breaks) {
    std::vector<std::string> lines;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        size_t length = 0;  // of the break at i, 0 when none
        // CR LF is tested first, so under Any it is one break of length 2, not a CR break followed
        // by an LF break.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            length = 2;
        } else if ((c == '\n' && breaks != TLineBreak::CrLf) || (c == '\r' && breaks == TLineBreak::Any)) {
            length = 1;
        }
        if (length == 0) {
            ++i;
            continue;
        }
        lines.push_back(text.substr(start, i - start));
        i += length;
        start = i;
    }
    // Only a non-empty tail is added. "a\n\n" with CrLfOrLf gives ["a", ""]: the inner empty line
    // stays and the final break adds none.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::vector<std::string> SplitCrLf(const std::string& text) { return SplitLines(text, TLineBreak::CrLf); }

std::string BoolTo01(bool value) { return value ? "1" : "0"; }

// ("abc", 5) gives "abc  " and ("abcdef", 3) gives "abc"; a width of 0 or less gives "".
std::string AlignLeft(const std::string& text, int width) {
    if (width <= 0) return {};
    std::string result = text.substr(0, static_cast<size_t>(width));
    result.append(static_cast<size_t>(width) - result.size(), ' ');
    return result;
}

// The cut keeps the left part: ("12345", 3) gives "123", and ("7", 3) gives "007".
std::string AddLeadingZeros(const std::string& text, int width) {
    if (width <= 0) return {};
    std::string result = text.substr(0, static_cast<size_t>(width));
    result.insert(0, static_cast<size_t>(width) - result.size(), '0');
    return result;
}

// The same cut as AlignLeft, but padded with zero bytes: ("ab", 4) gives "ab\0\0".
std::string PadWithNulls(const std::string& text, int width) {
    if (width <= 0) return {};
    std::string result = text.substr(0, static_cast<size_t>(width));
    result.append(static_cast<size_t>(width) - result.size(), '\0');
    return result;
}

std::string ReverseStr(const std::string& text) { return std::string(text.rbegin(), text.rend()); }

// Bytes 01 02 give 0x0102 = 258. At most 8 bytes, so the result always fits 64 bits.
uint64_t BinToInt(const ByteString& data, size_t offset, int count) {
    if (count < 1 || count > 8) throw Exception(kInvalidParameter);
    CheckRange(data, offset, count);
    uint64_t result = 0;
    for (int i = 0; i < count; ++i)
        result = (result << 8) | static_cast<unsigned char>(data[offset + i]);
    return result;
}

// The loop starts at the last byte, so it ends in the high position: bytes 01 02 give 0x0201 =
// 513.
uint64_t BinToIntLE(const ByteString& data, size_t offset, int count) {
    if (count < 1 || count > 8) throw Exception(kInvalidParameter);
    // Dump records are read with this; a cut record must not read past the data.
    CheckRange(data, offset, count);
    uint64_t result = 0;
    for (int i = count - 1; i >= 0; --i)
        result = (result << 8) | static_cast<unsigned char>(data[offset + i]);
    return result;
}

// Filled from the right end; higher bytes of value are dropped: IntToBin(2, 0x123456) gives 34 56.
// The loop stops once value is 0, leaving zero bytes in front.
ByteString IntToBin(int count, uint64_t value) {
    if (count <= 0) return {};
    ByteString result(static_cast<size_t>(count), '\0');
    for (int i = count - 1; i >= 0 && value != 0; --i) {
        result[i] = static_cast<char>(value & 0xFF);
        value >>= 8;
    }
    return result;
}

// Leading zeros do not count toward the 16 significant digits, so "00000000000000000FF" passes and
// 17 significant digits throw. A top bit set comes out negative: "FFFFFFFFFFFFFFFF" gives -1.
// Blanks are not hex and throw.
int64_t HexToInt(const std::string& text) {
    if (text.empty()) throw NotAnIntegerError(text);
    uint64_t value = 0;
    size_t significant = 0;
    for (char c : text) {
        int d = HexDigitValue(c);
        if (d < 0) throw NotAnIntegerError(text);
        if (value != 0 || d != 0) ++significant;
        if (significant > 16) throw NotAnIntegerError(text);
        value = (value << 4) | static_cast<uint64_t>(d);
    }
    return static_cast<int64_t>(value);
}

ByteString IntToBCD(int64_t value, int count) {
    if (count < 1) throw Exception(kInvalidParameter);
    if (value < 0) throw NotABcdError(std::to_string(value));
    // The largest value is 2 * count nines; from ten bytes on every int64 fits.
    if (count < 10) {
        // For count 2 the maximum is 9999, so 10000 throws. Below ten bytes there are at most 18
        // nines, which int64 holds.
        int64_t maximum = 0;
        for (int i = 0; i < 2 * count; ++i) maximum = maximum * 10 + 9;
        if (value > maximum) throw Exception(kInvalidParameter);
    }
    // Two digits per byte, high nibble first: 1234 with count 3 becomes "001234", then bytes 00 12
    // 34.
    std::string digits = AddLeadingZeros(std::to_string(value), 2 * count);
    ByteString result(static_cast<size_t>(count), '\0');
    for (int i = 0; i < count; ++i)
        result[i] = static_cast<char>(((digits[2 * i] - '0') << 4) | (digits[2 * i + 1] - '0'));
    return result;
}

// At most 9 bytes keeps 18 decimal digits within int64. A nibble above 9 throws with the whole
// field as packed hex: bytes 12 3A give "123A".
int64_t BCDToInt(const ByteString& data, size_t offset, int count) {
    if (count < 1 || count > 9) throw EConvertError("Invalid BCD digit count " + std::to_string(count));
    CheckRange(data, offset, count);
    int64_t result = 0;
    for (int i = 0; i < count; ++i) {
        unsigned char b = static_cast<unsigned char>(data[offset + i]);
        unsigned hi = b >> 4, lo = b & 0x0F;
        if (hi > 9 || lo > 9)
            throw NotABcdError(StrToHexPacked(data.substr(offset, count)));
        // Each byte adds two decimal digits: 12 34 gives 12, then 1234.
        result = result * 100 + hi * 10 + lo;
    }
    return result;
}

// Two digits per byte plus a blank between, so n*3-1. Empty data returns early, since 0*3-1 would
// wrap.
std::string StrToHex(const ByteString& data) {
    std::string result;
    if (data.empty()) return result;
    result.reserve(data.size() * 3 - 1);
    for (size_t i = 0; i < data.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(data[i]);
        if (i != 0) result += ' ';
        result += kHexDigits[b >> 4];
        result += kHexDigits[b & 0x0F];
    }
    return result;
}

std::string StrToHexPacked(const ByteString& data) {
    std::string result;
    result.reserve(data.size() * 2);
    for (unsigned char b : data) {
        result += kHexDigits[b >> 4];
        result += kHexDigits[b & 0x0F];
    }
    return result;
}

// Reads "02 1A FF", "021AFF" and "2 1A FF" alike. A token ends after two characters or at a
// blank; tabs and other control characters are only dropped at the ends of a token. The first
// token that is not hexadecimal ends the reading, and what was gathered so far is returned.
ByteString HexToStr(const std::string& text) {
    // A tab only trims, it does not end a token: "2\t3" gives token "23", one byte 23h. "2 1A"
    // gives 02 1A, because the blank closes "2". "1G" gives nothing.
    ByteString result;
    std::string token;
    for (char c : text) {
        token += c;
        token = Trim(token);
        if (!token.empty() && (token.size() == 2 || c == ' ')) {
            unsigned value;
            if (!ParseHexToken(token, value)) return result;
            result += static_cast<char>(value);
            token.clear();
        }
    }
    // A single digit left at the end is kept: "021" gives 02 01. A leftover character that is not
    // hex is dropped.
    if (token.size() == 1) {
        unsigned value;
        if (ParseHexToken(token, value)) result += static_cast<char>(value);
    }
    return result;
}

// Byte 13 becomes '#$0D', quotes included. Bytes 32 and up, high bytes too, are copied as they
// are.
std::string StrToPrintable(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 32) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "'#$%.2X'", b);
            result += buf;
        } else {
            result += c;
        }
    }
    return result;
}

// Same threshold as StrToPrintable, but the length never changes.
std::string StrToDots(const std::string& text) {
    std::string result = text;
    for (char& c : result)
        if (static_cast<unsigned char>(c) < 32) c = '.';
    return result;
}

// 90061001 ms (one day, 1 h, 1 min, 1 s, 1 ms) gives "1 ч. 1 мин. 1 сек. 1 мс. ". Parts that are
// zero are left out, so zero gives "", and a blank always ends the text.
std::string DurationToText(std::chrono::milliseconds span) {
    int64_t ms = span.count();
    if (ms < 0) ms = -ms;
    ms %= 24LL * 60 * 60 * 1000;  // whole days are dropped
    int hours = static_cast<int>(ms / 3600000);
    int minutes = static_cast<int>(ms / 60000 % 60);
    int seconds = static_cast<int>(ms / 1000 % 60);
    int millis = static_cast<int>(ms % 1000);
    std::string result;
    if (hours != 0) result += std::to_string(hours) + " ч. ";
    if (minutes != 0) result += std::to_string(minutes) + " мин. ";
    if (seconds != 0) result += std::to_string(seconds) + " сек. ";
    if (millis != 0) result += std::to_string(millis) + " мс. ";
    return result;
}

// A length equal to minimum passes.
void CheckLength(const ByteString& data, size_t minimum) {
    if (data.size() < minimum) throw Exception("Неверная длина ответа");
}

// Codes 0 to 3 have names; any other code comes back as its decimal number.
std::string DocTypeName(int code) {
    switch (code) {
        case 0: return "Продажа";
        case 1: return "Покупка";
        case 2: return "Возврат продажи";
        case 3: return "Возврат покупки";
        default: return std::to_string(code);
    }
}

// Bit 04h picks the first clause, and the other bits add clauses in a fixed order. The low two
// bits name the document only when 20h is set: 24h gives the 04h clause plus the document clause
// with type 0.
std::string FlagsToText(uint8_t flags) {
    std::string text = (flags & 0x04) ? "Архив открыт" : "Архив закрыт";
    if (flags & 0x08) text += ", ЭКЛЗ активизирована";
    if (flags & 0x40) text += ", смена открыта";
    if (flags & 0x10) text += ", открыт отчет";
    if (flags & 0x20) text += ", открыт документ: " + DocTypeName(flags & 0x03);
    if (flags & 0x80) text += ", авария ЭКЛЗ";
    return " (" + text + ")";
}

}  // namespace cronal
