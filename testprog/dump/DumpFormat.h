// Small helpers shared by the dump decoder and the report listings: bounded little-endian reads,
// the erased / check-byte tests of archive records, and printf-like formatting whose decimal
// separator is always a comma, whatever locale the process runs in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/Format.h"
#include "common/Types.h"

namespace cronal::tst {

// True when every byte is FF; an empty string counts as erased.
bool IsErased(std::string_view data);
// XOR of all bytes, starting from 0. A record is sound when the XOR over all its bytes,
// check byte included, is 0.
uint8_t CheckXor(std::string_view data);
// Unsigned little-endian number of `count` bytes (1 to 8) at `position`; raises
// "Неверная длина данных" when the data is too short.
uint64_t ReadLE(std::string_view data, size_t position, int count);

// Listings give Format integers and strings only: a number with decimals goes through FormatFixed, which
// does not depend on the process's locale.
// The value with `decimals` digits after a comma, right-aligned in `width` characters
// (like "%10.2f"), rounded as printf rounds.
std::string FormatFixed(double value, int decimals, int width = 0);
// Kopecks as roubles ("%.2f" of kopecks / 100) and thousandths as units ("%.3f").
inline std::string Money(int64_t kopecks, int width = 0) { return FormatFixed(kopecks / 100.0, 2, width); }

// Forms for the listings, which write millions of lines: the same text, no temporaries. The Put forms
// write at `to`, which has room for kMaxNumberText bytes, and return the end of what they wrote.
constexpr size_t kMaxNumberText = 64;
// What Format("%.*lld", minDigits, value) gives: at least minDigits digits (up to 40), a minus sign
// before them.
char* PutInt(char* to, int64_t value, int minDigits = 1);
// What FormatFixed(units / 10^decimals, decimals, width) gives, for whole units (kopecks with 2
// decimals, thousandths with 3), computed in integers; width up to 40.
char* PutFixed(char* to, int64_t units, int decimals, int width = 0);
void AppendInt(std::string& out, int64_t value, int minDigits = 1);
void AppendFixed(std::string& out, int64_t units, int decimals, int width = 0);
inline void AppendMoney(std::string& out, int64_t kopecks, int width = 0) { AppendFixed(out, kopecks, 2, width); }

}  // namespace cronal::tst
