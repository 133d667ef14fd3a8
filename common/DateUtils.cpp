// Device date and time records against calendar values and texts, and the calendar value's
// OLE date form (days since 30.12.1899, the time of day as the fraction).
#include "common/DateUtils.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "common/Errors.h"
#include "common/StrUtils.h"

namespace cronal {

namespace {

// 86,400,000 ms. One day is 1.0 in the OLE form, so a time of day divided by this gives the
// fraction; 06:00 gives 0.25.
constexpr int64_t kMsPerDay = 24LL * 60 * 60 * 1000;

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1.1.1970 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so the leap day falls at its end and January and February
    // belong to the year before. The offset 719468 makes DaysFromCivil(1970, 1, 1) give 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    // The inverse of DaysFromCivil: it finds the 400-year era and the day within it, then the
    // March-based year and month, and moves them back to January-based at the end. Day 0 gives
    // 1.1.1970.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2));
}

const int64_t kOleEpoch = DaysFromCivil(1899, 12, 30);

// The number in text[pos, pos + len); EConvertError when the text is short or not all digits.
int Digits(const std::string& text, size_t pos, size_t len) {
    // When pos + len runs past the end, this throws before any digit is read. Example:
    // Digits("05.03.2024", 6, 4) is 2024.
    if (text.size() < pos + len)
        throw EConvertError("'" + text + "' is too short for a date");
    int value = 0;
    for (size_t i = pos; i < pos + len; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') throw NotAnIntegerError(text.substr(pos, len));
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string Format12(int day, int month, int year, int hour, int minute) {
    char buf[64];
    // Twelve digits with no separators, in the order day, month, year, hour, minute: 5.3.2024
    // 14:30 gives "050320241430".
    std::snprintf(buf, sizeof buf, "%.2d%.2d%.4d%.2d%.2d", day, month, year, hour, minute);
    return buf;
}

// One packed-BCD byte of the record, from data[offset].
uint8_t BcdByte(const ByteString& data, size_t offset) { return static_cast<uint8_t>(BCDToInt(data, offset, 1)); }

}  // namespace

// ---- TDateTime ----

TDateTime TDateTime::Now() {
    using namespace std::chrono;
    auto now = system_clock::now();
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    // The seconds passed to localtime_r and the Millisecond field both come from the same count,
    // so they belong to one clock reading.
    std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    return TDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                     static_cast<int>(ms % 1000)};
}

double TDateTime::ToOleDate() const {
    CheckDateTime(*this);
    double days = static_cast<double>(DaysFromCivil(Year, static_cast<unsigned>(Month), static_cast<unsigned>(Day)) - kOleEpoch);
    double time = static_cast<double>(((Hour * 60 + Minute) * 60 + Second) * 1000 + Millisecond) / kMsPerDay;
    // Before the epoch the whole part counts backwards while the time still counts forwards.
    return days >= 0 ? days + time : days - time;
}

TDateTime TDateTime::FromOleDate(double value) {
    // Years 1 to 9999, as CheckDateTime allows.
    if (!std::isfinite(value) || value < -693594.0 || value >= 2958466.0)
        throw EConvertError("Invalid date value " + std::to_string(value));
    // trunc goes toward zero, so for -1.25 the whole part is -1 and fabs makes the fraction 0.25,
    // which undoes the sign rule in ToOleDate.
    double whole = std::trunc(value);
    int64_t days = static_cast<int64_t>(whole);
    int64_t ms = std::llround(std::fabs(value - whole) * kMsPerDay);
    // Example: the fraction of 1.9999999999 rounds to 86,400,000 ms, so the value becomes day 2 at
    // 00:00, that is 1.1.1900; a negative value moves one day further back instead.
    if (ms >= kMsPerDay) {  // rounded up to the next midnight
        ms -= kMsPerDay;
        days += value < 0 ? -1 : 1;
    }
    TDateTime result;
    CivilFromDays(days + kOleEpoch, result.Year, result.Month, result.Day);
    result.Hour = static_cast<int>(ms / 3600000);
    result.Minute = static_cast<int>(ms / 60000 % 60);
    result.Second = static_cast<int>(ms / 1000 % 60);
    result.Millisecond = static_cast<int>(ms % 1000);
    CheckDateTime(result);
    return result;
}

void CheckDateTime(const TDateTime& v) {
    // && stops at the first false test and the month is tested first, so DaysInMonth never sees a
    // month outside 1 to 12. 2000 counts as a leap year and 1900 does not.
    bool ok = v.Year >= 1 && v.Year <= 9999 && v.Month >= 1 && v.Month <= 12 && v.Day >= 1 &&
              v.Day <= DaysInMonth(v.Year, v.Month) && v.Hour >= 0 && v.Hour <= 23 && v.Minute >= 0 &&
              v.Minute <= 59 && v.Second >= 0 && v.Second <= 59 && v.Millisecond >= 0 && v.Millisecond <= 999;
    if (!ok) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "Invalid date or time: %d.%d.%d %d:%d:%d.%d", v.Day, v.Month, v.Year, v.Hour,
                      v.Minute, v.Second, v.Millisecond);
        throw EConvertError(buf);
    }
}

// ---- Records ----

TCrDateTime DateTimeToRec(const TDateTime& value) {
    TCrDateTime rec;
    // Only the last two digits of the year are kept, 2024 as 24. RecToDateTime adds 2000, so a
    // year outside 2000 to 2099 comes back different; 1999 comes back as 2099.
    rec.Year = static_cast<uint8_t>(value.Year % 100);
    rec.Month = static_cast<uint8_t>(value.Month);
    rec.Day = static_cast<uint8_t>(value.Day);
    rec.Hour = static_cast<uint8_t>(value.Hour);
    rec.Minute = static_cast<uint8_t>(value.Minute);
    return rec;
}

TDateTime RecToDateTime(const TCrDateTime& rec) {
    // The record has no seconds or milliseconds, so they come back as 0; a record with a bad
    // field, such as month 13, throws EConvertError here.
    TDateTime value{2000 + rec.Year, rec.Month, rec.Day, rec.Hour, rec.Minute, 0, 0};
    CheckDateTime(value);
    return value;
}

std::string DateTimeRecToStr(const TCrDateTime& rec) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2d.%.2d.%.4d %.2d:%.2d", rec.Day, rec.Month, 2000 + rec.Year, rec.Hour, rec.Minute);
    return buf;
}

std::string DatePartToStr(const TCrDateTime& rec) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2d.%.2d.%.4d", rec.Day, rec.Month, 2000 + rec.Year);
    return buf;
}

std::string TimePartToStr(const TCrDateTime& rec) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2d:%.2d", rec.Hour, rec.Minute);
    return buf;
}

// ---- TCrDateHelper ----

TCrDate TCrDateHelper::FromDateTime(const TDateTime& value) {
    return TCrDate{static_cast<uint8_t>(value.Year % 100), static_cast<uint8_t>(value.Month),
                   static_cast<uint8_t>(value.Day)};
}

TCrDate TCrDateHelper::FromText(const std::string& text) {
    TCrDate date;
    // Reads fixed positions of "DD.MM.YYYY"; the separators at 2 and 5 are not checked.
    // "05.03.2024" gives day 5, month 3, year 24.
    date.Day = static_cast<uint8_t>(Digits(text, 0, 2));
    date.Month = static_cast<uint8_t>(Digits(text, 3, 2));
    date.Year = static_cast<uint8_t>(Digits(text, 6, 4) % 100);
    return date;
}

std::string TCrDateHelper::ToText(const TCrDate& date) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2d.%.2d.%.2d", date.Day, date.Month, 2000 + date.Year);
    return buf;
}

TCrDate TCrDateHelper::FromBCD(const ByteString& data) {
    // Reads three packed-BCD bytes in the order year, month, day, the same order ToBCD writes; a
    // byte 0x24 reads as 24.
    return TCrDate{BcdByte(data, 0), BcdByte(data, 1), BcdByte(data, 2)};
}

ByteString TCrDateHelper::ToBCD(const TCrDate& date) {
    return IntToBCD(date.Year, 1) + IntToBCD(date.Month, 1) + IntToBCD(date.Day, 1);
}

// ---- TCrTimeHelper ----

TCrTime TCrTimeHelper::FromDateTime(const TDateTime& value) {
    return TCrTime{static_cast<uint8_t>(value.Hour), static_cast<uint8_t>(value.Minute)};
}

TCrTime TCrTimeHelper::FromText(const std::string& text) {
    return TCrTime{static_cast<uint8_t>(Digits(text, 0, 2)), static_cast<uint8_t>(Digits(text, 3, 2))};
}

std::string TCrTimeHelper::ToText(const TCrTime& time) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2d:%.2d", time.Hour, time.Minute);
    return buf;
}

TCrTime TCrTimeHelper::FromBCD(const ByteString& data) { return TCrTime{BcdByte(data, 0), BcdByte(data, 1)}; }

ByteString TCrTimeHelper::ToBCD(const TCrTime& time) { return IntToBCD(time.Hour, 1) + IntToBCD(time.Minute, 1); }

// ---- TCrDateUtils ----

std::string TCrDateUtils::DateToString(const TDateTime& value) {
    return Format12(value.Day, value.Month, value.Year, value.Hour, value.Minute);
}

TDateTime TCrDateUtils::StringToDate(const std::string& text) {
    // Uses the same twelve-digit layout as Format12: "050320241430" gives 5.3.2024 14:30. Digits
    // throws on a short or non-digit text before CheckDateTime looks at the values.
    TDateTime value{Digits(text, 4, 4), Digits(text, 2, 2), Digits(text, 0, 2), Digits(text, 8, 2),
                    Digits(text, 10, 2), 0, 0};
    CheckDateTime(value);
    return value;
}

TCrDate TCrDateUtils::TextToDate(const std::string& text) {
    TCrDate date;
    date.Day = static_cast<uint8_t>(Digits(text, 0, 2));
    date.Month = static_cast<uint8_t>(Digits(text, 2, 2));
    date.Year = static_cast<uint8_t>(Digits(text, 4, 4));  // kept in the one-byte field as it is
    return date;
}

TCrDateTime TCrDateUtils::TextToDateTime(const std::string& text) {
    TCrDate date = TextToDate(text);
    TCrDateTime rec;
    rec.Year = date.Year;
    rec.Month = date.Month;
    rec.Day = date.Day;
    // Unlike StringToDate, nothing here checks the ranges of the fields.
    rec.Hour = static_cast<uint8_t>(Digits(text, 8, 2));
    rec.Minute = static_cast<uint8_t>(Digits(text, 10, 2));
    return rec;
}

std::string TCrDateUtils::DateTimeToText(const TCrDateTime& rec) {
    return Format12(rec.Day, rec.Month, rec.Year, rec.Hour, rec.Minute);
}

TDateTime TCrDateUtils::DateValuesToDate(int day, int month, int year, int hour, int minute, int second,
                                         int millisecond) {
    TDateTime value{year, month, day, hour, minute, second, millisecond};
    CheckDateTime(value);
    return value;
}

std::string TCrDateUtils::DateValuesToString(int day, int month, int year, int hour, int minute, int second,
                                             int millisecond) {
    // DateValuesToDate checks the seconds and milliseconds, but they do not appear in the
    // twelve-digit text.
    return DateToString(DateValuesToDate(day, month, year, hour, minute, second, millisecond));
}

}  // namespace cronal
