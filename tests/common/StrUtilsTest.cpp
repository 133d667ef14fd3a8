// Byte, number, BCD and hex conversions, the printable forms and the device value texts.
#include "common/StrUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "common/Errors.h"

namespace cronal {
namespace {

using namespace std::string_literals;

// The exception's message when fn throws E, or a marker when it does not.
template <class E, class Fn>
std::string ErrorOf(Fn fn) {
    // An exception of any other type is not caught here. It escapes and fails the test.
    try {
        fn();
    } catch (const E& e) {
        return e.what();
    }
    return "<no error>";
}

// Each kind of line break on the same texts: a CR LF is one break whatever the kind, empty lines
// inside are kept, and a break at the very end starts no line.
TEST(StrUtilsTest, SplitLinesByTheirBreaks) {
    using V = std::vector<std::string>;
    // Each case carries three expected results. CrLf splits only at CR LF. CrLfOrLf also splits at
    // a lone LF. Any also splits at a lone CR.
    struct TCase {
        std::string Text;
        V CrLf, CrLfOrLf, Any;
    };
    // For "\r\r\n" in Any mode, the lone CR ends an empty line and the CR LF ends another, giving
    // "" and "". For "a\n\rb", LF then CR is two breaks, not one pair.
    const TCase cases[] = {
        {"", {}, {}, {}},
        {"a", {"a"}, {"a"}, {"a"}},
        {"a\r\nb", {"a", "b"}, {"a", "b"}, {"a", "b"}},
        {"a\r\n", {"a"}, {"a"}, {"a"}},
        {"\r\n", {""}, {""}, {""}},
        {"a\r\n\r\nb", {"a", "", "b"}, {"a", "", "b"}, {"a", "", "b"}},
        {"a\nb", {"a\nb"}, {"a", "b"}, {"a", "b"}},
        {"a\rb", {"a\rb"}, {"a\rb"}, {"a", "b"}},
        {"a\r", {"a\r"}, {"a\r"}, {"a"}},
        {"a\n\n", {"a\n\n"}, {"a", ""}, {"a", ""}},
        {"\r\r\n", {"\r"}, {"\r"}, {"", ""}},
        {"a\n\rb", {"a\n\rb"}, {"a", "\rb"}, {"a", "", "b"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Text));
        EXPECT_EQ(SplitLines(c.Text, TLineBreak::CrLf), c.CrLf);
        // SplitCrLf must agree with SplitLines in CrLf mode on every case.
        EXPECT_EQ(SplitCrLf(c.Text), c.CrLf);
        EXPECT_EQ(SplitLines(c.Text, TLineBreak::CrLfOrLf), c.CrLfOrLf);
        EXPECT_EQ(SplitLines(c.Text, TLineBreak::Any), c.Any);
    }
}

TEST(StrUtilsTest, TextPadding) {
    struct Case {
        std::string got, want;
    } cases[] = {
        {AlignLeft("ab", 4), "ab  "},
        {AlignLeft("abcdef", 4), "abcd"},
        {AlignLeft("ab", 0), ""},
        {AlignLeft("ab", -3), ""},
        {AddLeadingZeros("12", 5), "00012"},
        {AddLeadingZeros("123456", 4), "1234"},  // cut first, then filled
        {AddLeadingZeros("", 2), "00"},
        {PadWithNulls("ab", 4), "ab\0\0"s},
        {PadWithNulls("abcdef", 3), "abc"},
        {ReverseStr("\x01\x02\xFF"s), "\xFF\x02\x01"s},
        {ReverseStr(""), ""},
        {BoolTo01(true), "1"},
        {BoolTo01(false), "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// The bytes 01 02 read big-endian give 1*256+2 = 258. BinToIntLE reads the same bytes the other
// way round.
TEST(StrUtilsTest, BinToIntReadsBigEndianInsideTheData) {
    EXPECT_EQ(BinToInt("\x01\x02"s, 0, 2), 258u);
    EXPECT_EQ(BinToInt("\xAA\x01\x02"s, 1, 2), 258u);
    EXPECT_EQ(BinToInt("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"s, 0, 8), UINT64_MAX);
    EXPECT_EQ(BinToInt("\x80\x00\x00\x00\x00\x00\x00\x01"s, 0, 8), 0x8000000000000001ull);
    EXPECT_EQ(BinToIntLE("\x01\x02"s, 0, 2), 0x0201u);
    EXPECT_EQ(BinToIntLE("\x00\x34\x12"s, 1, 2), 0x1234u);

    // Short data, offsets past the end and offsets near SIZE_MAX never read outside the data.
    struct Short {
        std::string data;
        size_t offset;
        int count;
    } shorts[] = {{"\x01\x02"s, 0, 3}, {"\x01\x02"s, 1, 2}, {"\x01\x02"s, 2, 1}, {"\x01\x02"s, 5, 1},
                  {"\x01\x02"s, SIZE_MAX, 2}, {"", 0, 1}};
    // Covers counts running past the end and offsets past it, including SIZE_MAX, where offset
    // plus count would wrap around.
    for (const auto& s : shorts) {
        EXPECT_EQ(ErrorOf<Exception>([&] { BinToInt(s.data, s.offset, s.count); }), "Неверная длина данных")
            << s.offset << "/" << s.count;
        EXPECT_EQ(ErrorOf<Exception>([&] { BinToIntLE(s.data, s.offset, s.count); }), "Неверная длина данных")
            << s.offset << "/" << s.count;
    }
    // Nine bytes exceed the eight a 64-bit result holds, and a count of zero is refused too.
    EXPECT_THROW(BinToInt("123456789"s, 0, 9), Exception);
    EXPECT_THROW(BinToInt("1"s, 0, 0), Exception);
}

TEST(StrUtilsTest, IntToBinKeepsTheLowBytes) {
    // Only the low count bytes are kept: 0x1FF in one byte gives 0xFF, and a count of 0 gives an
    // empty text.
    EXPECT_EQ(IntToBin(1, 0x1FF), "\xFF"s);
    EXPECT_EQ(IntToBin(2, 258), "\x01\x02"s);
    EXPECT_EQ(IntToBin(4, 0x0A), "\x00\x00\x00\x0A"s);
    EXPECT_EQ(IntToBin(8, 0x0102030405060708ull), "\x01\x02\x03\x04\x05\x06\x07\x08"s);
    EXPECT_EQ(IntToBin(0, 5), "");
    // Writing eight bytes and reading them back returns every value, including the extremes.
    for (uint64_t v : {uint64_t(0), uint64_t(1), uint64_t(0xFF), uint64_t(0x123456789ABCDEF), UINT64_MAX})
        EXPECT_EQ(BinToInt(IntToBin(8, v), 0, 8), v);
}

TEST(StrUtilsTest, HexToInt) {
    // Digits of either case are accepted, and any number of leading zeros. Seventeen significant
    // digits overflow and are refused. So are signs, prefixes, blanks and an empty text.
    EXPECT_EQ(HexToInt("1A"), 26);
    EXPECT_EQ(HexToInt("ff"), 255);
    EXPECT_EQ(HexToInt("0000000000000000000001"), 1);
    EXPECT_EQ(HexToInt("7FFFFFFFFFFFFFFF"), INT64_MAX);
    for (const char* bad : {"", "G1", "1 ", " 1", "-1", "$1", "10000000000000000"})
        EXPECT_THROW(HexToInt(bad), EConvertError) << bad;
}

TEST(StrUtilsTest, IntToBCD) {
    // Two decimal digits per byte, right-aligned and zero-filled: 5 in three bytes gives 00 00 05.
    // INT64_MAX has 19 digits, so its first byte holds a leading 0 nibble.
    struct Case {
        int64_t value;
        int count;
        std::string want;
    } cases[] = {
        {1234, 2, "\x12\x34"s},
        {5, 3, "\x00\x00\x05"s},
        {99, 1, "\x99"s},
        {0, 1, "\x00"s},
        {999999999999, 6, "\x99\x99\x99\x99\x99\x99"s},
        {INT64_MAX, 10, "\x09\x22\x33\x72\x03\x68\x54\x77\x58\x07"s},
    };
    for (const auto& c : cases) EXPECT_EQ(IntToBCD(c.value, c.count), c.want) << c.value;

    // 100 needs three digits but one byte holds two. 10^12 needs thirteen but six bytes hold
    // twelve. A count of 0 is refused. Negative values throw EConvertError instead.
    EXPECT_EQ(ErrorOf<Exception>([] { IntToBCD(100, 1); }), "Invalid parameter value");
    EXPECT_EQ(ErrorOf<Exception>([] { IntToBCD(1000000000000, 6); }), "Invalid parameter value");
    EXPECT_EQ(ErrorOf<Exception>([] { IntToBCD(1, 0); }), "Invalid parameter value");
    EXPECT_THROW(IntToBCD(-1, 2), EConvertError);
    EXPECT_THROW(IntToBCD(INT64_MIN, 10), EConvertError);
}

TEST(StrUtilsTest, BCDToInt) {
    EXPECT_EQ(BCDToInt("\x12\x34"s, 0, 2), 1234);
    // Reading starts at the offset, so the leading FF byte is never examined.
    EXPECT_EQ(BCDToInt("\xFF\x00\x05"s, 1, 2), 5);
    EXPECT_EQ(BCDToInt("\x99\x99\x99\x99\x99\x99\x99\x99\x99"s, 0, 9), 999999999999999999);
    // Nine bytes hold 18 digits, enough for every value in the list, so each one converts there
    // and back.
    for (int64_t v : {0LL, 7LL, 1234LL, 99999999LL, 123456789012345678LL})
        EXPECT_EQ(BCDToInt(IntToBCD(v, 9), 0, 9), v);

    // Not decimal digits, zero digits or more than 18 digits: conversion errors.
    EXPECT_THROW(BCDToInt("\x1A"s, 0, 1), EConvertError);
    // Each nibble must be 0 to 9. Ten bytes would be 20 digits, above the 18 allowed.
    EXPECT_THROW(BCDToInt("\xA1"s, 0, 1), EConvertError);
    EXPECT_THROW(BCDToInt("\x12\x3F"s, 0, 2), EConvertError);
    EXPECT_THROW(BCDToInt("\x12"s, 0, 0), EConvertError);
    EXPECT_THROW(BCDToInt("\x12"s, 0, -1), EConvertError);
    EXPECT_THROW(BCDToInt(std::string(10, '\x11'), 0, 10), EConvertError);
    // Too few bytes: a length error, never a read past the data.
    for (size_t offset : {size_t(0), size_t(1), size_t(2), size_t(3), SIZE_MAX})
        EXPECT_EQ(ErrorOf<Exception>([&] { BCDToInt("\x12\x34"s, offset, 3); }), "Неверная длина данных") << offset;
}

TEST(StrUtilsTest, StrToHexForms) {
    // Each byte is written as two uppercase digits. StrToHex puts single spaces between bytes; the
    // packed form uses none.
    EXPECT_EQ(StrToHex("\x02\x1A\xFF"s), "02 1A FF");
    EXPECT_EQ(StrToHex("\x00"s), "00");
    EXPECT_EQ(StrToHex(""), "");
    EXPECT_EQ(StrToHexPacked("\x02\x1A\xFF"s), "021AFF");
    EXPECT_EQ(StrToHexPacked(""), "");
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    // Every one of the 256 byte values survives the trip through both text forms.
    EXPECT_EQ(HexToStr(StrToHex(all)), all);
    EXPECT_EQ(HexToStr(StrToHexPacked(all)), all);
}

TEST(StrUtilsTest, HexToStrIsLenient) {
    struct Case {
        std::string text, want;
    } cases[] = {
        {"02 1a FF", "\x02\x1A\xFF"s},
        {"021AFF", "\x02\x1A\xFF"s},
        {"2 1A FF", "\x02\x1A\xFF"s},
        {"  02   1A  ", "\x02\x1A"s},  // runs of blanks
        {"1\t2", "\x12"s},             // a tab is not a separator
        {"\t0A\r\n0B\n", "\x0A\x0B"s},
        {"12G4", "\x12"s},   // stops at the first token that is not hex
        {"G", ""},
        {"1 G 2", "\x01"s},
        {"123", "\x12\x03"s},  // a last single digit is a byte of its own
        {"1", "\x01"s},
        {"F", "\x0F"s},
        {"1 2 3", "\x01\x02\x03"s},
        {"", ""},
        {"   ", ""},
        {"0x12", ""},       // "0x" is the first token and is not hexadecimal
        {"\xD0\xB0", ""},   // bytes above 127 are not hex digits
    };
    // Both sides go through StrToHex, so a failure prints readable hex. A token is read two digits
    // at a time, and a last lone digit becomes its own byte: "123" gives 12 03.
    for (const auto& c : cases) EXPECT_EQ(StrToHex(HexToStr(c.text)), StrToHex(c.want)) << "text: " << c.text;
}

TEST(StrUtilsTest, PrintableForms) {
    // Only bytes below 0x20 become '#$XX'. Space, 0x7F and higher bytes are kept.
    EXPECT_EQ(StrToPrintable("a\r\n"), "a'#$0D''#$0A'");
    EXPECT_EQ(StrToPrintable("\x00\x1F \x7F\xFF"s), "'#$00''#$1F' \x7F\xFF"s);
    EXPECT_EQ(StrToPrintable("Продажа"), "Продажа");
    // StrToDots puts one dot for each control byte: CR, LF and 0x1F give "...".
    EXPECT_EQ(StrToDots("a\r\n\x1F b\xC0"s), "a... b\xC0"s);
}

TEST(StrUtilsTest, DurationToText) {
    using std::chrono::milliseconds;
    struct Case {
        int64_t ms;
        std::string want;
    } cases[] = {
        {0, ""},
        {3600000 + 5000, "1 ч. 5 сек. "},
        {2 * 60000 + 7, "2 мин. 7 мс. "},
        {23 * 3600000LL + 59 * 60000 + 59000 + 999, "23 ч. 59 мин. 59 сек. 999 мс. "},
        {3 * 86400000LL + 60000, "1 мин. "},  // whole days are dropped
        {86400000, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DurationToText(milliseconds(c.ms)), c.want) << c.ms;
}

TEST(StrUtilsTest, CheckLength) {
    // A text of the exact length passes. A shorter one throws with the message checked below.
    EXPECT_NO_THROW(CheckLength("abc", 3));
    EXPECT_NO_THROW(CheckLength("", 0));
    EXPECT_EQ(ErrorOf<Exception>([] { CheckLength("ab", 3); }), "Неверная длина ответа");
}

TEST(StrUtilsTest, DeviceValueTexts) {
    EXPECT_EQ(DocTypeName(0), "Продажа");
    EXPECT_EQ(DocTypeName(1), "Покупка");
    EXPECT_EQ(DocTypeName(2), "Возврат продажи");
    EXPECT_EQ(DocTypeName(3), "Возврат покупки");
    // Types 0 to 3 have names. Any other value, negative included, is written as its decimal
    // number.
    EXPECT_EQ(DocTypeName(7), "7");
    EXPECT_EQ(DocTypeName(-1), "-1");

    struct Case {
        uint8_t flags;
        std::string want;
    } cases[] = {
        {0x00, " (Архив закрыт)"},
        {0x24, " (Архив открыт, открыт документ: Продажа)"},
        {0x23, " (Архив закрыт, открыт документ: Возврат покупки)"},
        {0x03, " (Архив закрыт)"},  // the document type alone says nothing
        {0xFF,
         " (Архив открыт, ЭКЛЗ активизирована, смена открыта, открыт отчет, открыт документ: Возврат покупки, "
         "авария ЭКЛЗ)"},
        {0x4C, " (Архив открыт, ЭКЛЗ активизирована, смена открыта)"},
        {0x90, " (Архив закрыт, открыт отчет, авария ЭКЛЗ)"},
    };
    for (const auto& c : cases) EXPECT_EQ(FlagsToText(c.flags), c.want) << int(c.flags);
}

}  // namespace
}  // namespace cronal
