// Helpers of the dump decoder and the listings.
#include "testprog/dump/DumpFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/Errors.h"

namespace cronal::tst {

bool IsErased(std::string_view data) {
    return data.find_first_not_of('\xFF') == std::string_view::npos;
}

// Bytes 12 and 34 give 26. Appending 26 as a check byte makes the XOR of all three 0.
uint8_t CheckXor(std::string_view data) {
    uint8_t x = 0;
    for (char c : data) x ^= static_cast<uint8_t>(c);
    return x;
}

// The position is tested before the subtraction, so the remaining size never wraps around. The
// check also never adds position and count, so a huge position cannot overflow.
uint64_t ReadLE(std::string_view data, size_t position, int count) {
    if (count < 1 || count > 8 || position > data.size() || data.size() - position < static_cast<size_t>(count))
        throw Exception("Неверная длина данных");
    uint64_t value = 0;
    // Bytes are taken from the last to the first, and each one is shifted in below the ones before
    // it. For example, bytes 34 12 give 0x1234.
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(data[position + i]);
    return value;
}

std::string FormatFixed(double value, int decimals, int width) {
    char buf[64];
    // to_chars does not depend on the locale, so the text always has a point, which the loop below
    // turns into a comma.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string text(buf, res.ptr);
    for (char& c : text)
        if (c == '.') c = ',';
    // Only shorter texts are padded; a text wider than `width` is kept whole.
    if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
    return text;
}

namespace {

// Digits of a magnitude written backwards, ending at `end`; returns where they begin.
char* DigitsBefore(char* end, uint64_t magnitude, int minDigits) {
    char* p = end;
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (end - p < minDigits) *--p = '0';
    return p;
}

char* Copy(char* to, const char* from, const char* end) {
    const size_t n = static_cast<size_t>(end - from);
    std::memcpy(to, from, n);
    return to + n;
}

}  // namespace

char* PutInt(char* to, int64_t value, int minDigits) {
    char buf[kMaxNumberText];
    char* const end = buf + sizeof buf;
    // Negating in uint64_t gives INT64_MIN its magnitude, which negating an int64_t would
    // overflow.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char* p = DigitsBefore(end, magnitude, std::clamp(minDigits, 1, 40));
    if (value < 0) *--p = '-';
    return Copy(to, p, end);
}

char* PutFixed(char* to, int64_t units, int decimals, int width) {
    width = std::clamp(width, 0, 40);
    // Beyond 2^45 units a double no longer holds every hundredth closely enough for printf's
    // rounding to give these digits: such values take the floating-point way, as FormatFixed.
    static constexpr int64_t kExact = int64_t(1) << 45;
    static constexpr uint64_t kScale[] = {1, 10, 100, 1000};
    if (decimals < 1 || decimals > 3 || units <= -kExact || units >= kExact) {
        const std::string text = FormatFixed(static_cast<double>(units) / std::pow(10.0, decimals), decimals, width);
        // `to` has room for only kMaxNumberText bytes, so longer text is cut there.
        return Copy(to, text.data(), text.data() + std::min(text.size(), kMaxNumberText));
    }
    const uint64_t magnitude = units < 0 ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
    char buf[kMaxNumberText];
    char* const end = buf + sizeof buf;
    // The fraction comes first, zero-padded to `decimals` digits, then the comma and the whole
    // part. For example, -5 with 2 decimals gives "05", then "0,05", then "-0,05".
    char* p = DigitsBefore(end, magnitude % kScale[decimals], decimals);
    *--p = ',';
    p = DigitsBefore(p, magnitude / kScale[decimals], 1);
    if (units < 0) *--p = '-';
    while (end - p < width) *--p = ' ';
    return Copy(to, p, end);
}

void AppendInt(std::string& out, int64_t value, int minDigits) {
    char buf[kMaxNumberText];
    // The Put form returns the end of its text, so buf up to that end is exactly what it wrote.
    out.append(buf, PutInt(buf, value, minDigits));
}

void AppendFixed(std::string& out, int64_t units, int decimals, int width) {
    char buf[kMaxNumberText];
    out.append(buf, PutFixed(buf, units, decimals, width));
}

}  // namespace cronal::tst
