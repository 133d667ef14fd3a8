/*
 * Turns device fragments into records. Each decoder first checks the length and the code byte
 * through CheckFragment, then reads fields at fixed offsets as BCD, binary or raw bytes.
 * ParseActivation splits the activation text into lines and feeds the hex of the last three
 * through DecodeFragment7, 8 and 11. It then copies their fields into the activation record.
 */
#include "testprog/FragmentDecoders.h"

#include <charconv>
#include <vector>

#include "common/CodePage.h"
#include "common/Errors.h"
#include "common/StrUtils.h"
#include "testprog/DriverError.h"

namespace cronal::tst {

namespace {

const char kWrongLineCount[] = "Неверное количество строк";
const char kWrongFragmentCode[] = "Неверный код фрагмента";

// Five one-byte BCD values: year, month, day, hour, minute.
TCrDateTime BcdDateTime(const ByteString& data, size_t offset) {
    TCrDateTime value;
    // Each field is a single BCD byte, so it holds 0 to 99; for example, byte 0x24 gives 24.
    value.Year = static_cast<uint8_t>(BCDToInt(data, offset, 1));
    value.Month = static_cast<uint8_t>(BCDToInt(data, offset + 1, 1));
    value.Day = static_cast<uint8_t>(BCDToInt(data, offset + 2, 1));
    value.Hour = static_cast<uint8_t>(BCDToInt(data, offset + 3, 1));
    value.Minute = static_cast<uint8_t>(BCDToInt(data, offset + 4, 1));
    return value;
}

// There is no bounds check here, because every caller reads only below the minimum length it
// passed to CheckFragment.
uint8_t Byte(const ByteString& data, size_t offset) { return static_cast<uint8_t>(data[offset]); }

// Length first, then the code: a short fragment never has its code looked at.
void CheckFragment(const ByteString& data, size_t minimum, int code) {
    CheckLength(data, minimum);
    CheckFragmentCode(Byte(data, 0), code);
}

TCrTotals DecodeTotals(const ByteString& data, int code) {
    // The code byte plus four 6-byte BCD amounts at offsets 1, 7, 13 and 19 take exactly 25 bytes.
    // Amounts are in hundredths, so digits 000000012345 become 123.45.
    CheckFragment(data, 25, code);
    TCrTotals t;
    t.Sale = static_cast<double>(BCDToInt(data, 1, 6)) / 100;
    t.Buy = static_cast<double>(BCDToInt(data, 7, 6)) / 100;
    t.RetSale = static_cast<double>(BCDToInt(data, 13, 6)) / 100;
    t.RetBuy = static_cast<double>(BCDToInt(data, 19, 6)) / 100;
    return t;
}

}  // namespace

int64_t ParseInt64(const std::string& text) {
    int64_t value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars accepts no '+', so it is skipped here. A lone "+" leaves an empty range and is
    // rejected below, just like empty text.
    if (begin != end && *begin == '+') ++begin;
    auto [p, ec] = std::from_chars(begin, end, value);
    // Trailing characters, overflow and non-digits all reject, so "12 " or "1x" raise.
    if (begin == end || ec != std::errc() || p != end)
        throw NotAnIntegerError(text);
    return value;
}

void ParseActivation(const std::string& text, TCrActivationResult& result) {
    std::vector<std::string> lines = SplitCrLf(text);
    if (lines.size() != 4) throw EDriverError(100, kWrongLineCount);
    result.Activation.EcrName = lines[0];
    // Its length in the single-byte form the device keeps it in.
    result.Activation.TextLength = static_cast<uint8_t>(Utf8ToCp1251(lines[0]).size());
    // A line in the wrong place fails in its decoder with the fragment-code error, since each
    // decoder checks its own code byte.
    TCrEcrHeader header = DecodeFragment7(HexToStr(lines[1]));
    // The serial is 12 bytes of text and must parse whole as a number.
    result.Activation.EcrSerial = ParseInt64(header.EcrSerial);
    result.Activation.EcrTaxID = header.TaxID;
    TCrFragment8 f8 = DecodeFragment8(HexToStr(lines[2]));
    result.Activation.DateTime = f8.DateTime;
    result.Activation.EcrRegID = f8.RegID;
    result.Activation.DayNumber = f8.DayNumber;
    TCrMac mac = DecodeFragment11(HexToStr(lines[3]));
    result.MacNumber = mac.MacNumber;
    result.MacValue = mac.MacValue;
}

void CheckFragmentCode(int code, int expected) {
    if (code != expected) throw EDriverError(100, kWrongFragmentCode);
}

TCrFragment1 DecodeFragment1(const ByteString& data) {
    CheckFragment(data, 8, 1);
    TCrFragment1 f;
    f.Raw1 = Byte(data, 1);
    f.DateTime = BcdDateTime(data, 2);
    f.Raw7 = Byte(data, 7);
    return f;
}

TCrFragment2 DecodeFragment2(const ByteString& data) {
    // Value1 (8 digits) and Value2 (10 digits) are kept as whole numbers with no division, unlike
    // the totals.
    CheckFragment(data, 11, 2);
    TCrFragment2 f;
    f.Raw1 = Byte(data, 1);
    f.Value1 = static_cast<double>(BCDToInt(data, 2, 4));
    f.Value2 = static_cast<double>(BCDToInt(data, 6, 5));
    return f;
}

int64_t DecodeFragment6(const ByteString& data) {
    CheckFragment(data, 6, 6);
    return BCDToInt(data, 1, 5);
}

TCrEcrHeader DecodeFragment7(const ByteString& data) {
    // Layout: code, 12-byte serial text at 1, 5-byte BCD number at 13, 6-byte BCD tax ID at 18; 24
    // bytes in all.
    CheckFragment(data, 24, 7);
    TCrEcrHeader h;
    h.EcrSerial = data.substr(1, 12);
    h.Number = BCDToInt(data, 13, 5);
    h.TaxID = BCDToInt(data, 18, 6);
    return h;
}

TCrFragment8 DecodeFragment8(const ByteString& data) {
    CheckFragment(data, 14, 8);
    TCrFragment8 f;
    f.DateTime = BcdDateTime(data, 1);
    f.RegID = BCDToInt(data, 6, 6);
    // The day number is binary, not BCD: two bytes at 12 and 13, narrowed to 16 bits.
    f.DayNumber = static_cast<uint16_t>(BinToInt(data, 12, 2));
    return f;
}

// Fragments 9 and 10 share one layout and differ only in the code byte checked.
TCrTotals DecodeFragment9(const ByteString& data) { return DecodeTotals(data, 9); }
TCrTotals DecodeFragment10(const ByteString& data) { return DecodeTotals(data, 10); }

TCrMac DecodeFragment11(const ByteString& data) {
    CheckFragment(data, 8, 11);
    TCrMac mac;
    // A 4-byte BCD counter (8 digits) and a 3-byte BCD value (6 digits) both fit in int32.
    mac.MacNumber = static_cast<int32_t>(BCDToInt(data, 1, 4));
    mac.MacValue = static_cast<int32_t>(BCDToInt(data, 5, 3));
    return mac;
}

TCrFragment14 DecodeFragment14(const ByteString& data) {
    CheckFragment(data, 9, 14);
    TCrFragment14 f;
    // The binary day number comes first here, then the BCD date at 3 to 7.
    f.DayNumber = static_cast<uint16_t>(BinToInt(data, 1, 2));
    f.DateTime = BcdDateTime(data, 3);
    f.Raw8 = Byte(data, 8);
    return f;
}

}  // namespace cronal::tst
