// Helpers of the dump decoder and the listings.
#include "testprog/dump/DumpFormat.h"

#include <charconv>
#include <cstdio>

#include "common/Errors.h"

namespace cronal::tst {

bool IsErased(std::string_view data) {
    return data.find_first_not_of('\xFF') == std::string_view::npos;
}

uint8_t CheckXor(std::string_view data) {
    uint8_t x = 0;
    for (char c : data) x ^= static_cast<uint8_t>(c);
    return x;
}

uint64_t ReadLE(std::string_view data, size_t position, int count) {
    if (count < 1 || count > 8 || position > data.size() || data.size() - position < static_cast<size_t>(count))
        throw Exception("Неверная длина данных");
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(data[position + i]);
    return value;
}

std::string FormatFixed(double value, int decimals, int width) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string text(buf, res.ptr);
    for (char& c : text)
        if (c == '.') c = ',';
    if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
    return text;
}

}  // namespace cronal::tst
