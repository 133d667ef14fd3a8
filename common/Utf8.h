// Well-formed UTF-8: what every place that takes text apart by characters agrees on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cronal {

// The length (1 to 4) of the well-formed UTF-8 sequence that starts at text[i], or 0 when the byte
// at i starts none: a stray continuation byte, a sequence cut short or broken, an overlong form, a
// surrogate, a value above U+10FFFF. i must be inside text. The sequence's code point goes to
// codePoint when it is given and the length is not 0.
size_t Utf8SequenceLength(std::string_view text, size_t i, uint32_t* codePoint = nullptr);

}  // namespace cronal
