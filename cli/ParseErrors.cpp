/*
 * Turns a CLI11 parse error into Russian text in two stages. ParseErrorText picks a branch by the
 * error's dynamic class and matches the English message with regular expressions; for validation
 * errors, ValidationText reads the reason that follows the option name. Number and SetText reshape
 * the bounds and the allowed sets that CLI11 prints. A message that no pattern matches still gets
 * a generic text for its class, or "Неверные параметры" at the end, so a text is always returned.
 */
#include "cli/ParseErrors.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <regex>

namespace cronal::cli {

namespace {

// "0.000000" as "0", "32767.500000" as "32767.5": the bounds CLI11 prints through to_string.
std::string Number(const std::string& text) {
    // Only a text with a decimal point loses trailing zeros, so "32767" and "100" keep theirs;
    // "0.000000" shrinks to "0." and then to "0".
    if (text.find('.') == std::string::npos) return text;
    std::string n = text;
    while (!n.empty() && n.back() == '0') n.pop_back();
    if (!n.empty() && n.back() == '.') n.pop_back();
    // A text of only a point and zeros, such as ".000", ends up empty and is given as "0".
    return n.empty() ? "0" : n;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// "{data,full,fragment}" as "data, full, fragment".
std::string SetText(const std::string& set) {
    std::string inner = set.size() >= 2 && set.front() == '{' && set.back() == '}' ? set.substr(1, set.size() - 2) : set;
    std::string text;
    for (char c : inner) text += c == ',' ? std::string(", ") : std::string(1, c);
    return text;
}

// The reason a value was refused by a validator, from CLI11's words after "<option>: ".
std::string ValidationText(const std::string& option, const std::string& message) {
    std::smatch m;
    const std::string bad = "Неверное значение параметра " + option + ": ";
    // Example: "Value abc not in range 0 to 32767" gives value "abc", low "0" and high "32767";
    // high is too small to count as unbounded, so the text ends with "(допустимо от 0 до 32767)".
    static const std::regex range(R"(Value (.*) not in range (\S+) to (\S+))");
    if (std::regex_match(message, m, range)) {
        // low goes through Number at once, so the comparisons with "0" below also hold when CLI11
        // printed "0.000000"; high stays raw for strtod.
        const std::string value = m[1], low = Number(m[2]), high = m[3];
        // NonNegativeNumber and PositiveNumber: no upper bound worth printing.
        if (std::strtod(high.c_str(), nullptr) > 1e300) {
            char* end = nullptr;
            const double v = std::strtod(value.c_str(), &end);
            // strtod leaves end at the first unread character, so "abc" (nothing read) and "5x" (a
            // tail left) both count as not a number.
            const bool isNumber = !value.empty() && end && *end == '\0';
            if (!isNumber) return bad + Quoted(value) + " (нужно число)";
            // Both checks print their lower bound as 0; only the positive one refuses 0 itself.
            if (v == 0 && low == "0") return bad + Quoted(value) + " (нужно число больше 0)";
            if (v < 0 && low == "0") return bad + Quoted(value) + " (отрицательное значение недопустимо)";
            return bad + Quoted(value) + " (нужно число не меньше " + low + ")";
        }
        return bad + Quoted(value) + " (допустимо от " + low + " до " + Number(high) + ")";
    }
    static const std::regex member(R"((.*) not in (\{.*\}))");
    // Example: "x not in {data,full,fragment}" ends with "(допустимо: data, full, fragment)".
    if (std::regex_match(message, m, member)) return bad + Quoted(m[1]) + " (допустимо: " + SetText(m[2]) + ")";
    static const std::regex parsing(R"(Failed parsing (.*) as a (.*))");
    if (std::regex_match(message, m, parsing)) return bad + Quoted(m[1]);
    static const std::regex converted(R"(Value (.*) could not be converted.*)");
    if (std::regex_match(message, m, converted)) return bad + Quoted(m[1]);
    static const std::regex missingFile(R"((File|Directory|Path) does not exist: (.*))");
    if (std::regex_match(message, m, missingFile)) return "Параметр " + option + ": нет такого файла " + Quoted(m[2]);
    // When no pattern knows the reason, the reason is dropped and only the option is named.
    return "Неверное значение параметра " + option;
}

}  // namespace

std::string ParseErrorText(const CLI::ParseError& error) {
    // By the error's class: the name CLI11 gives some errors is the command's, not the class's.
    auto is = [&error](auto* type) { return dynamic_cast<decltype(type)>(&error) != nullptr; };
    const std::string text = error.what();
    std::smatch m;

    if (is(static_cast<const CLI::ValidationError*>(nullptr))) {
        // "<option>: <reason>"; a validator that threw has only the value.
        static const std::regex withOption(R"((-{1,2}[^:\s]+|[A-Z][A-Z0-9_]*): (.*))");
        if (std::regex_match(text, m, withOption)) return ValidationText(m[1], m[2]);
        // Without an option prefix, the whole message is taken as the refused value.
        return "Неверное значение параметра: " + Quoted(text);
    }
    if (is(static_cast<const CLI::ConversionError*>(nullptr))) {
        static const std::regex convert(R"(Could not convert: (\S+) = (.*))");
        if (std::regex_match(text, m, convert)) return "Неверное значение параметра " + std::string(m[1]) + ": " + Quoted(m[2]);
        static const std::regex allowed(R"(The value (.*) is not an allowed value for (.*))");
        if (std::regex_match(text, m, allowed)) return "Неверное значение параметра " + std::string(m[2]) + ": " + Quoted(m[1]);
        static const std::regex flag(R"((\S+): (too many inputs for a flag|Should be true/false or a number))");
        if (std::regex_match(text, m, flag)) return "Параметр " + std::string(m[1]) + " не принимает значения";
        return "Неверное значение параметра";
    }
    if (is(static_cast<const CLI::RequiredError*>(nullptr))) {
        static const std::regex subcommand(R"(A subcommand is required|Requires at least \d+ subcommands.*)");
        if (std::regex_match(text, subcommand)) return "Не задана команда";
        static const std::regex option(R"((\S+) is required)");
        if (std::regex_match(text, m, option)) return "Не задан обязательный параметр " + std::string(m[1]);
        return "Не заданы обязательные параметры";
    }
    if (is(static_cast<const CLI::ArgumentMismatch*>(nullptr))) {
        static const std::regex missing(R"((\S+): \d+ required \S+ missing)");
        if (std::regex_match(text, m, missing)) return "Не задано значение параметра " + std::string(m[1]);
        static const std::regex exactly(R"(Expected (exactly|at least) (\d+) arguments? to (\S+), got (\d+))");
        // With "exactly", the count needs no qualifier; "Expected at least 2 arguments to --x, got
        // 1" reads "значений нужно не меньше 2, задано 1".
        if (std::regex_match(text, m, exactly))
            return "Параметр " + std::string(m[3]) + ": значений нужно " + (m[1] == "exactly" ? "" : "не меньше ") +
                   std::string(m[2]) + ", задано " + std::string(m[4]);
        static const std::regex bounds(R"((\S+): At (least|Most) (\d+) required but received (\d+))");
        if (std::regex_match(text, m, bounds))
            return "Параметр " + std::string(m[1]) + ": значений нужно " + (m[2] == "least" ? "не меньше " : "не больше ") +
                   std::string(m[3]) + ", задано " + std::string(m[4]);
        return "Неверное количество значений параметра";
    }
    if (is(static_cast<const CLI::ExtrasError*>(nullptr))) {
        static const std::regex extras(R"(The following arguments? (?:was|were) not expected: (.*))");
        if (std::regex_match(text, m, extras)) return "Лишние или неизвестные параметры: " + std::string(m[1]);
        return "Лишние или неизвестные параметры";
    }
    // When the message does not match, this branch and the next fall through to the generic text
    // at the end.
    if (is(static_cast<const CLI::ExcludesError*>(nullptr))) {
        static const std::regex excludes(R"((\S+) excludes (\S+))");
        if (std::regex_match(text, m, excludes))
            return "Параметры " + std::string(m[1]) + " и " + std::string(m[2]) + " нельзя задавать вместе";
    }
    if (is(static_cast<const CLI::RequiresError*>(nullptr))) {
        static const std::regex requires_(R"((\S+) requires (\S+))");
        if (std::regex_match(text, m, requires_))
            return "Параметр " + std::string(m[1]) + " задается только вместе с " + std::string(m[2]);
    }
    return "Неверные параметры";
}

}  // namespace cronal::cli
