// Argument checks, field encodings and the ways of running one command, shared by the
// command operations of TCrDevice.
#include "driver/protocol/CrDeviceCommandsUtils.h"

#include <cmath>
#include <cstdio>

#include "common/CodePage.h"
#include "common/Errors.h"
#include "common/StrUtils.h"
#include "driver/protocol/CrDevice.h"
#include "driver/protocol/DriverError.h"
#include "driver/protocol/ResultCodes.h"

namespace cronal::cmd {

namespace {

[[noreturn]] void RaiseOutOfRange(const std::string& label, const std::string& value, const char* relation,
                                  const std::string& limit) {
    throw EDriverError(ResultInvalidParameter, ErrorText(ResultInvalidParameter) + " \"" + label + "\". " + value +
                                                   " " + relation + " " + limit);
}

// A decimal integer field of a date text, read by position as a whole number (blanks before
// it and a sign allowed). A missing or non-numeric field is a conversion error.
int64_t DateField(const std::string& text, size_t position, size_t length) {
    const std::string field = position < text.size() ? text.substr(position, length) : std::string();
    size_t i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
    if (i == field.size()) throw NotAnIntegerError(field);
    int64_t value = 0;
    for (; i < field.size(); ++i) {
        if (field[i] < '0' || field[i] > '9') throw NotAnIntegerError(field);
        value = value * 10 + (field[i] - '0');
    }
    return negative ? -value : value;
}

// A date field is kept in a one-byte record field and must be 0..99. It is judged by that
// byte first, so a full calendar year reads as the byte it would become (2010 gives 218);
// a value the byte cut would make look valid (2050 gives 2) is refused as not fitting the
// byte, never sent as another year.
uint8_t DateFieldByte(int64_t value, const std::string& label) {
    CheckRange(value & 0xFF, label, 0, 99);
    CheckRange(value, label, 0, 0xFF);
    return static_cast<uint8_t>(value);
}

}  // namespace

ByteString Bytes(std::initializer_list<uint8_t> bytes) {
    ByteString result;
    for (uint8_t b : bytes) result += static_cast<char>(b);
    return result;
}

void CheckRange(int64_t value, const std::string& label, int64_t minimum, int64_t maximum) {
    if (value < minimum) RaiseOutOfRange(label, std::to_string(value), "<", std::to_string(minimum));
    if (value > maximum) RaiseOutOfRange(label, std::to_string(value), ">", std::to_string(maximum));
}

void CheckRangeU(uint64_t value, const std::string& label, uint64_t minimum, uint64_t maximum) {
    if (value < minimum) RaiseOutOfRange(label, std::to_string(value), "<", std::to_string(minimum));
    if (value > maximum) RaiseOutOfRange(label, std::to_string(value), ">", std::to_string(maximum));
}

void CheckReal(double value, const std::string& label, double minimum, double maximum) {
    if (!(value >= minimum && value <= maximum))
        throw EDriverError(ResultInvalidParameter, ErrorText(ResultInvalidParameter) + " \"" + label + "\".");
}

int64_t ScaleRound(double value, double factor) {
    const double scaled = value * factor;
    // Far beyond the widest field (BCD 6); keeps llround defined.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 1e18) throw Exception("Invalid parameter value");
    return std::llround(scaled);
}

ByteString EncodeMoney(double amount, int count) { return IntToBCD(ScaleRound(amount, 100), count); }

double DecodeMoney(const ByteString& data, size_t offset, int count) {
    return static_cast<double>(BCDToInt(data, offset, count)) / 100.0;
}

ByteString DateTimeBytes(const std::string& text, const std::string& prefix) {
    const int64_t day = DateField(text, 0, 2);
    const int64_t month = DateField(text, 2, 2);
    const int64_t year = DateField(text, 4, 4);
    const int64_t hour = DateField(text, 8, 2);
    const int64_t minute = DateField(text, 10, 2);
    ByteString result;
    result += IntToBCD(DateFieldByte(year, prefix + ".Year"), 1);
    result += IntToBCD(DateFieldByte(month, prefix + ".Month"), 1);
    result += IntToBCD(DateFieldByte(day, prefix + ".Day"), 1);
    result += IntToBCD(DateFieldByte(hour, prefix + ".Hour"), 1);
    result += IntToBCD(DateFieldByte(minute, prefix + ".Minute"), 1);
    return result;
}

ByteString DateBytes(const std::string& text, const std::string& prefix) {
    const int64_t day = DateField(text, 0, 2);
    const int64_t month = DateField(text, 2, 2);
    const int64_t year = DateField(text, 4, 4);
    ByteString result;
    result += IntToBCD(DateFieldByte(year, prefix + ".Year"), 1);
    result += IntToBCD(DateFieldByte(month, prefix + ".Month"), 1);
    result += IntToBCD(DateFieldByte(day, prefix + ".Day"), 1);
    return result;
}

std::string DecodeDateTime(const ByteString& data, size_t offset) {
    const int64_t year = BCDToInt(data, offset, 1);
    const int64_t month = BCDToInt(data, offset + 1, 1);
    const int64_t day = BCDToInt(data, offset + 2, 1);
    const int64_t hour = BCDToInt(data, offset + 3, 1);
    const int64_t minute = BCDToInt(data, offset + 4, 1);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2d%.2d%.4d%.2d%.2d", static_cast<int>(day), static_cast<int>(month),
                  static_cast<int>(year), static_cast<int>(hour), static_cast<int>(minute));
    return buffer;
}

ByteString Trim(const ByteString& data) {
    size_t begin = 0, end = data.size();
    while (begin < end && static_cast<unsigned char>(data[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(data[end - 1]) <= ' ') --end;
    return data.substr(begin, end - begin);
}

ByteString Run(TCrDevice& device, const ByteString& data, int32_t mode) {
    ByteString answer;
    device.Check(device.Send(data, answer, mode));
    return answer;
}

int32_t SendForAnswer(TCrDevice& device, const ByteString& data, ByteString& answer, int32_t mode) {
    ByteString received;
    const int32_t code = device.Send(data, received, mode);
    // A damaged or cut answer frame carries no answer data.
    if (code == ResultInvalidCRC || code == ResultInvalidAnswerLength) received.clear();
    answer = received;
    return code;
}

void RunText(TCrDevice& device, const ByteString& data, std::string& text) {
    ByteString answer;
    const int32_t code = SendForAnswer(device, data, answer);
    text = Cp866ToUtf8(answer);
    device.Check(code);
}

TCrText DecodeFragment(const ByteString& answer, bool convert) {
    CheckLength(answer, 1);
    TCrText fragment;
    fragment.Code = static_cast<uint8_t>(answer[0]);
    fragment.Text = convert ? Cp866ToUtf8(answer.substr(1)) : answer.substr(1);
    return fragment;
}

TCrMac DecodeMac(const ByteString& answer) {
    CheckLength(answer, 7);
    TCrMac mac;
    mac.MacNumber = static_cast<int32_t>(BCDToInt(answer, 0, 4));
    mac.MacValue = static_cast<int32_t>(BCDToInt(answer, 4, 3));
    return mac;
}

}  // namespace cronal::cmd
