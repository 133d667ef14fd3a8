// A small writer of JSON objects for the script-readable output of cronal (--json): members in the
// order they are added, text as UTF-8 with the characters JSON needs escaped, amounts with two
// decimals, written on one line.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cronal::cli {

// The JSON string literal of a UTF-8 text: quotes, backslashes and control characters escaped.
std::string JsonString(const std::string& text);

class TJsonObject {
public:
    TJsonObject& AddText(const std::string& key, const std::string& value);
    TJsonObject& AddBool(const std::string& key, bool value);
    TJsonObject& AddInt(const std::string& key, int64_t value);
    // Roubles with exactly two decimals (1.15, never 1.1499999999999999).
    TJsonObject& AddMoney(const std::string& key, double value);
    // Any other number, with up to three decimals.
    TJsonObject& AddNumber(const std::string& key, double value);
    TJsonObject& AddList(const std::string& key, const std::vector<std::string>& values);
    TJsonObject& AddObject(const std::string& key, const TJsonObject& value);

    bool Empty() const { return members_.empty(); }
    std::string Text() const;  // {"key": value, ...}

private:
    std::vector<std::pair<std::string, std::string>> members_;  // key, JSON text of the value
};

}  // namespace cronal::cli
