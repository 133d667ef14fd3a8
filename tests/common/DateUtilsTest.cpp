// Device date records, their texts, the twelve-digit date text and the OLE date form.
#include "common/DateUtils.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/Errors.h"

namespace cronal {
namespace {

using namespace std::string_literals;

// kMoment carries seconds and milliseconds, while a device record keeps only a two-digit year (10
// for 2010) and stops at the minute, so converting kMoment to a record drops the 45 s and 678 ms.
const TDateTime kMoment{2010, 3, 15, 12, 30, 45, 678};
const TCrDateTime kRec{10, 3, 15, 12, 30};

// Compares all five record fields, year through minute, one by one.
bool SameRec(const TCrDateTime& a, const TCrDateTime& b) {
    return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day && a.Hour == b.Hour && a.Minute == b.Minute;
}

// Record years are two digits: 1999 is stored as 99, record year 10 prints as 2010 and year 0 as
// 2000. A record turned back into a moment has zero seconds and milliseconds.
TEST(DateUtilsTest, RecordsAndTheirTexts) {
    EXPECT_TRUE(SameRec(DateTimeToRec(kMoment), kRec));
    EXPECT_TRUE(SameRec(DateTimeToRec(TDateTime{1999, 12, 31, 23, 59, 0, 0}), TCrDateTime{99, 12, 31, 23, 59}));
    EXPECT_EQ(RecToDateTime(kRec), (TDateTime{2010, 3, 15, 12, 30, 0, 0}));
    EXPECT_EQ(DateTimeRecToStr(kRec), "15.03.2010 12:30");
    EXPECT_EQ(DatePartToStr(kRec), "15.03.2010");
    EXPECT_EQ(TimePartToStr(TCrDateTime{0, 1, 1, 7, 5}), "07:05");
    EXPECT_EQ(DateTimeRecToStr(TCrDateTime{0, 1, 2, 0, 0}), "02.01.2000 00:00");
}

TEST(DateUtilsTest, RecToDateTimeRejectsInvalidFields) {
    // Each record breaks one rule: month 0 or 13, 30 February, 29 February in 2011, day 0, hour 24
    // or minute 60. Each must raise EConvertError, and the record's text shows which one failed.
    TCrDateTime bad[] = {{10, 0, 15, 0, 0}, {10, 13, 1, 0, 0}, {10, 2, 30, 0, 0}, {11, 2, 29, 0, 0},
                         {10, 3, 0, 0, 0},  {10, 3, 1, 24, 0}, {10, 3, 1, 0, 60}};
    for (const auto& r : bad) EXPECT_THROW(RecToDateTime(r), EConvertError) << DateTimeRecToStr(r);
    EXPECT_EQ(RecToDateTime(TCrDateTime{12, 2, 29, 0, 0}).Day, 29);  // 2012 is a leap year
    EXPECT_EQ(RecToDateTime(TCrDateTime{0, 2, 29, 0, 0}).Day, 29);   // so is 2000
}

// The twelve digits are day, month, four-digit year, hour and minute. A record writes its year as
// stored, padded to four digits ("0010" for year 10). A full moment writes the real year ("2010").
TEST(DateUtilsTest, TwelveDigitTexts) {
    EXPECT_EQ(TCrDateUtils::DateTimeToText(kRec), "150300101230");
    EXPECT_EQ(TCrDateUtils::DateToString(kMoment), "150320101230");
    EXPECT_TRUE(SameRec(TCrDateUtils::TextToDateTime("150300101230"), kRec));
    EXPECT_EQ(TCrDateUtils::TextToDateTime("150300101230").Year, 10);

    // Eight digits give day, month and a four-digit year. The year is narrowed to a byte, so 2099
    // is kept as 2099 mod 256 = 51.
    TCrDate d = TCrDateUtils::TextToDate("01022099");
    EXPECT_EQ(d.Day, 1);
    EXPECT_EQ(d.Month, 2);
    EXPECT_EQ(d.Year, static_cast<uint8_t>(2099));  // the number is stored in the byte as it is

    EXPECT_EQ(TCrDateUtils::StringToDate("150320101230"), (TDateTime{2010, 3, 15, 12, 30, 0, 0}));
    EXPECT_EQ(TCrDateUtils::DateValuesToDate(15, 3, 2010, 12, 30, 45, 678), kMoment);
    EXPECT_EQ(TCrDateUtils::DateValuesToString(15, 3, 2010, 12, 30, 45, 678), "150320101230");
    // Year 1 is padded to "0001", so the text stays twelve digits long.
    EXPECT_EQ(TCrDateUtils::DateValuesToString(1, 1, 1, 0, 0, 0, 0), "010100010000");

    // Short or non-numeric texts and impossible dates are conversion errors.
    for (const char* bad : {"", "1503201012", "15032010123", "15032010123x", "1503 0101230", "320320101230",
                            "150320102430", "290220111200"})
        EXPECT_THROW(TCrDateUtils::StringToDate(bad), EConvertError) << bad;
    // Short, non-digit and signed texts are refused. A sign is not read as part of a number.
    for (const char* bad : {"", "1503201", "1503201x", "-1032010"})
        EXPECT_THROW(TCrDateUtils::TextToDate(bad), EConvertError) << bad;
    // A date-and-time text needs all twelve digits, so eight are refused.
    EXPECT_THROW(TCrDateUtils::TextToDateTime("15030010"), EConvertError);
    EXPECT_THROW(TCrDateUtils::DateValuesToDate(31, 4, 2010, 0, 0, 0, 0), EConvertError);
    // A millisecond of 1000 is out of range even though milliseconds never appear in the text.
    EXPECT_THROW(TCrDateUtils::DateValuesToString(1, 1, 2010, 0, 0, 0, 1000), EConvertError);
}

// The text form needs a four-digit year. The BCD form is three bytes, year, month and day, with
// one digit per nibble, so day 15 becomes byte 0x15. A year of 100 has no two-digit BCD form.
TEST(DateUtilsTest, DateHelper) {
    TCrDate date{10, 3, 15};
    EXPECT_EQ(TCrDateHelper::ToText(date), "15.03.2010");
    TCrDate parsed = TCrDateHelper::FromText("15.03.2010");
    EXPECT_EQ(parsed.Year, 10);
    EXPECT_EQ(parsed.Month, 3);
    EXPECT_EQ(parsed.Day, 15);
    EXPECT_EQ(TCrDateHelper::FromText("01.12.1999").Year, 99);
    EXPECT_THROW(TCrDateHelper::FromText("15.03.10"), EConvertError);
    EXPECT_THROW(TCrDateHelper::FromText("aa.03.2010"), EConvertError);

    TCrDate fromDt = TCrDateHelper::FromDateTime(kMoment);
    EXPECT_EQ(fromDt.Year, 10);
    EXPECT_EQ(fromDt.Day, 15);

    EXPECT_EQ(TCrDateHelper::ToBCD(date), "\x10\x03\x15"s);
    TCrDate back = TCrDateHelper::FromBCD("\x10\x03\x15"s);
    EXPECT_EQ(back.Year, 10);
    EXPECT_EQ(back.Month, 3);
    EXPECT_EQ(back.Day, 15);
    // A short input raises plain Exception, while a bad nibble such as 0x0A raises EConvertError.
    EXPECT_THROW(TCrDateHelper::FromBCD("\x10\x03"s), Exception);       // too short
    EXPECT_THROW(TCrDateHelper::FromBCD("\x10\x0A\x15"s), EConvertError);  // not BCD
    EXPECT_THROW(TCrDateHelper::ToBCD(TCrDate{100, 1, 1}), Exception);
}

// Hour and minute each need two digits. In BCD, 23:59 is the bytes 0x23 and 0x59.
TEST(DateUtilsTest, TimeHelper) {
    TCrTime t = TCrTimeHelper::FromText("09:05");
    EXPECT_EQ(t.Hour, 9);
    EXPECT_EQ(t.Minute, 5);
    EXPECT_EQ(TCrTimeHelper::ToText(t), "09:05");
    EXPECT_EQ(TCrTimeHelper::ToBCD(TCrTime{23, 59}), "\x23\x59"s);
    TCrTime b = TCrTimeHelper::FromBCD("\x23\x59"s);
    EXPECT_EQ(b.Hour, 23);
    EXPECT_EQ(b.Minute, 59);
    TCrTime fromDt = TCrTimeHelper::FromDateTime(kMoment);
    EXPECT_EQ(fromDt.Hour, 12);
    EXPECT_EQ(fromDt.Minute, 30);
    EXPECT_THROW(TCrTimeHelper::FromText("9:05"), EConvertError);
    EXPECT_THROW(TCrTimeHelper::FromBCD("\x23"s), Exception);
}

TEST(DateUtilsTest, OleDates) {
    struct Case {
        TDateTime value;
        double ole;
    } cases[] = {
        {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
        {{1899, 12, 31, 0, 0, 0, 0}, 1.0},
        {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
        {{1899, 12, 30, 12, 0, 0, 0}, 0.5},
        {{2010, 3, 15, 0, 0, 0, 0}, 40252.0},
        {{2010, 3, 15, 18, 0, 0, 0}, 40252.75},
        {{1899, 12, 29, 6, 0, 0, 0}, -1.25},  // before the epoch the time counts forwards
        {{1, 1, 1, 0, 0, 0, 0}, -693593.0},
        {{9999, 12, 31, 0, 0, 0, 0}, 2958465.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(c.value.ToOleDate(), c.ole) << c.ole;
        EXPECT_EQ(TDateTime::FromOleDate(c.ole), c.value) << c.ole;
    }
    // Milliseconds survive the round trip across the range.
    for (TDateTime v : {kMoment, TDateTime{2099, 12, 31, 23, 59, 59, 999}, TDateTime{1900, 2, 28, 0, 0, 0, 1}})
        EXPECT_EQ(TDateTime::FromOleDate(v.ToOleDate()), v);
    // Just short of midnight rounds to the next day rather than to 24:00.
    EXPECT_EQ(TDateTime::FromOleDate(1.0 - 1e-10), (TDateTime{1899, 12, 31, 0, 0, 0, 0}));

    // The accepted range runs from -693593 (1 January 1) to 2958465 (31 December 9999). So 3e6 and
    // -7e5 fall outside it, and NaN and infinity are refused too.
    for (double bad : {1e300, -1e300, 3e6, -7e5, std::nan(""), HUGE_VAL})
        EXPECT_THROW(TDateTime::FromOleDate(bad), EConvertError) << bad;
    // The date is checked before conversion, and 2010 has no 29 February.
    EXPECT_THROW((TDateTime{2010, 2, 29, 0, 0, 0, 0}.ToOleDate()), EConvertError);
}

TEST(DateUtilsTest, NowIsAValidDate) { EXPECT_NO_THROW(CheckDateTime(TDateTime::Now())); }

}  // namespace
}  // namespace cronal
