// The UTF-8 sequence check every text conversion shares: lengths and code points of well-formed
// sequences, and every kind of malformed one refused at its first byte.
#include "common/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace cronal {
namespace {

TEST(Utf8Test, SequenceLengthAndCodePoint) {
    struct Case {
        std::string Text;
        size_t At;
        size_t Length;       // 0: no well-formed sequence starts there
        uint32_t CodePoint;  // when Length is not 0
    };
    const Case cases[] = {
        {"A", 0, 1, 0x41},
        {std::string(1, '\0'), 0, 1, 0},
        {"\x7F", 0, 1, 0x7F},
        {"\xC2\x80", 0, 2, 0x80},                // the smallest two-byte value
        {"\xD0\x96", 0, 2, 0x416},               // Ж
        {"x\xD0\x96", 1, 2, 0x416},              // not at the start
        {"\xDF\xBF", 0, 2, 0x7FF},
        {"\xE0\xA0\x80", 0, 3, 0x800},
        {"\xE2\x84\x96", 0, 3, 0x2116},          // №
        {"\xEF\xBF\xBD", 0, 3, 0xFFFD},
        {"\xED\x9F\xBF", 0, 3, 0xD7FF},          // just below the surrogates
        {"\xEE\x80\x80", 0, 3, 0xE000},          // just above them
        {"\xF0\x90\x80\x80", 0, 4, 0x10000},
        {"\xF4\x8F\xBF\xBF", 0, 4, 0x10FFFF},
        {"\xF0\x9F\x98\x80z", 0, 4, 0x1F600},    // followed by more text
        // Malformed.
        {"\x80", 0, 0, 0},                       // a stray continuation byte
        {"\xBF", 0, 0, 0},
        {"\xC0\x80", 0, 0, 0},                   // overlong NUL
        {"\xC1\xBF", 0, 0, 0},                   // overlong
        {"\xE0\x9F\xBF", 0, 0, 0},               // overlong three-byte form
        {"\xF0\x8F\xBF\xBF", 0, 0, 0},           // overlong four-byte form
        {"\xED\xA0\x80", 0, 0, 0},               // a surrogate
        {"\xED\xBF\xBF", 0, 0, 0},
        {"\xF4\x90\x80\x80", 0, 0, 0},           // above U+10FFFF
        {"\xF5\x80\x80\x80", 0, 0, 0},
        {"\xF8\x88\x80\x80\x80", 0, 0, 0},       // five-byte lead
        {"\xFF", 0, 0, 0},
        {"\xD0", 0, 0, 0},                       // cut short at the end
        {"\xE2\x84", 0, 0, 0},
        {"\xF0\x9F\x98", 0, 0, 0},
        {"\xD0\x41", 0, 0, 0},                   // continuation missing
        {"\xE2\x41\x96", 0, 0, 0},
        {"\xF0\x9F\x98\xC0", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Text) + " at " + std::to_string(c.At));
        uint32_t cp = 0xDEADBEEF;
        EXPECT_EQ(Utf8SequenceLength(c.Text, c.At, &cp), c.Length);
        if (c.Length != 0) {
            EXPECT_EQ(cp, c.CodePoint);
        }
        EXPECT_EQ(Utf8SequenceLength(c.Text, c.At), c.Length);  // without the code point
    }
}

}  // namespace
}  // namespace cronal
