/*
 * Builds JSON text by hand. JsonString turns any byte string into a quoted literal. Each
 * TJsonObject Add method renders its value to JSON text at once and stores it beside its key, so
 * Text only joins the stored pairs. A nested object is rendered when it is added, so later changes
 * to the inner object do not reach the outer one.
 */
#include "cli/JsonWriter.h"

#include <cmath>
#include <cstdio>

namespace cronal::cli {

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

TJsonObject& TJsonObject::AddText(const std::string& key, const std::string& value) {
    members_.emplace_back(key, JsonString(value));
    return *this;
}

TJsonObject& TJsonObject::AddBool(const std::string& key, bool value) {
    members_.emplace_back(key, value ? "true" : "false");
    return *this;
}

TJsonObject& TJsonObject::AddInt(const std::string& key, int64_t value) {
    members_.emplace_back(key, std::to_string(value));
    return *this;
}

TJsonObject& TJsonObject::AddMoney(const std::string& key, double value) {
    char buf[64];
    // JSON has no NaN or infinity, so a non-finite amount is written as 0.00; 1.149999 is written
    // as 1.15.
    std::snprintf(buf, sizeof buf, "%.2f", std::isfinite(value) ? value : 0.0);
    members_.emplace_back(key, buf);
    return *this;
}

TJsonObject& TJsonObject::AddNumber(const std::string& key, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", std::isfinite(value) ? value : 0.0);
    members_.emplace_back(key, buf);
    return *this;
}

TJsonObject& TJsonObject::AddList(const std::string& key, const std::vector<std::string>& values) {
    std::string text = "[";
    for (size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + JsonString(values[i]);
    members_.emplace_back(key, text + "]");
    return *this;
}

TJsonObject& TJsonObject::AddObject(const std::string& key, const TJsonObject& value) {
    members_.emplace_back(key, value.Text());
    return *this;
}

std::string TJsonObject::Text() const {
    std::string text = "{";
    for (size_t i = 0; i < members_.size(); ++i)
        text += (i ? ", " : "") + JsonString(members_[i].first) + ": " + members_[i].second;
    return text + "}";
}

}  // namespace cronal::cli
