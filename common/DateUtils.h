// Device date and time records, their texts and the twelve-digit date text that travels
// between hosts and the driver ("DDMMYYYYhhmm").
#pragma once

#include <cstdint>
#include <string>

#include "common/Types.h"

namespace cronal {

struct TCrDate {
    uint8_t Year = 0;  // year within the century: 2000 + Year
    uint8_t Month = 0;
    uint8_t Day = 0;
};

struct TCrTime {
    uint8_t Hour = 0;
    uint8_t Minute = 0;
};

struct TCrDateTime {
    uint8_t Year = 0;
    uint8_t Month = 0;
    uint8_t Day = 0;
    uint8_t Hour = 0;
    uint8_t Minute = 0;
};

// A calendar date and time (the host's date value), local time, no time zone.
struct TDateTime {
    int Year = 1899, Month = 12, Day = 30, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
    static TDateTime Now();
    // OLE automation date: days since 30.12.1899 with the time as fraction.
    double ToOleDate() const;
    static TDateTime FromOleDate(double value);
    bool operator==(const TDateTime&) const = default;
};

// Raises EConvertError when the fields do not make a valid date and time.
void CheckDateTime(const TDateTime& value);

TCrDateTime DateTimeToRec(const TDateTime& value);
TDateTime RecToDateTime(const TCrDateTime& rec);  // EConvertError on invalid fields
std::string DateTimeRecToStr(const TCrDateTime& rec);  // 15.03.2010 12:30
std::string DatePartToStr(const TCrDateTime& rec);     // 15.03.2010
std::string TimePartToStr(const TCrDateTime& rec);     // 12:30

struct TCrDateHelper {
    static TCrDate FromDateTime(const TDateTime& value);
    static TCrDate FromText(const std::string& text);  // DD.MM.YYYY
    static std::string ToText(const TCrDate& date);    // DD.MM.YYYY
    static TCrDate FromBCD(const ByteString& data);    // YY MM DD, packed BCD
    static ByteString ToBCD(const TCrDate& date);
};

struct TCrTimeHelper {
    static TCrTime FromDateTime(const TDateTime& value);
    static TCrTime FromText(const std::string& text);  // hh:mm
    static std::string ToText(const TCrTime& time);
    static TCrTime FromBCD(const ByteString& data);    // hh mm, packed BCD
    static ByteString ToBCD(const TCrTime& time);
};

struct TCrDateUtils {
    static std::string DateToString(const TDateTime& value);  // calendar year in the year field
    static TDateTime StringToDate(const std::string& text);
    static TCrDate TextToDate(const std::string& text);        // one-byte year in the year field
    static TCrDateTime TextToDateTime(const std::string& text);
    static std::string DateTimeToText(const TCrDateTime& rec);
    static TDateTime DateValuesToDate(int day, int month, int year, int hour, int minute, int second,
                                      int millisecond);
    static std::string DateValuesToString(int day, int month, int year, int hour, int minute, int second,
                                          int millisecond);
};

}  // namespace cronal
