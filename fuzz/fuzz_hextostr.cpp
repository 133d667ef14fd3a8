// Fuzzes the lenient hex reader: any text must give bytes without a crash, never more bytes than
// characters, and the bytes must read back the same from both hex forms.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/StrUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const cronal::ByteString bytes = cronal::HexToStr(text);
    if (bytes.size() > text.size()) __builtin_trap();
    if (cronal::HexToStr(cronal::StrToHex(bytes)) != bytes) __builtin_trap();
    if (cronal::HexToStr(cronal::StrToHexPacked(bytes)) != bytes) __builtin_trap();
    // The printable forms take any bytes as well.
    cronal::StrToPrintable(text);
    cronal::StrToDots(text);
    return 0;
}
