/*
 * Writes and reads single named child elements of a pugixml node as text, converting integers and
 * Booleans to text and back. The integer readers rely on StrToInt, which accepts only a signed
 * decimal that fits in 32 bits.
 */
#include "driver/object/XmlUtils.h"

#include <cerrno>
#include <cstdlib>

#include "common/Errors.h"

namespace cronal {

void AddTextNode(pugi::xml_node parent, const char* name, const std::string& value) {
    parent.append_child(name).text().set(value.c_str());
}

void AddIntNode(pugi::xml_node parent, const char* name, int32_t value) {
    AddTextNode(parent, name, std::to_string(value));
}

void AddBoolNode(pugi::xml_node parent, const char* name, bool value) {
    AddTextNode(parent, name, value ? "1" : "0");
}

std::string GetNodeText(pugi::xml_node parent, const char* name) {
    pugi::xml_node node = parent.child(name);
    // A missing child reads as "", which GetNodeInt then rejects and GetNodeBool reads as true.
    return node ? std::string(node.text().get()) : std::string();
}

int32_t StrToInt(const std::string& text) {
    // The error is built before parsing, so every rejecting path throws the same error for this
    // text.
    const EConvertError error = NotAnIntegerError(text);
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t' || text[b] == '\r' || text[b] == '\n')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r' || text[e - 1] == '\n')) --e;
    const std::string digits = text.substr(b, e - b);
    // A single leading sign is allowed, but a sign alone, such as "-", leaves no digits and
    // throws.
    size_t first = (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) ? 1 : 0;
    if (digits.size() == first) throw error;
    for (size_t i = first; i < digits.size(); ++i)
        if (digits[i] < '0' || digits[i] > '9') throw error;
    errno = 0;
    long long value = std::strtoll(digits.c_str(), nullptr, 10);
    // The digits are already checked, so only the range can fail here: " 2147483648 " throws,
    // while "-2147483648" passes.
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) throw error;
    return static_cast<int32_t>(value);
}

int32_t GetNodeInt(pugi::xml_node parent, const char* name) { return StrToInt(GetNodeText(parent, name)); }

bool GetNodeBool(pugi::xml_node parent, const char* name) { return GetNodeText(parent, name) != "0"; }

}  // namespace cronal
