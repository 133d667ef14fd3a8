/*
 * Converts between numbers, text and bytes: packed BCD and big- and little-endian integers, CP866
 * and UTF-8 through one table of the upper 128 CP866 characters, hex dumps, and the five-field
 * date and time in BCD, binary and text forms. Encoders drop whatever does not fit their byte
 * count. The BCD and hex parsers answer malformed input with nullopt, while FromBE, GetLE, PutLE
 * and FromBin use at() and throw std::out_of_range past the end.
 */
#include "emulator/EmuCodec.h"

#include <cstdio>

namespace cronal::emu {

// Produces packed BCD with the most significant pair first, filled from the last byte backwards;
// digits beyond 2 × count are dropped. ToBCD(12345, 3) gives 01 23 45, and ToBCD(12345, 2) gives
// 23 45.
ByteString ToBCD(uint64_t value, int count) {
    ByteString out(static_cast<size_t>(count), '\0');
    for (int i = count - 1; i >= 0; --i) {
        int low = static_cast<int>(value % 10);
        value /= 10;
        int high = static_cast<int>(value % 10);
        value /= 10;
        out[static_cast<size_t>(i)] = static_cast<char>((high << 4) | low);
    }
    return out;
}

// Gives nullopt when the bytes run past the end or any nibble is above 9; 12 34 decodes to 1234.
std::optional<uint64_t> FromBCD(const ByteString& data, size_t pos, int count) {
    if (pos + static_cast<size_t>(count) > data.size()) return std::nullopt;
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        auto b = static_cast<uint8_t>(data[pos + static_cast<size_t>(i)]);
        int high = b >> 4, low = b & 0x0F;
        if (high > 9 || low > 9) return std::nullopt;
        value = value * 100 + static_cast<uint64_t>(high * 10 + low);
    }
    return value;
}

// Writes big-endian; bytes above count are dropped, so 0x1234 with count 1 gives 34.
ByteString ToBE(uint64_t value, int count) {
    ByteString out(static_cast<size_t>(count), '\0');
    for (int i = count - 1; i >= 0; --i) {
        out[static_cast<size_t>(i)] = static_cast<char>(value & 0xFF);
        value >>= 8;
    }
    return out;
}

uint64_t FromBE(const ByteString& data, size_t pos, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | static_cast<uint8_t>(data.at(pos + static_cast<size_t>(i)));
    return value;
}

// Overwrites count bytes in place, lowest byte first; data must already reach pos + count.
void PutLE(ByteString& data, size_t pos, uint64_t value, int count) {
    for (int i = 0; i < count; ++i) {
        data.at(pos + static_cast<size_t>(i)) = static_cast<char>(value & 0xFF);
        value >>= 8;
    }
}

// Reads from the last byte down, so the first byte ends up lowest: 34 12 gives 0x1234.
uint64_t GetLE(const ByteString& data, size_t pos, int count) {
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(data.at(pos + static_cast<size_t>(i)));
    return value;
}

namespace {

// Unicode code points of the CP866 bytes 0x80 to 0xFF.
const char32_t kCp866High[128] = {
    // 0x80-0x9F: А..Я
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B,
    0x042C, 0x042D, 0x042E, 0x042F,
    // 0xA0-0xAF: а..п
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D,
    0x043E, 0x043F,
    // 0xB0-0xDF: shades and box drawing
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C,
    0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518,
    0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0-0xEF: р..я
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D,
    0x044E, 0x044F,
    // 0xF0-0xFF
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4,
    0x25A0, 0x00A0};

// One to three bytes are enough because every table entry is below 0x10000.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

// Decodes one UTF-8 sequence per step from its lead byte. A byte that cannot start a sequence
// gives '?', and decoding goes on at the next byte. A sequence cut off by the end gives one '?'
// and ends the output.
ByteString Utf8ToCp866(const std::string& text) {
    ByteString out;
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<uint8_t>(text[i]);
        char32_t cp;
        size_t len;
        if (c < 0x80) {
            cp = c, len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F, len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F, len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07, len = 4;
        } else {
            out.push_back('?');
            ++i;
            continue;
        }
        if (i + len > text.size()) {
            out.push_back('?');
            break;
        }
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
        i += len;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        // Any other code point is found by a linear search of the table; characters CP866 lacks
        // become '?'.
        char mapped = '?';
        for (int k = 0; k < 128; ++k) {
            if (kCp866High[k] == cp) {
                mapped = static_cast<char>(0x80 + k);
                break;
            }
        }
        out.push_back(mapped);
    }
    return out;
}

// Each byte maps to exactly one character, so output characters match input bytes one for one.
std::string Cp866ToUtf8(const ByteString& bytes) {
    std::string out;
    for (char ch : bytes) {
        auto b = static_cast<uint8_t>(ch);
        AppendUtf8(out, b < 0x80 ? char32_t(b) : kCp866High[b - 0x80]);
    }
    return out;
}

// Writes uppercase digit pairs separated by one space, e.g. bytes 01 AB give "01 AB"; empty data
// gives an empty string.
std::string ToHex(const ByteString& data) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < data.size(); ++i) {
        if (i) out.push_back(' ');
        auto b = static_cast<uint8_t>(data[i]);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

// Accepts either case and skips spaces, tabs, colons and commas anywhere, even between the two
// digits of a byte, so "A B" gives AB. Any other character, or an odd number of digits, gives
// nullopt.
std::optional<ByteString> FromHex(const std::string& text) {
    ByteString out;
    int pending = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else if (c == ' ' || c == '\t' || c == ':' || c == ',') continue;
        else return std::nullopt;
        if (pending < 0) {
            pending = v;
        } else {
            out.push_back(static_cast<char>(pending * 16 + v));
            pending = -1;
        }
    }
    if (pending >= 0) return std::nullopt;
    return out;
}

bool TEmuDateTime::Valid() const {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Month is checked before it indexes days, which keeps the lookup in range.
    if (Year > 99 || Month < 1 || Month > 12 || Hour > 23 || Minute > 59 || Day < 1) return false;
    int limit = days[Month - 1];
    if (Month == 2 && (Year % 4 == 0)) limit = 29;  // 2000 to 2099: every fourth year is a leap year
    return Day <= limit;
}

// Writes five BCD bytes in the order year, month, day, hour, minute; a field above 99 loses its
// hundreds digit.
ByteString TEmuDateTime::ToBCD() const {
    return emu::ToBCD(Year, 1) + emu::ToBCD(Month, 1) + emu::ToBCD(Day, 1) + emu::ToBCD(Hour, 1) +
           emu::ToBCD(Minute, 1);
}

// Only checks that each of the five bytes is decimal BCD; Valid is not called, so 31 February
// decodes and the caller must check it.
std::optional<TEmuDateTime> TEmuDateTime::FromBCD(const ByteString& data, size_t pos) {
    TEmuDateTime d;
    uint8_t* fields[5] = {&d.Year, &d.Month, &d.Day, &d.Hour, &d.Minute};
    for (int i = 0; i < 5; ++i) {
        auto v = emu::FromBCD(data, pos + static_cast<size_t>(i), 1);
        if (!v) return std::nullopt;
        *fields[i] = static_cast<uint8_t>(*v);
    }
    return d;
}

// Uses the same field order as ToBCD, with each field as a plain byte.
ByteString TEmuDateTime::ToBin() const {
    ByteString out;
    for (uint8_t v : {Year, Month, Day, Hour, Minute}) out.push_back(static_cast<char>(v));
    return out;
}

TEmuDateTime TEmuDateTime::FromBin(const ByteString& data, size_t pos) {
    auto at = [&](size_t i) { return static_cast<uint8_t>(data.at(pos + i)); };
    return TEmuDateTime{at(0), at(1), at(2), at(3), at(4)};
}

std::string TEmuDateTime::Text() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u.%02u.%02u %02u:%02u", Day, Month, Year, Hour, Minute);
    return buf;
}

// Writes kopecks with two decimals: 12345 gives 123.45.
std::string MoneyText(uint64_t kopecks) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%llu.%02llu", static_cast<unsigned long long>(kopecks / 100),
                  static_cast<unsigned long long>(kopecks % 100));
    return buf;
}

// Writes thousandths with three decimals: 1500 gives 1.500.
std::string QuantityText(uint64_t thousandths) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%llu.%03llu", static_cast<unsigned long long>(thousandths / 1000),
                  static_cast<unsigned long long>(thousandths % 1000));
    return buf;
}

}  // namespace cronal::emu
