/*
 * Encodes console parameter values into the bytes sent with an EKLZ command, and decodes answer
 * bytes back into text one field at a time. Encode checks the numeric range first, then converts
 * Value according to its type. Decode removes each output field from the front of the shared
 * answer buffer, so outputs must be decoded in catalogue order, and each call leaves the rest of
 * the buffer for the next one. The list type owns its parameters and provides lookup, the report
 * width and filling from the clock. The dump helpers turn a raw page into the hex listing shown as
 * a dump parameter's Text.
 */
#include "testprog/console/CrParameter.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/CodePage.h"
#include "common/Errors.h"
#include "common/StrUtils.h"
#include "testprog/DriverError.h"
#include "common/Format.h"

namespace cronal::tst {

namespace {

const char kInvalidDataLength[] = "Неверная длина данных";
const char kInvalidParameter[] = "Invalid parameter value";

// The next `count` bytes of the answer, taken off its front.
ByteString Take(ByteString& data, size_t count) {
    // A short answer fails here instead of reading past its end; bytes are removed only once
    // enough of them are present.
    if (data.size() < count) throw Exception(kInvalidDataLength);
    ByteString part = data.substr(0, count);
    data.erase(0, count);
    return part;
}

// The field's bytes: Size of them, or all that remain when Size is 0.
ByteString TakeSized(ByteString& data, int32_t size) {
    // With Size 0 the field takes the whole rest of the data, so any field decoded after it finds
    // the data empty.
    return size > 0 ? Take(data, static_cast<size_t>(size)) : Take(data, data.size());
}

// Hex input cut or padded with zero bytes to the field; a field without a size keeps all bytes.
ByteString HexField(const std::string& value, int32_t size) {
    ByteString bytes = HexToStr(value);
    return size > 0 ? PadWithNulls(bytes, size) : bytes;
}

// DD.MM.YY or DD.MM.YYYY.
TCrDate DateFromText(const std::string& text) {
    auto digits = [&](size_t pos, size_t len) {
        int v = 0;
        for (size_t i = pos; i < pos + len; ++i) {
            char c = text[i];
            if (c < '0' || c > '9') throw NotADateError(text);
            v = v * 10 + (c - '0');
        }
        return v;
    };
    // Example: "05.03.2024" has size 10 and dots at positions 2 and 5, and gives Day 5, Month 3
    // and Year 24; "05.03.24" gives the same date.
    if ((text.size() != 8 && text.size() != 10) || text[2] != '.' || text[5] != '.')
        throw NotADateError(text);
    TCrDate date;
    date.Day = static_cast<uint8_t>(digits(0, 2));
    date.Month = static_cast<uint8_t>(digits(3, 2));
    // Only the last two digits of the year are kept, for example 2024 % 100 = 24.
    date.Year = static_cast<uint8_t>(digits(6, text.size() - 6) % 100);
    return date;
}

TCrTime TimeFromText(const std::string& text) {
    // Only HH:MM made of digits is accepted: "09:30" gives hour 9 and minute 30.
    if (text.size() != 5 || text[2] != ':') throw NotATimeError(text);
    for (size_t i : {0u, 1u, 3u, 4u})
        if (text[i] < '0' || text[i] > '9') throw NotATimeError(text);
    return TCrTime{static_cast<uint8_t>((text[0] - '0') * 10 + text[1] - '0'),
                   static_cast<uint8_t>((text[3] - '0') * 10 + text[4] - '0')};
}

// Trailing blanks and control characters off, the rest shown printable.
std::string DeviceText(const ByteString& bytes) {
    // The text is converted first. Then bytes up to and including the blank (0x20) are cut from
    // the end only, so leading blanks stay in place for StrToPrintable.
    ByteString text = Cp866ToCp1251(bytes);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
    return Cp1251ToUtf8(StrToPrintable(text));
}

}  // namespace

int64_t ParamToInt64(const std::string& value) {
    const char* begin = value.c_str();
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(begin, &end, 10);
    // strtoll skips leading spaces and stops at the first non-digit. The checks here reject a
    // leading blank, trailing text such as "12a" and an empty string, and ERANGE catches values
    // beyond 64 bits.
    if (value.empty() || *end != '\0' || errno == ERANGE || value[0] == ' ')
        throw NotAnIntegerError(value);
    return v;
}

// ---- TCrParameter ----

void TCrParameter::CheckRange() const {
    // Only binary, BCD and flags fields carry a range. A non-numeric value of these types fails
    // inside ParamToInt64 before any comparison is made.
    if (Data.Type != ptBinary && Data.Type != ptBCD && Data.Type != ptFlags) return;
    int64_t v = ParamToInt64(Data.Value);
    const char* label = "Неверное значение параметра";
    if (v < Data.Min)
        throw EDriverError(106, Format("%s \"%s\". %lld < %lld", label, Data.Name.c_str(),
                                       static_cast<long long>(v), static_cast<long long>(Data.Min)));
    if (v > Data.Max)
        throw EDriverError(106, Format("%s \"%s\". %lld > %lld", label, Data.Name.c_str(),
                                       static_cast<long long>(v), static_cast<long long>(Data.Max)));
}

ByteString TCrParameter::Encode(int textLength) const {
    CheckRange();
    switch (Data.Type) {
    case ptBinary:
    case ptLength:
    case ptFlags:
        // Length fields use the same binary encoding but skip the range check.
        return IntToBin(Data.Size, static_cast<uint64_t>(ParamToInt64(Data.Value)));
    case ptBCD:
        return IntToBCD(ParamToInt64(Data.Value), Data.Size);
    case ptDigits: {
        // Exactly Size digits: a wider or negative number would shift every field after it.
        int64_t v = ParamToInt64(Data.Value);
        // The precision pads the number with leading zeros: Size 4 and value 42 give "0042", while
        // 12345 produces five digits and is rejected.
        std::string digits = Format("%.*lld", static_cast<int>(Data.Size), static_cast<long long>(v));
        if (v < 0 || static_cast<int32_t>(digits.size()) != Data.Size) throw Exception(kInvalidParameter);
        return digits;
    }
    case ptText: {
        ByteString text = Utf8ToCp866(Data.Value);
        // Example: "ABC" with textLength 5 is sent as two blanks followed by ABC; with textLength
        // 2 it is cut to "AB".
        if (Data.Size == 0 && textLength >= 0) {
            // Right-aligned in exactly textLength bytes, as the activation block holds the name.
            if (text.size() > static_cast<size_t>(textLength)) text.resize(static_cast<size_t>(textLength));
            return ByteString(static_cast<size_t>(textLength) - text.size(), ' ') + text;
        }
        return PadWithNulls(text, Data.Size);
    }
    case ptHex:
    case ptDump:
        return HexField(Data.Value, Data.Size);
    case ptDate:
        return TCrDateHelper::ToBCD(DateFromText(Data.Value));
    case ptTime:
        return TCrTimeHelper::ToBCD(TimeFromText(Data.Value));
    default:
        throw Exception(kInvalidParameter);
    }
}

void TCrParameter::Decode(ByteString& data) {
    switch (Data.Type) {
    case ptBinary:
    case ptLength: {
        ByteString bytes = Take(data, static_cast<size_t>(Data.Size));
        Data.Value = std::to_string(BinToInt(bytes, 0, Data.Size));
        break;
    }
    case ptBCD: {
        ByteString bytes = Take(data, static_cast<size_t>(Data.Size));
        Data.Value = std::to_string(BCDToInt(bytes, 0, Data.Size));
        break;
    }
    case ptDigits:
        Data.Value = Take(data, static_cast<size_t>(Data.Size));
        break;
    case ptText:
        Data.Value = DeviceText(TakeSized(data, Data.Size));
        break;
    case ptHex:
        Data.Value = StrToHex(TakeSized(data, Data.Size));
        break;
    case ptFlags: {
        ByteString bytes = Take(data, static_cast<size_t>(Data.Size));
        uint8_t flags = static_cast<uint8_t>(BinToInt(bytes, 0, Data.Size));
        // The two hex digits of the flag byte come first, followed by whatever FlagsToText
        // produces.
        Data.Value = Format("%.2X", flags) + FlagsToText(flags);
        break;
    }
    case ptDump: {
        // A dump page takes everything that is left. It returns early so that its Text keeps the
        // listing and is not overwritten by the hex Value.
        ByteString bytes = Take(data, data.size());
        Data.Value = StrToHex(bytes);
        Data.Text = DumpListingText(bytes);
        return;
    }
    case ptDate: {
        TCrDate date = TCrDateHelper::FromBCD(Take(data, 3));
        // The two-digit BCD year is shown as 2000 + Year: day 5, month 3, year 24 reads back as
        // "05.03.2024", which DateFromText accepts again.
        Data.Value = Format("%.2d.%.2d.%.4d", date.Day, date.Month, 2000 + date.Year);
        break;
    }
    case ptTime:
        Data.Value = TCrTimeHelper::ToText(TCrTimeHelper::FromBCD(Take(data, 2)));
        break;
    default:
        throw Exception(kInvalidParameter);
    }
    Data.Text = Data.Value;
}

// ---- TCrParameters ----

TCrParameter& TCrParameters::Add(const TCrParameterRec& data) {
    // Each parameter lives in its own heap object, so references returned here stay valid when
    // more parameters are added; Clear invalidates them.
    items_.push_back(std::make_unique<TCrParameter>(data, this));
    return *items_.back();
}

TCrParameter& TCrParameters::ItemByID(int32_t id) {
    for (auto& p : items_)
        if (p->Data.ID == id) return *p;
    throw Exception("Parameter not found");
}

TCrParameter* TCrParameters::Find(const std::string& name) {
    for (auto& p : items_)
        if (p->Data.Name == name) return p.get();
    return nullptr;
}

int TCrParameters::VisibleCount() const {
    int n = 0;
    for (const auto& p : items_) n += p->Data.Visible ? 1 : 0;
    return n;
}

int TCrParameters::NameWidth() const {
    size_t longest = 0;
    for (const auto& p : items_) {
        size_t n = 0;
        // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "Дата" is eight bytes
        // but four characters, which gives a width of 14.
        for (unsigned char c : p->Data.Name) n += (c & 0xC0) != 0x80 ? 1 : 0;
        longest = std::max(longest, n);
    }
    return static_cast<int>(longest) + 10;
}

void TCrParameters::SetDateTime(const TDateTime& now) {
    for (auto& p : items_) {
        if (p->Data.Type == ptDate) p->SetValue(TCrDateHelper::ToText(TCrDateHelper::FromDateTime(now)));
        else if (p->Data.Type == ptTime) p->SetValue(TCrTimeHelper::ToText(TCrTimeHelper::FromDateTime(now)));
    }
}

// ---- Dump listing ----

std::vector<std::string> DumpListing(const ByteString& data) {
    std::vector<std::string> lines;
    // With no bytes there are no lines at all, not even the header.
    if (data.empty()) return lines;
    lines.emplace_back();
    lines.push_back("Длина данных: " + std::to_string(data.size()));
    // Example: 20 bytes give the two header lines, then a row at offset 0000 with four full
    // groups, then a row at 0010 with one four-byte group and three empty ones.
    for (size_t offset = 0; offset < data.size(); offset += 16) {
        ByteString row = data.substr(offset, 16);
        std::string groups[4];
        for (int g = 0; g < 4; ++g)
            if (row.size() > static_cast<size_t>(g * 4)) groups[g] = StrToHex(row.substr(static_cast<size_t>(g * 4), 4));
        lines.push_back(Format("%.4x | %11s  %11s  %11s  %11s | %s", static_cast<unsigned>(offset),
                               groups[0].c_str(), groups[1].c_str(), groups[2].c_str(), groups[3].c_str(),
                               Cp1251ToUtf8(StrToDots(row)).c_str()));
    }
    return lines;
}

std::string DumpListingText(const ByteString& data) {
    std::vector<std::string> lines = DumpListing(data);
    std::string text;
    // CR LF is placed only between lines, with none after the last one.
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
    return text;
}

}  // namespace cronal::tst
