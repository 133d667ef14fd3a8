// The pure decoders of the device's answers: each fragment decoder from its bytes to its record,
// and the activation record from the text the device gives for it. A table row names the bytes
// and the record's fields, or the error, expected.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "common/Errors.h"
#include "common/StrUtils.h"
#include "testprog/DriverError.h"
#include "testprog/FragmentDecoders.h"
#include "tests/testprog/FragmentSamples.h"

using cronal::ByteString;
using cronal::HexToStr;
using namespace cronal::tst;
using tsttest::DriverCodeOf;
using tsttest::ErrorOf;
using tsttest::kFragment11;
using tsttest::kFragment7;
using tsttest::kFragment8;
using tsttest::Packed;

namespace {

// Formats into a 256-byte stack buffer with snprintf, so longer output is cut to 255 bytes;
// snprintf always ends the buffer with a terminating zero, so the returned string is well formed
// even when cut.
std::string Format(const char* format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// Prints two digits per field and no seconds. For example, the BCD bytes 10 03 15 12 30 of
// fragment 1 give Year 10, Month 3, Day 15, Hour 12, Minute 30, printed as "10-03-15 12:30".
std::string Date(const cronal::TCrDateTime& d) {
    return Format("%02d-%02d-%02d %02d:%02d", d.Year, d.Month, d.Day, d.Hour, d.Minute);
}

// Prints each amount with two decimals, so Sale 1.5 shows as "1.50". The twelve-digit BCD amounts
// of fragments 9 and 10 come back in hundredths, so 000000000150 gives 1.50.
std::string Totals(const TCrTotals& t) {
    return Format("sale=%.2f buy=%.2f retsale=%.2f retbuy=%.2f", t.Sale, t.Buy, t.RetSale, t.RetBuy);
}

// Each decoder, giving its record as one line of its fields.
using TDecoder = std::function<std::string(const ByteString&)>;
// Fragment 1 is a code byte, a raw byte, five BCD date bytes and a raw byte. The raw bytes print
// as plain decimals, so FF gives 255 and 80 gives 128.
const TDecoder kDecode1 = [](const ByteString& d) {
    TCrFragment1 f = DecodeFragment1(d);
    return Format("raw1=%d date=%s raw7=%d", f.Raw1, Date(f.DateTime).c_str(), f.Raw7);
};
// Value1 and Value2 are doubles printed with no decimals. BCD 00 00 15 00 gives 1500, an integer
// count rather than hundredths as in fragment 9.
const TDecoder kDecode2 = [](const ByteString& d) {
    TCrFragment2 f = DecodeFragment2(d);
    return Format("raw1=%d value1=%.0f value2=%.0f", f.Raw1, f.Value1, f.Value2);
};
// The cast to long long matches %lld whatever integer type DecodeFragment6 returns. Five BCD bytes
// 00 00 00 99 99 give 9999.
const TDecoder kDecode6 = [](const ByteString& d) { return Format("%lld", (long long)DecodeFragment6(d)); };
// The serial is text kept byte for byte. Number and TaxID are BCD read as 64-bit values, for
// example 00 77 01 23 45 67 gives 7701234567.
const TDecoder kDecode7 = [](const ByteString& d) {
    TCrEcrHeader h = DecodeFragment7(d);
    return Format("serial=%s number=%lld tax=%lld", h.EcrSerial.c_str(), (long long)h.Number, (long long)h.TaxID);
};
// The day number is two binary bytes with the high byte first, so 00 05 gives 5 and FF FE gives
// 65534. The registration number is six BCD bytes.
const TDecoder kDecode8 = [](const ByteString& d) {
    TCrFragment8 f = DecodeFragment8(d);
    return Format("date=%s reg=%lld day=%d", Date(f.DateTime).c_str(), (long long)f.RegID, f.DayNumber);
};
const TDecoder kDecode9 = [](const ByteString& d) { return Totals(DecodeFragment9(d)); };
const TDecoder kDecode10 = [](const ByteString& d) { return Totals(DecodeFragment10(d)); };
// The first four BCD bytes give MacNumber and the last three give MacValue, so 00 00 00 01 12 34
// 56 gives mac=1 value=123456.
const TDecoder kDecode11 = [](const ByteString& d) {
    TCrMac m = DecodeFragment11(d);
    return Format("mac=%d value=%d", m.MacNumber, m.MacValue);
};
// Fragment 14 starts with a binary day number, high byte first, so 01 02 gives 258. Five BCD date
// bytes and a raw byte follow it.
const TDecoder kDecode14 = [](const ByteString& d) {
    TCrFragment14 f = DecodeFragment14(d);
    return Format("day=%d date=%s raw8=%d", f.DayNumber, Date(f.DateTime).c_str(), f.Raw8);
};

// The record's fields, or the error: "length" (the plain error of a short fragment), "code" (the
// driver error 100 of a wrong code byte), or "convert: " and the message of a conversion error.
std::string Outcome(const std::function<std::string()>& decode) {
    // The handlers are tried in order, so an EDriverError or EConvertError reaches its own handler
    // before the general cronal::Exception one.
    try {
        return decode();
    } catch (const EDriverError& e) {
        // Only code 100 with the wrong-code message collapses to "code". Any other driver error
        // keeps its code and text, for example "driver error 100: " plus the line-count message,
        // so a row can tell them apart.
        return e.Code == 100 && std::string(e.what()) == "Неверный код фрагмента"
                   ? "code"
                   : Format("driver error %d: %s", e.Code, e.what());
    } catch (const cronal::EConvertError& e) {
        // The conversion message quotes the hex of the whole field that failed. For example,
        // fragment 2's four-byte Value1 field gives "0000150F", not just the bad byte.
        return std::string("convert: ") + e.what();
    } catch (const cronal::Exception& e) {
        // Only the exact short-fragment message becomes "length". Any other plain error keeps its
        // text after "error: ", so an unexpected message fails the row instead of matching.
        return std::string(e.what()) == "Неверная длина ответа" ? "length" : std::string("error: ") + e.what();
    }
}

}  // namespace

// ---- Each decoder: normal, short, odd bytes ----

TEST(FragmentDecoders, Table) {
    // Each decode member refers to one of the TDecoder objects at namespace scope, which outlive
    // the array. The rows show that bytes past a fragment's length are ignored, that raw bytes
    // take any value, and that fragments 9 and 10 refuse each other's code.
    const struct {
        const char* name;
        const TDecoder& decode;
        const char* hex;
        std::string expected;
    } cases[] = {
        {"1 normal", kDecode1, "01 02 10 03 15 12 30 07", "raw1=2 date=10-03-15 12:30 raw7=7"},
        {"1 bytes past the fragment are left", kDecode1, "01 02 10 03 15 12 30 07 AA BB",
         "raw1=2 date=10-03-15 12:30 raw7=7"},
        {"1 raw bytes take any value", kDecode1, "01 FF 99 12 31 23 59 80", "raw1=255 date=99-12-31 23:59 raw7=128"},
        {"1 short", kDecode1, "01 02 10 03 15 12 30", "length"},
        {"1 empty", kDecode1, "", "length"},
        {"1 date not BCD", kDecode1, "01 02 10 0C 15 12 30 07", "convert: \"0C\" не является двоично-десятичным числом"},
        {"1 wrong code", kDecode1, "02 02 10 03 15 12 30 07", "code"},

        {"2 normal", kDecode2, "02 03 00 00 15 00 00 00 01 23 45", "raw1=3 value1=1500 value2=12345"},
        {"2 largest values", kDecode2, "02 00 99 99 99 99 99 99 99 99 99", "raw1=0 value1=99999999 value2=9999999999"},
        {"2 short", kDecode2, "02 03 00 00 15 00 00 00 01 23", "length"},
        {"2 value not BCD", kDecode2, "02 03 00 00 15 0F 00 00 01 23 45",
         "convert: \"0000150F\" не является двоично-десятичным числом"},
        {"2 wrong code", kDecode2, "01 03 00 00 15 00 00 00 01 23 45", "code"},

        {"6 normal", kDecode6, "06 00 00 00 99 99", "9999"},
        {"6 largest", kDecode6, "06 99 99 99 99 99", "9999999999"},
        {"6 short", kDecode6, "06 00 00 00 99", "length"},
        {"6 not BCD", kDecode6, "06 00 00 00 9A 99", "convert: \"0000009A99\" не является двоично-десятичным числом"},
        {"6 wrong code", kDecode6, "07 00 00 00 99 99", "code"},

        {"7 normal", kDecode7, kFragment7, "serial=000000123456 number=12345 tax=7701234567"},
        {"7 serial bytes are kept as they are", kDecode7,
         "07 41 42 43 20 20 20 31 32 33 34 35 36 00 00 00 00 00 00 00 00 00 00 00",
         "serial=ABC   123456 number=0 tax=0"},
        {"7 short", kDecode7, "07 30 30 30 30 30 30 31 32 33 34 35 36 00 00 01 23 45 00 77 01 23 45", "length"},
        {"7 tax number not BCD", kDecode7,
         "07 30 30 30 30 30 30 31 32 33 34 35 36 00 00 01 23 45 00 77 01 23 45 6E",
         "convert: \"00770123456E\" не является двоично-десятичным числом"},
        {"7 wrong code", kDecode7, "08 30 30 30 30 30 30 31 32 33 34 35 36 00 00 01 23 45 00 77 01 23 45 67",
         "code"},

        {"8 normal", kDecode8, kFragment8, "date=10-03-01 09:00 reg=12345678 day=5"},
        {"8 day number is binary, high byte first", kDecode8, "08 10 03 01 09 00 00 00 12 34 56 78 FF FE",
         "date=10-03-01 09:00 reg=12345678 day=65534"},
        {"8 short", kDecode8, "08 10 03 01 09 00 00 00 12 34 56 78 00", "length"},
        {"8 registration number not BCD", kDecode8, "08 10 03 01 09 00 00 00 12 34 56 A8 00 05",
         "convert: \"0000123456A8\" не является двоично-десятичным числом"},
        {"8 wrong code", kDecode8, "0B 10 03 01 09 00 00 00 12 34 56 78 00 05", "code"},

        {"9 normal", kDecode9, "09 000000000150 000000000001 000000012345 999999999999",
         "sale=1.50 buy=0.01 retsale=123.45 retbuy=9999999999.99"},
        {"9 short", kDecode9, "09 000000000150 000000000001 000000012345 9999999999", "length"},
        {"9 amount not BCD", kDecode9, "09 000000000150 0000000000F1 000000012345 999999999999",
         "convert: \"0000000000F1\" не является двоично-десятичным числом"},
        {"9 takes no fragment 10", kDecode9, "0A 000000000150 000000000001 000000012345 999999999999", "code"},
        {"10 normal", kDecode10, "0A 000000000000 000000000100 000000000000 000000000099",
         "sale=0.00 buy=1.00 retsale=0.00 retbuy=0.99"},
        {"10 short", kDecode10, "0A", "length"},
        {"10 takes no fragment 9", kDecode10, "09 000000000000 000000000100 000000000000 000000000099", "code"},

        {"11 normal", kDecode11, kFragment11, "mac=1 value=123456"},
        {"11 largest", kDecode11, "0B 99 99 99 99 99 99 99", "mac=99999999 value=999999"},
        {"11 short", kDecode11, "0B 00 00 00 01 12 34", "length"},
        {"11 value not BCD", kDecode11, "0B 00 00 00 01 12 34 F6",
         "convert: \"1234F6\" не является двоично-десятичным числом"},
        {"11 wrong code", kDecode11, "0C 00 00 00 01 12 34 56", "code"},

        {"14 normal", kDecode14, "0E 01 02 10 03 15 23 59 05", "day=258 date=10-03-15 23:59 raw8=5"},
        {"14 short", kDecode14, "0E 01 02 10 03 15 23 59", "length"},
        {"14 time not BCD", kDecode14, "0E 01 02 10 03 15 23 5F 05",
         "convert: \"5F\" не является двоично-десятичным числом"},
        {"14 wrong code", kDecode14, "0D 01 02 10 03 15 23 59 05", "code"},
    };
    for (const auto& c : cases) {
        // Names the row in any failure message, since all rows share one EXPECT.
        SCOPED_TRACE(c.name);
        // The fragment 9 and 10 rows write each field as an unspaced twelve-digit group, and those
        // rows expect HexToStr to read them the same as spaced bytes.
        const ByteString data = HexToStr(c.hex);
        // The lambda captures data and c by reference. Outcome calls it at once, so both are still
        // alive when it runs.
        EXPECT_EQ(Outcome([&] { return c.decode(data); }), c.expected);
    }
}

// ---- The activation record ----

TEST(ParseActivation, FourLinesGiveTheRecord) {
    TCrActivationResult r;
    // The text is four CR LF separated lines: the device name, then fragments 7, 8 and 11 in
    // packed hex, in that order.
    std::string text = "   ККМ 1\r\n" + Packed(kFragment7) + "\r\n" + Packed(kFragment8) + "\r\n" + Packed(kFragment11);
    ParseActivation(text, r);
    EXPECT_EQ(r.Activation.EcrName, "   ККМ 1");
    // "   ККМ 1" is three spaces, three letters, a space and a digit, which makes 8 characters,
    // although the letters take more than one byte each in UTF-8.
    EXPECT_EQ(r.Activation.TextLength, 8) << "length of the single-byte form";
    // The serial bytes 30..36 are the text "000000123456", which is parsed as an integer, so the
    // leading zeros drop and 123456 is left.
    EXPECT_EQ(r.Activation.EcrSerial, 123456);
    EXPECT_EQ(r.Activation.EcrTaxID, 7701234567);
    // The date comes from fragment 8's BCD bytes 10 03 01 09 00.
    EXPECT_EQ(r.Activation.DateTime.Year, 10);
    EXPECT_EQ(r.Activation.DateTime.Month, 3);
    EXPECT_EQ(r.Activation.DateTime.Day, 1);
    EXPECT_EQ(r.Activation.DateTime.Hour, 9);
    // Fragment 8's six BCD bytes 00 00 12 34 56 78 give 12345678, and its binary bytes 00 05 give
    // day 5.
    EXPECT_EQ(r.Activation.EcrRegID, 12345678);
    EXPECT_EQ(r.Activation.DayNumber, 5);
    // Fragment 11 gives MacNumber from 00 00 00 01 and MacValue from 12 34 56.
    EXPECT_EQ(r.MacNumber, 1);
    EXPECT_EQ(r.MacValue, 123456);

    // A CR LF after the last line does not make a fifth one.
    TCrActivationResult again;
    // A fresh result record is used, so the value checked can only come from this second parse.
    ParseActivation(text + "\r\n", again);
    EXPECT_EQ(again.MacValue, 123456);
}

// Wrong line counts are a driver error with code 100; a short fragment is a plain error with code
// 0. In "fragments swapped", fragment 8's 14 bytes sit where fragment 7's 24 are needed, so the
// length test fails before any code is read.
TEST(ParseActivation, WrongLineCountsAndFragmentsAreRefused) {
    const std::string f7 = Packed(kFragment7), f8 = Packed(kFragment8), f11 = Packed(kFragment11);
    const struct {
        const char* name;
        std::string text;
        std::string message;
        // "0C" replaces the first two hex characters of fragment 11's packed form, which is its
        // code byte, and leaves the length right. substr(0, 46) keeps 23 of fragment 7's 24 bytes.
        int32_t code;  // 0: a plain error
    } cases[] = {
        {"3 lines", "ККМ\r\n" + f7 + "\r\n" + f8, "Неверное количество строк", 100},
        {"5 lines", "ККМ\r\n" + f7 + "\r\n" + f8 + "\r\n" + f11 + "\r\n" + f11, "Неверное количество строк", 100},
        {"fragments swapped", "ККМ\r\n" + f8 + "\r\n" + f7 + "\r\n" + f11, "Неверная длина ответа", 0},
        {"wrong code", "ККМ\r\n" + f7 + "\r\n" + f8 + "\r\n" + "0C" + f11.substr(2), "Неверный код фрагмента", 100},
        {"fragment 7 short", "ККМ\r\n" + f7.substr(0, 46) + "\r\n" + f8 + "\r\n" + f11, "Неверная длина ответа", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TCrActivationResult r;
        // Each case parses twice: once for the message and once for the code. Only the thrown
        // error is checked, so whatever the first failed parse left in r does not matter.
        EXPECT_EQ(ErrorOf([&] { ParseActivation(c.text, r); }), c.message);
        EXPECT_EQ(DriverCodeOf([&] { ParseActivation(c.text, r); }), c.code);
    }
}

// The minimums are the fragments' full lengths. Fragments 9 and 10 need 25 bytes: one code byte
// plus four six-byte amounts.
TEST(FragmentDecoders, LengthIsCheckedBeforeTheCode) {
    // Each decoder with a fragment of its minimum length; one byte less must fail on the length
    // even with a wrong code byte; the full length with a wrong code on the code.
    const struct {
        int code;
        size_t minimum;
        std::function<void(const ByteString&)> decode;
    } cases[] = {
        {1, 8, [](const ByteString& d) { DecodeFragment1(d); }},
        {2, 11, [](const ByteString& d) { DecodeFragment2(d); }},
        {6, 6, [](const ByteString& d) { DecodeFragment6(d); }},
        {7, 24, [](const ByteString& d) { DecodeFragment7(d); }},
        {8, 14, [](const ByteString& d) { DecodeFragment8(d); }},
        {9, 25, [](const ByteString& d) { DecodeFragment9(d); }},
        {10, 25, [](const ByteString& d) { DecodeFragment10(d); }},
        {11, 8, [](const ByteString& d) { DecodeFragment11(d); }},
        {14, 9, [](const ByteString& d) { DecodeFragment14(d); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Every byte is 0x01, which is a valid BCD digit pair and a plain binary value, so every
        // field decodes and only the length and code bytes can make a decoder fail.
        ByteString good(c.minimum, '\x01');
        good[0] = static_cast<char>(c.code);
        EXPECT_NO_THROW(c.decode(good));
        // One byte short with the next code. For example, fragment 9 becomes 24 bytes with code
        // 10. Getting the length message here shows that the length is tested before the code
        // byte.
        ByteString shortWrong = good.substr(0, c.minimum - 1);
        shortWrong[0] = static_cast<char>(c.code + 1);
        EXPECT_EQ(ErrorOf([&] { c.decode(shortWrong); }), "Неверная длина ответа");
        // Code 0 from DriverCodeOf means a plain cronal::Exception and not an EDriverError.
        EXPECT_EQ(DriverCodeOf([&] { c.decode(shortWrong); }), 0) << "a plain error";
        ByteString wrong = good;
        wrong[0] = static_cast<char>(c.code + 1);
        // ErrorOf<EDriverError> catches only EDriverError, so a plain error here escapes the
        // helper and gtest reports it as an uncaught exception.
        EXPECT_EQ(ErrorOf<EDriverError>([&] { c.decode(wrong); }), "Неверный код фрагмента");
        EXPECT_EQ(DriverCodeOf([&] { c.decode(wrong); }), 100);
    }
}

// Checks the typed values rather than the formatted text, so a field that Format would round, such
// as a double, is compared through EXPECT_DOUBLE_EQ.
TEST(FragmentDecoders, FieldsAreReadByTheirEncodings) {
    TCrFragment1 f1 = DecodeFragment1(HexToStr("01 02 10 03 15 12 30 07"));
    EXPECT_EQ(f1.Raw1, 2);
    EXPECT_EQ(f1.DateTime.Day, 15);
    EXPECT_EQ(f1.DateTime.Minute, 30);
    EXPECT_EQ(f1.Raw7, 7);
    TCrFragment2 f2 = DecodeFragment2(HexToStr("02 03 00 00 15 00 00 00 01 23 45"));
    EXPECT_EQ(f2.Raw1, 3);
    EXPECT_DOUBLE_EQ(f2.Value1, 1500);
    EXPECT_DOUBLE_EQ(f2.Value2, 12345);
    EXPECT_EQ(DecodeFragment6(HexToStr("06 00 00 00 99 99")), 9999);
    TCrTotals t = DecodeFragment9(HexToStr(
        "09 000000000150 000000000001 000000012345 999999999999"));
    // Fragment 9's amounts are hundredths: 000000000150 gives 1.5 and 000000000001 gives 0.01.
    // EXPECT_DOUBLE_EQ allows the few ULPs that such binary fractions can differ by.
    EXPECT_DOUBLE_EQ(t.Sale, 1.5);
    EXPECT_DOUBLE_EQ(t.Buy, 0.01);
    EXPECT_DOUBLE_EQ(t.RetSale, 123.45);
    EXPECT_DOUBLE_EQ(t.RetBuy, 9999999999.99);
    TCrFragment14 f14 = DecodeFragment14(HexToStr("0E 01 02 10 03 15 23 59 05"));
    EXPECT_EQ(f14.DayNumber, 258);
    EXPECT_EQ(f14.DateTime.Hour, 23);
    EXPECT_EQ(f14.Raw8, 5);
    // EXPECT_THROW checks the exception type itself, while the table rows above only see its
    // message through Outcome.
    EXPECT_THROW(DecodeFragment6(HexToStr("06 00 00 00 9A 99")), cronal::EConvertError);
}


// Errors here come from the whole parse rather than one decoder. An empty text counts as a wrong
// line count. A non-digit byte in the serial fails the integer conversion, whose message differs
// from the BCD one. An empty fragment line fails on length. An empty name is accepted with length
// 0.
TEST(ParseActivation, OddTextsGiveTheirError) {
    const std::string f7 = Packed(kFragment7), f8 = Packed(kFragment8), f11 = Packed(kFragment11);
    const struct {
        const char* name;
        std::string text;
        std::string expected;  // as Outcome gives it
    } cases[] = {
        {"empty", "", "driver error 100: Неверное количество строк"},
        {"serial not a number", "ККМ\r\n" + Packed("07 30 30 30 41 30 30 31 32 33 34 35 36 00 00 01 23 45 00 77 01 23 45 67") +
                                    "\r\n" + f8 + "\r\n" + f11,
         "convert: \"000A00123456\" не является целым числом"},
        {"MAC not BCD", "ККМ\r\n" + f7 + "\r\n" + f8 + "\r\n" + Packed("0B 00 00 00 01 12 34 5F"),
         "convert: \"12345F\" не является двоично-десятичным числом"},
        {"empty fragment line", "ККМ\r\n" + f7 + "\r\n\r\n" + f11, "length"},
        {"empty name", "\r\n" + f7 + "\r\n" + f8 + "\r\n" + f11,
         "name= length=0 serial=123456 tax=7701234567 date=10-03-01 09:00 reg=12345678 day=5 mac=1 value=123456"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result record is local to the lambda, so each row starts from a fresh one and prints
        // every field only when the parse succeeds.
        EXPECT_EQ(Outcome([&] {
                      TCrActivationResult r;
                      ParseActivation(c.text, r);
                      const TCrActivation& a = r.Activation;
                      return Format("name=%s length=%d serial=%lld tax=%lld date=%s reg=%lld day=%d mac=%d value=%d",
                                    a.EcrName.c_str(), a.TextLength, (long long)a.EcrSerial, (long long)a.EcrTaxID,
                                    Date(a.DateTime).c_str(), (long long)a.EcrRegID, a.DayNumber, r.MacNumber,
                                    r.MacValue);
                  }),
                  c.expected);
    }
}
