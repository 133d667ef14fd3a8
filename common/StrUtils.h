// Conversions between byte strings, numbers, packed BCD and hex text, and the printable forms.
// Offsets into byte strings count from 0 here. Errors: Exception with the texts
// "Неверная длина данных", "Invalid parameter value", "Неверная длина ответа";
// EConvertError for text that is not a number.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Types.h"

namespace cronal {

std::string Trim(const std::string& s);        // blanks and control characters off both ends
std::string TrimBlanks(const std::string& s);  // blanks off both ends
// What ends a line for SplitLines: CR LF only; CR LF or a lone LF; or CR LF, a lone CR or a lone LF.
// A CR LF is always one break. A character that does not end a line stays in it.
enum class TLineBreak { CrLf, CrLfOrLf, Any };
// The lines of a text; empty lines inside are kept, and a break at the very end does not start
// another line.
std::vector<std::string> SplitLines(const std::string& text, TLineBreak breaks);
// Lines separated by CR LF; a CR LF at the very end does not start another line.
std::vector<std::string> SplitCrLf(const std::string& text);
std::string BoolTo01(bool value);
std::string AlignLeft(const std::string& text, int width);        // cut or pad with blanks on the right
std::string AddLeadingZeros(const std::string& text, int width);  // cut to width, then '0' in front
std::string PadWithNulls(const std::string& text, int width);     // cut, then zero bytes appended
std::string ReverseStr(const std::string& text);

uint64_t BinToInt(const ByteString& data, size_t offset, int count);    // big-endian
uint64_t BinToIntLE(const ByteString& data, size_t offset, int count);  // little-endian, caller checks length
ByteString IntToBin(int count, uint64_t value);                          // low `count` bytes, big-endian
int64_t HexToInt(const std::string& text);

ByteString IntToBCD(int64_t value, int count);
int64_t BCDToInt(const ByteString& data, size_t offset, int count);

std::string StrToHex(const ByteString& data);        // "02 1A FF"
std::string StrToHexPacked(const ByteString& data);  // "021AFF"
ByteString HexToStr(const std::string& text);        // lenient reader of both forms

std::string StrToPrintable(const std::string& text);  // bytes below 32 as '#$0D'
std::string StrToDots(const std::string& text);       // bytes below 32 as '.'

// "1 ч. 5 сек. " style text of the time-of-day part of a span.
std::string DurationToText(std::chrono::milliseconds span);

void CheckLength(const ByteString& data, size_t minimum);  // "Неверная длина ответа"
std::string DocTypeName(int code);                          // "Продажа", ..., or the number
std::string FlagsToText(uint8_t flags);                     // " (Архив открыт, ...)"

}  // namespace cronal
