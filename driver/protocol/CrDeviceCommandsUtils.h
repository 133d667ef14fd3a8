// Helpers shared by the command operations of TCrDevice: argument checks with the texts of
// code 106, the encodings of money, quantities and dates, and the ways of running one command
// (checked, or keeping the answer before the check).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "common/Types.h"
#include "driver/protocol/CrCommandTypes.h"

namespace cronal {

class TCrDevice;

namespace cmd {

ByteString Bytes(std::initializer_list<uint8_t> bytes);

// EDriverError 106 naming the argument: '... "Label". 300 > 255' (or '< minimum').
void CheckRange(int64_t value, const std::string& label, int64_t minimum, int64_t maximum);
void CheckRangeU(uint64_t value, const std::string& label, uint64_t minimum, uint64_t maximum);
// A real argument: '... "Label".' in both directions; a value that is not a number is refused.
void CheckReal(double value, const std::string& label, double minimum, double maximum);

// The value times `factor` rounded to the nearest integer (kopecks, thousandths).
// Not finite or far beyond any field: "Invalid parameter value".
int64_t ScaleRound(double value, double factor);
// Money: BCD `count` of the amount in kopecks ("Invalid parameter value" when too large, a
// conversion error when negative).
ByteString EncodeMoney(double amount, int count);
double DecodeMoney(const ByteString& data, size_t offset, int count);

// Five BCD bytes (year, month, day, hour, minute) from "DDMMYYYYhhmm", each field checked
// 0..99 under the labels prefix + ".Year" and so on.
ByteString DateTimeBytes(const std::string& text, const std::string& prefix);
// Three BCD bytes (year, month, day) from the first eight characters "DDMMYYYY".
ByteString DateBytes(const std::string& text, const std::string& prefix);
// "DDMMYYYYhhmm" from five BCD bytes at `offset` (year as the device sent it).
std::string DecodeDateTime(const ByteString& data, size_t offset);

// Blanks and control characters cut from both ends.
ByteString Trim(const ByteString& data);

// Sends and checks; returns the answer data.
ByteString Run(TCrDevice& device, const ByteString& data, int32_t mode = 0);
// Sends and returns the result code without checking it; `answer` receives the answer data
// (empty when the answer frame itself was damaged or short).
int32_t SendForAnswer(TCrDevice& device, const ByteString& data, ByteString& answer, int32_t mode = 0);
// A text variant: the whole answer converted to UTF-8 into `text`, then the check.
void RunText(TCrDevice& device, const ByteString& data, std::string& text);

// Fragment answer: at least one byte, the fragment code then its data (converted or not).
TCrText DecodeFragment(const ByteString& answer, bool convert);
// КПК number (BCD 4) and value (BCD 3) of an activation or a closed document.
TCrMac DecodeMac(const ByteString& answer);

}  // namespace cmd
}  // namespace cronal
