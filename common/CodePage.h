// The device's code page (CP866) against the Windows Cyrillic code page (CP1251) through two
// fixed 256-entry tables, and both against UTF-8, the text of the rest of the system.
#pragma once

#include <string>
#include <string_view>

#include "common/Types.h"

namespace cronal {

char Cp866ToCp1251(char c);
char Cp1251ToCp866(char c);
ByteString Cp866ToCp1251(const ByteString& text);
ByteString Cp1251ToCp866(const ByteString& text);

// UTF-8 text to single-byte text: characters the code page lacks become '?'.
ByteString Utf8ToCp1251(const std::string& text);
std::string Cp1251ToUtf8(const ByteString& text);
// The same, appended to out (for long texts built piece by piece), or written at `to`, which has
// room for three bytes a character; gives the end of what was written.
void AppendCp1251AsUtf8(std::string& out, std::string_view text);
char* PutCp1251AsUtf8(char* to, std::string_view text);
// Through the CP1251 form and the two tables, so the device sees exactly the tabled bytes.
ByteString Utf8ToCp866(const std::string& text);
std::string Cp866ToUtf8(const ByteString& text);

}  // namespace cronal
