// The device's code page (CP866) against the Windows Cyrillic code page (CP1251) through two
// fixed 256-entry tables, and both against UTF-8, the text of the rest of the system.
#pragma once

#include <string>

#include "common/Types.h"

namespace cronal {

char Cp866ToCp1251(char c);
char Cp1251ToCp866(char c);
ByteString Cp866ToCp1251(const ByteString& text);
ByteString Cp1251ToCp866(const ByteString& text);

// UTF-8 text to single-byte text: characters the code page lacks become '?'.
ByteString Utf8ToCp1251(const std::string& text);
std::string Cp1251ToUtf8(const ByteString& text);
// Through the CP1251 form and the two tables, so the device sees exactly the tabled bytes.
ByteString Utf8ToCp866(const std::string& text);
std::string Cp866ToUtf8(const ByteString& text);

}  // namespace cronal
