/*
 * Converts the variant arguments of a late-bound call into the C++ types of the interface's
 * parameters, and wraps results as text or byte variants. Every accessor goes through At, which
 * checks the index. A type switch then picks the conversion for each variant type. Integer-like
 * requests share Integer, which range-checks against the bounds the caller gives. Any failure is
 * thrown as a TDispatchError whose status and message name the 1-based argument and the member.
 */
#include "driver/object/DispatchArgs.h"

#include <strings.h>

#include <charconv>
#include <climits>
#include <cmath>

#include "common/Format.h"
#include "common/Utf8.h"

namespace cronal {

namespace {

constexpr int32_t VtEmpty = CRONAL_VT_EMPTY;
constexpr int32_t VtBool = CRONAL_VT_BOOL;
constexpr int32_t VtI4 = CRONAL_VT_I4;
constexpr int32_t VtI8 = CRONAL_VT_I8;
constexpr int32_t VtR8 = CRONAL_VT_R8;
constexpr int32_t VtText = CRONAL_VT_TEXT;
constexpr int32_t VtBytes = CRONAL_VT_BYTES;
constexpr int32_t VtDate = CRONAL_VT_DATE;

// Names the wanted type in mismatch messages. A type with no name of its own reads "value".
const char* TypeName(int32_t type) {
    switch (type) {
        case VtBool: return "Boolean";
        case VtI4: return "32-bit integer";
        case VtI8: return "64-bit integer";
        case VtR8: return "double";
        case VtText: return "string";
        case VtBytes: return "byte string";
        case VtDate: return "date";
        default: return "value";
    }
}

}  // namespace

TVariant TextVariant(const std::string& value) {
    std::string text;
    text.reserve(value.size());
    for (size_t i = 0; i < value.size();) {
        const size_t n = Utf8SequenceLength(value, i);
        if (n == 0) {
            // Every byte that starts no well-formed sequence is replaced by EF BF BD (U+FFFD), and
            // the loop moves on by one byte. So "a\xFFb" comes out as "a", U+FFFD, "b".
            text += "\xEF\xBF\xBD";
            ++i;
        } else {
            text.append(value, i, n);
            i += n;
        }
    }
    return TVariant(text);
}
TVariant BytesVariant(const std::string& value) { return TVariant::Bytes(value); }

int32_t TArgList::I4(int i) const {
    // Integer has already bounded the value to the 32-bit range, so the narrowing cast cannot
    // wrap. An argument of 3e9 raises Overflow.
    const int64_t value = Integer(i, INT32_MIN, INT32_MAX);
    return static_cast<int32_t>(value);
}

uint64_t TArgList::U8(int i) const {
    const CronalVariant& v = At(i);
    // Text is parsed as unsigned directly, so values above INT64_MAX are accepted. A leading '-'
    // is refused by from_chars, so "-1" raises a mismatch.
    if (v.type == VtText || v.type == VtBytes) {
        const std::string text = String(i);
        uint64_t value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size() || text.empty()) Mismatch(i, VtI8);
        return value;
    }
    if (v.type == VtR8) {
        const double d = std::nearbyint(v.value.r8);
        // Rounds first; NaN also fails this test. The upper bound is 2^64, excluded.
        if (!(d >= 0 && d < 18446744073709551616.0)) Overflow(i);
        return static_cast<uint64_t>(d);
    }
    // The remaining types go through Integer with a lower bound of 0, so a negative I4 raises
    // Overflow rather than wrapping.
    return static_cast<uint64_t>(Integer(i, 0, INT64_MAX));
}

double TArgList::R8(int i) const {
    const CronalVariant& v = At(i);
    switch (v.type) {
        case VtEmpty: return 0;
        case VtBool: return v.value.boolValue ? 1 : 0;
        case VtI4: return v.value.i4;
        case VtI8: return static_cast<double>(v.value.i8);
        case VtR8: return v.value.r8;
        case VtText: {
            const std::string text = String(i);
            double value = 0;
            // from_chars takes no blanks, no leading '+' and no comma decimal: "1.5" passes, while
            // "1,5" and " 1" raise a mismatch.
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (ec != std::errc() || end != text.data() + text.size() || text.empty()) Mismatch(i, VtR8);
            return value;
        }
        default: Mismatch(i, VtR8);
    }
}

bool TArgList::Bool(int i) const {
    const CronalVariant& v = At(i);
    switch (v.type) {
        case VtEmpty: return false;
        case VtBool: return v.value.boolValue != 0;
        case VtI4: return v.value.i4 != 0;
        case VtI8: return v.value.i8 != 0;
        case VtR8: return v.value.r8 != 0;
        case VtText: {
            const std::string text = String(i);
            // The words are matched case-insensitively ("TRUE" passes), while digits must be
            // exactly "1" or "0". Any other text, "yes" included, raises a mismatch.
            if (strcasecmp(text.c_str(), "true") == 0 || text == "1") return true;
            if (strcasecmp(text.c_str(), "false") == 0 || text == "0") return false;
            Mismatch(i, VtBool);
        }
        default: Mismatch(i, VtBool);
    }
}

std::string TArgList::String(int i) const {
    const CronalVariant& v = At(i);
    switch (v.type) {
        case VtEmpty: return {};
        case VtText:
        case VtBytes:
            return v.value.str.data == nullptr ? std::string()
                                               : std::string(v.value.str.data, static_cast<size_t>(v.value.str.size));
        case VtBool: return v.value.boolValue ? "True" : "False";
        case VtI4: return std::to_string(v.value.i4);
        case VtI8: return std::to_string(v.value.i8);
        // %.15g prints 0.1 as "0.1" rather than showing binary noise.
        case VtR8: return Format("%.15g", v.value.r8);
        default: Mismatch(i, VtText);
    }
}

OleDate TArgList::Date(int i) const {
    const CronalVariant& v = At(i);
    switch (v.type) {
        case VtEmpty: return 0;
        case VtDate: return v.value.date;
        case VtR8: return v.value.r8;
        case VtI4: return v.value.i4;
        case VtI8: return static_cast<double>(v.value.i8);
        default: Mismatch(i, VtDate);
    }
}

void TArgList::SetOut(int i, TVariant value) const {
    // Called for its index check alone, so an out slot beyond the count raises the bad-count error
    // before anything is written.
    At(i);
    args_[i] = value.Detach();
}

const CronalVariant& TArgList::At(int i) const {
    if (i >= count_) throw TDispatchError{CRONAL_E_BADPARAMCOUNT, Format("%s takes more arguments", member_)};
    return args_[i];
}

int64_t TArgList::Integer(int i, int64_t min, int64_t max) const {
    const CronalVariant& v = At(i);
    int64_t value = 0;
    switch (v.type) {
        case VtEmpty: value = 0; break;
        case VtBool: value = v.value.boolValue ? 1 : 0; break;
        case VtI4: value = v.value.i4; break;
        case VtI8: value = v.value.i8; break;
        case VtR8: {
            // nearbyint uses the current rounding mode; under the default, 2.5 becomes 2. The
            // upper bound is 2^63, excluded, because 2^63 itself does not fit in int64_t.
            const double d = std::nearbyint(v.value.r8);
            if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) Overflow(i);
            value = static_cast<int64_t>(d);
            break;
        }
        case VtText: {
            const std::string text = String(i);
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            // A numeral too long for int64_t raises Overflow. "12abc" and an empty text raise a
            // mismatch.
            if (ec == std::errc::result_out_of_range) Overflow(i);
            if (ec != std::errc() || end != text.data() + text.size() || text.empty()) Mismatch(i, VtI4);
            break;
        }
        default: Mismatch(i, VtI4);
    }
    // This is where I4's 32-bit range and U8's non-negative range are enforced.
    if (value < min || value > max) Overflow(i);
    return value;
}

void TArgList::Mismatch(int i, int32_t type) const {
    // For example, index 1 of a member expecting a double reads "Type mismatch: argument 2 of
    // <member> must be a double".
    throw TDispatchError{CRONAL_E_TYPEMISMATCH,
                         Format("Type mismatch: argument %d of %s must be a %s", i + 1, member_, TypeName(type))};
}

void TArgList::Overflow(int i) const {
    throw TDispatchError{CRONAL_E_OVERFLOW, Format("Overflow: argument %d of %s is out of range", i + 1, member_)};
}

}  // namespace cronal
