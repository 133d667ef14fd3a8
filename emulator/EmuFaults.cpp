/*
 * Parses the text forms of faults into counters in a TFaultPlan and prints the plan back in the
 * same forms. The text is split at colons: the first part names the kind, every later part must be
 * a non-negative number. Most counts add up across calls, while parameters such as delays and byte
 * counts are overwritten by the latest call.
 */
#include "emulator/EmuFaults.h"

#include <charconv>
#include <vector>

namespace cronal::emu {

namespace {

// Keeps empty parts and always yields at least one, so "a::b" gives "a", "", "b" and "" gives one
// empty part.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t p = s.find(sep, start);
        parts.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) break;
        start = p + 1;
    }
    return parts;
}

// Accepts decimal or 0x-prefixed hex; the whole text must parse and be non-negative, so "12ms",
// "-1" and "0x" alone give nothing.
std::optional<int> Number(const std::string& text) {
    int base = 10;
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits = digits.substr(2);
    }
    int value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (ec != std::errc() || ptr != digits.data() + digits.size() || value < 0 || digits.empty()) return std::nullopt;
    return value;
}

}  // namespace

// Whether any fault is still pending; an ErrorCode of 0 counts, as -1 marks none.
bool TFaultPlan::Any() const {
    return NakFrames || BadCrcAnswers || NoiseAnswers || DropAnswers || DelayAnswers || AckDelayFrames || StallAnswers ||
           ErrorCode >= 0;
}

// Prints each pending fault in its input form, e.g. "nak:2 delay:300:1", or "none" when nothing is
// pending.
std::string TFaultPlan::Describe() const {
    std::string s;
    auto add = [&s](const std::string& part) { s += (s.empty() ? "" : " ") + part; };
    if (NakFrames) add("nak:" + std::to_string(NakFrames));
    if (BadCrcAnswers) add("bad-crc:" + std::to_string(BadCrcAnswers));
    if (NoiseAnswers) add("noise:" + std::to_string(NoiseBytes) + ":" + std::to_string(NoiseAnswers));
    if (DropAnswers) add("drop:" + std::to_string(DropAnswers));
    if (DelayAnswers) add("delay:" + std::to_string(DelayMs) + ":" + std::to_string(DelayAnswers));
    if (AckDelayFrames) add("ack-delay:" + std::to_string(AckDelayMs) + ":" + std::to_string(AckDelayFrames));
    if (StallAnswers)
        add("stall:" + std::to_string(StallAfter) + (StallMs >= 0 ? ":" + std::to_string(StallMs) : std::string()));
    if (ErrorCode >= 0) add("error:" + std::to_string(ErrorCode));
    return s.empty() ? "none" : s;
}

std::optional<std::string> AddFault(TFaultPlan& plan, const std::string& faultText) {
    std::vector<std::string> p = Split(faultText, ':');
    // Split always yields at least one part, so an empty text reaches the unknown-fault reply.
    const std::string& kind = p[0];
    std::vector<int> args;
    // Numbers are checked before the kind, so "foo:x" reports the number, not the unknown kind.
    for (size_t i = 1; i < p.size(); ++i) {
        auto n = Number(p[i]);
        if (!n) return "not a number: \"" + p[i] + "\" in \"" + faultText + "\"";
        args.push_back(*n);
    }
    auto arg = [&](size_t i, int def) { return i < args.size() ? args[i] : def; };
    auto wants = [&](size_t min, size_t max) { return args.size() >= min && args.size() <= max; };

    if (kind == "nak" && wants(1, 1)) {
        // Counts accumulate: nak:2 followed by nak:3 leaves 5 frames to NAK.
        plan.NakFrames += args[0];
    } else if (kind == "bad-crc" && wants(0, 1)) {
        plan.BadCrcAnswers += arg(0, 1);
    } else if (kind == "noise" && wants(1, 2) && args[0] > 0) {
        // The noise length is overwritten, so all pending noisy answers get the latest length.
        plan.NoiseBytes = args[0];
        plan.NoiseAnswers += arg(1, 1);
    } else if (kind == "drop" && wants(0, 1)) {
        plan.DropAnswers += arg(0, 1);
    } else if (kind == "delay" && wants(1, 2)) {
        plan.DelayMs = args[0];
        plan.DelayAnswers += arg(1, 1);
    } else if (kind == "ack-delay" && wants(1, 2)) {
        plan.AckDelayMs = args[0];
        plan.AckDelayFrames += arg(1, 1);
    } else if (kind == "stall" && wants(1, 2)) {
        plan.StallAfter = args[0];
        plan.StallMs = arg(1, -1);
        // Unlike the other kinds, stall does not add up: it always arms exactly one answer and
        // replaces the earlier stall settings.
        plan.StallAnswers = 1;
    } else if (kind == "error" && wants(1, 1) && args[0] <= 255) {
        plan.ErrorCode = args[0];
    } else if (kind == "clear" && wants(0, 0)) {
        plan = TFaultPlan{};
    } else {
        return "unknown fault \"" + faultText + "\"";
    }
    return std::nullopt;
}

}  // namespace cronal::emu
