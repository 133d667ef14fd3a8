/*
 * Checks one UTF-8 sequence at a time: the lead byte fixes the length and the smallest code point
 * that length may carry, and each continuation byte adds six bits. Lead bytes C0, C1 and F5 and up
 * are refused at once, and overlong, surrogate or too-large results give 0.
 */
#include "common/Utf8.h"

namespace cronal {

size_t Utf8SequenceLength(std::string_view text, size_t i, uint32_t* codePoint) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    size_t len;
    uint32_t cp;
    uint32_t min;
    if (b0 < 0x80) {
        if (codePoint) *codePoint = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Compared as the bytes left after i, so a sequence cut off by the end of text gives 0 without
    // reading past it.
    if (text.size() - i < len) return 0;
    for (size_t k = 1; k < len; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    if (codePoint) *codePoint = cp;
    return len;
}

}  // namespace cronal
