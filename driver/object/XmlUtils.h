// Single child elements of an XML node: adding them with a text, integer or Boolean value, and
// reading them back. A missing child reads as an empty text.
#pragma once

#include <cstdint>
#include <string>

#include <pugixml.hpp>

namespace cronal {

void AddTextNode(pugi::xml_node parent, const char* name, const std::string& value);
void AddIntNode(pugi::xml_node parent, const char* name, int32_t value);
void AddBoolNode(pugi::xml_node parent, const char* name, bool value);  // "0" or "1"

std::string GetNodeText(pugi::xml_node parent, const char* name);
// A decimal integer; anything else, the empty text included, raises EConvertError.
int32_t GetNodeInt(pugi::xml_node parent, const char* name);
// True unless the text is exactly "0".
bool GetNodeBool(pugi::xml_node parent, const char* name);

// Reads a decimal 32-bit integer (blanks around it allowed); NotAnIntegerError otherwise.
int32_t StrToInt(const std::string& text);

}  // namespace cronal
