// The code page tables, checked entry by entry against the system's iconv, and the UTF-8 forms.
#include "common/CodePage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>

namespace cronal {
namespace {

using namespace std::string_literals;

// Converts with glibc's iconv; nothing when iconv has no mapping (no transliteration).
std::optional<std::string> Iconv(const char* from, const char* to, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(in.size() * 4 + 8, '\0');
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

std::string Byte(int b) { return std::string(1, static_cast<char>(b)); }

std::string Utf8Of(uint32_t cp) {
    auto s = Iconv("UTF-32LE", "UTF-8", std::string(reinterpret_cast<const char*>(&cp), 4));
    return s.value_or("");
}

TEST(CodePageTest, SystemIconvIsAvailable) {
    ASSERT_TRUE(Iconv("CP866", "UTF-8", "\x80"s).has_value());
    ASSERT_TRUE(Iconv("UTF-8", "CP1251", "\xD0\x90"s).has_value());
}

TEST(CodePageTest, Cp866ToCp1251MatchesIconvOrGivesQuestionMark) {
    for (int b = 0; b < 256; ++b) {
        auto unicode = Iconv("CP866", "UTF-8", Byte(b));
        ASSERT_TRUE(unicode) << b;
        auto want = Iconv("UTF-8", "CP1251", *unicode);
        EXPECT_EQ(Cp866ToCp1251(static_cast<char>(b)), want ? (*want)[0] : '?') << "CP866 byte " << b;
    }
    // The characters CP1251 lacks, by name: box drawing, bullet operator, square root, black square.
    for (int b = 0xB0; b <= 0xDF; ++b) EXPECT_EQ(Cp866ToCp1251(static_cast<char>(b)), '?') << b;
    for (int b : {0xF9, 0xFB, 0xFE}) EXPECT_EQ(Cp866ToCp1251(static_cast<char>(b)), '?') << b;
}

TEST(CodePageTest, Cp1251ToCp866MatchesIconvExceptTheLookAlikes) {
    for (int b = 0; b < 256; ++b) {
        if (b == 0x82 || b == 0x92 || b == 0xBD || b == 0xBE) continue;
        auto unicode = Iconv("CP1251", "UTF-8", Byte(b));
        char want = '?';
        if (unicode) {
            auto cp866 = Iconv("UTF-8", "CP866", *unicode);
            if (cp866) want = (*cp866)[0];
        }
        EXPECT_EQ(Cp1251ToCp866(static_cast<char>(b)), want) << "CP1251 byte " << b;
    }
    EXPECT_EQ(Cp1251ToCp866('\x82'), ',');
    EXPECT_EQ(Cp1251ToCp866('\x92'), ',');
    EXPECT_EQ(Cp1251ToCp866('\xBD'), 'j');
    EXPECT_EQ(Cp1251ToCp866('\xBE'), 's');
}

TEST(CodePageTest, StringFormsConvertEveryByte) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string to1251 = Cp866ToCp1251(all);
    std::string to866 = Cp1251ToCp866(all);
    ASSERT_EQ(to1251.size(), 256u);
    ASSERT_EQ(to866.size(), 256u);
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(to1251[b], Cp866ToCp1251(static_cast<char>(b)));
        EXPECT_EQ(to866[b], Cp1251ToCp866(static_cast<char>(b)));
    }
    EXPECT_EQ(Cp866ToCp1251(""), "");
    // Every CP866 letter survives the round trip.
    for (int b = 0; b < 256; ++b) {
        char c = static_cast<char>(b);
        if (Cp866ToCp1251(c) != '?' || b == '?') {
            EXPECT_EQ(Cp1251ToCp866(Cp866ToCp1251(c)), c) << b;
        }
    }
}

TEST(CodePageTest, Cp1251ToUtf8MatchesIconv) {
    for (int b = 0; b < 256; ++b) {
        auto want = Iconv("CP1251", "UTF-8", Byte(b));
        EXPECT_EQ(Cp1251ToUtf8(Byte(b)), want.value_or("?")) << "CP1251 byte " << b;  // 98 is undefined
    }
    EXPECT_EQ(Cp1251ToUtf8("\xCF\xF0\xEE\xE4\xE0\xE6\xE0 \xB9 1"s), "Продажа № 1");
}

TEST(CodePageTest, Utf8ToCp1251MatchesIconvForEveryBmpCharacter) {
    for (uint32_t cp = 1; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string utf8 = Utf8Of(cp);
        auto want = Iconv("UTF-8", "CP1251", utf8);
        ASSERT_EQ(Utf8ToCp1251(utf8), want.value_or("?")) << "U+" << std::hex << cp;
    }
    EXPECT_EQ(Utf8ToCp1251(Utf8Of(0x1F600)), "?");  // beyond the BMP
    EXPECT_EQ(Utf8ToCp1251(std::string(1, '\0')), std::string(1, '\0'));
}

TEST(CodePageTest, InvalidUtf8BecomesQuestionMarks) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"a\xFF" "b", "a?b"},
        {"\xD0", "?"},                       // cut sequence at the end
        {"\xD0" "a", "?a"},                  // cut sequence before an ASCII letter
        {"\xC0\xAF", "??"},                  // overlong '/'
        {"\xE0\x80\xAF", "???"},             // overlong, three bytes
        {"\xED\xA0\x80", "???"},             // a surrogate
        {"\xF4\x90\x80\x80", "????"},        // above U+10FFFF
        {"\x80\xBF", "??"},                  // stray continuation bytes
        {"\xD0\x90\xD0", "\xC0?"},           // a valid letter, then a cut one
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8ToCp1251(c.in), c.want) << c.in;
}

TEST(CodePageTest, Utf8AndCp866) {
    EXPECT_EQ(Utf8ToCp866("Продажа"), "\x8F\xE0\xAE\xA4\xA0\xA6\xA0"s);
    EXPECT_EQ(Cp866ToUtf8("\x8F\xE0\xAE\xA4\xA0\xA6\xA0"s), "Продажа");
    EXPECT_EQ(Utf8ToCp866("Ёё №"), "\xF0\xF1 \xFC"s);
    EXPECT_EQ(Utf8ToCp866("‚’ѕ"), ",,s");       // the look-alikes of CP1251 82, 92, BE
    EXPECT_EQ(Utf8ToCp866("Ѕ"), "j");           // CP1251 BD
    EXPECT_EQ(Utf8ToCp866("╔═╗ €"), "??? ?");  // box drawing is not in CP1251; the euro not in CP866
    EXPECT_EQ(Cp866ToUtf8("\xC9\xCD\xBB"s), "???");
    // Every character CP866 and CP1251 share comes back unchanged from UTF-8 through CP866.
    for (int b = 0x80; b < 256; ++b) {
        std::string c1251 = Byte(b);
        if (Cp1251ToCp866(c1251)[0] == '?' || b == 0x82 || b == 0x92 || b == 0xBD || b == 0xBE) continue;
        std::string utf8 = Cp1251ToUtf8(c1251);
        EXPECT_EQ(Cp866ToUtf8(Utf8ToCp866(utf8)), utf8) << b;
    }
}

}  // namespace
}  // namespace cronal
