// Fuzzes the number readers on arbitrary data, offsets and counts. The first byte gives the offset,
// the second the count, the rest is the data. A reader may refuse with the system's own exception
// but must never read outside the data; what it accepts must encode back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/Errors.h"
#include "common/StrUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 2) return 0;
    // Offsets reach a little past the end, counts a little past the allowed range.
    const size_t offset = input[0] % 48;
    const int count = static_cast<int>(input[1] % 24) - 2;
    const cronal::ByteString data(reinterpret_cast<const char*>(input + 2), size - 2);

    try {
        const int64_t value = cronal::BCDToInt(data, offset, count);
        if (value < 0) __builtin_trap();
        if (cronal::IntToBCD(value, count) != data.substr(offset, static_cast<size_t>(count))) __builtin_trap();
    } catch (const cronal::Exception&) {
    }

    try {
        const uint64_t value = cronal::BinToInt(data, offset, count);
        if (cronal::IntToBin(count, value) != data.substr(offset, static_cast<size_t>(count))) __builtin_trap();
        const uint64_t le = cronal::BinToIntLE(data, offset, count);
        const cronal::ByteString back = cronal::IntToBin(count, le);
        if (std::string(back.rbegin(), back.rend()) != data.substr(offset, static_cast<size_t>(count)))
            __builtin_trap();
    } catch (const cronal::Exception&) {
    }

    // Encoding any value: either the exact number of bytes or a refusal.
    if (data.size() >= 8) {
        int64_t value = static_cast<int64_t>(cronal::BinToInt(data, 0, 8));
        try {
            const cronal::ByteString bcd = cronal::IntToBCD(value, count);
            if (bcd.size() != static_cast<size_t>(count)) __builtin_trap();
            if (count <= 9 && cronal::BCDToInt(bcd, 0, count) != value) __builtin_trap();
        } catch (const cronal::Exception&) {
        }
    }
    return 0;
}
