// The readers of values typed in for the device pages and cronal: amounts, quantities, dates, texts
// and the activation record. A value the device cannot keep exactly is refused, never rounded or cut.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/Errors.h"
#include "testprog/DeviceActions.h"

using namespace cronal;
using namespace cronal::tst;

namespace {

// Each case gives a text, the number of fraction digits allowed and the upper limit. ParseDecimal
// returns the exact value or throws EConvertError. For example, "1.155" with 2 digits has a third
// fraction digit, so it is refused rather than rounded to 1.16. "2.500" with 3 digits is within
// the allowance and reads as 2.5.
TEST(DeviceActions, DecimalsAreReadExactlyOrRefused) {
    struct Case {
        std::string Text;
        int Digits;
        double Maximum;
        std::optional<double> Value;  // nullopt: refused
    };
    const Case cases[] = {
        {"1.15", 2, MaxAmount, 1.15},
        {"12", 2, MaxAmount, 12},
        {"0.5", 2, MaxAmount, 0.5},
        {"0", 2, MaxAmount, 0},
        {"99999999.99", 2, MaxAmount, 99999999.99},
        {"100000000", 2, MaxAmount, std::nullopt},  // does not fit the device's field
        {"1.155", 2, MaxAmount, std::nullopt},      // would be rounded
        {"2.500", 3, MaxQuantity, 2.5},
        {"0.0005", 3, MaxQuantity, std::nullopt},
        {"1,15", 2, MaxAmount, std::nullopt},
        {"-1", 2, MaxAmount, std::nullopt},
        {"+1", 2, MaxAmount, std::nullopt},
        {" 1", 2, MaxAmount, std::nullopt},
        {"1.", 2, MaxAmount, std::nullopt},
        {".5", 2, MaxAmount, std::nullopt},
        {"1e3", 2, MaxAmount, std::nullopt},
        {"", 2, MaxAmount, std::nullopt},
        {"0x10", 2, MaxAmount, std::nullopt},
    };
    // Accepted cases are compared with EXPECT_DOUBLE_EQ, which allows a few units in the last
    // place, so 1.15 matches though it has no exact binary form.
    for (const Case& c : cases) {
        if (c.Value) {
            EXPECT_DOUBLE_EQ(ParseDecimal(c.Text, c.Digits, c.Maximum, "Сумма"), *c.Value) << c.Text;
        } else {
            // A refused text must throw EConvertError, and any other exception type fails the
            // test. The message must be exactly the quoted field label followed by the original
            // text, so the empty text gives a message ending in ": ".
            try {
                ParseDecimal(c.Text, c.Digits, c.Maximum, "Сумма");
                ADD_FAILURE() << c.Text << " was taken";
            } catch (const EConvertError& e) {
                EXPECT_STREQ(e.what(), ("Неверное значение \"Сумма\": " + c.Text).c_str());
            }
        }
    }
}

// Dates need two-digit day and month, dots and a four-digit year in 2000–2099. So "1.3.2010",
// "01-03-2010", 1999, 2100, month 13 and 29 February of the non-leap 2011 are all refused.
TEST(DeviceActions, DatesAndTimesAsThePagesTakeThem) {
    // 29.02.2012 is accepted because 2012 is a leap year.
    TDateTime d = ParseDate("29.02.2012", "Дата");
    EXPECT_EQ(d.Day, 29);
    EXPECT_EQ(d.Month, 2);
    EXPECT_EQ(d.Year, 2012);
    TDateTime t = ParseTime("09:30", "Время");
    EXPECT_EQ(t.Hour, 9);
    EXPECT_EQ(t.Minute, 30);
    // MakeCloseParams combines the date of d, the time of t and the operator number into one
    // record.
    TCrCloseParams close = MakeCloseParams(d, t, 5);
    // For 2012 the year part reads 0012, between the month 02 and the time 0930.
    EXPECT_EQ(TCrDateUtils::DateTimeToText(close.DateTime), "290200120930");  // the year within the century
    EXPECT_EQ(close.Operator, 5);

    // The device keeps years 2000 to 2099 only.
    for (const char* bad : {"29.02.2011", "01.13.2010", "1.3.2010", "01.03.1999", "01.03.2100", "01-03-2010", ""})
        EXPECT_THROW(ParseDate(bad, "Дата"), EConvertError) << bad;
    // Times need a two-digit hour and minute with a colon. 24:00 and minute 60 are out of range,
    // and "9:30" lacks the leading zero.
    for (const char* bad : {"24:00", "09:60", "9:30", "0930", ""})
        EXPECT_THROW(ParseTime(bad, "Время"), EConvertError) << bad;
}

// Length is counted in device characters, not UTF-8 bytes: twenty 'Ж' take 40 bytes yet pass a
// limit of 20, and a twenty-first fails. Characters the device's code page lacks, the snowman and
// the euro sign here, are refused even in a short text.
TEST(DeviceActions, DeviceTextMustFitAndExistInTheCodePage) {
    EXPECT_NO_THROW(CheckDeviceText(std::string(40, 'x'), 40, "Текст"));
    EXPECT_NO_THROW(CheckDeviceText("Спасибо за покупку? Да!", 40, "Текст"));  // '?' typed is kept
    std::string cyrillic;
    for (int i = 0; i < 20; ++i) cyrillic += "Ж";
    EXPECT_NO_THROW(CheckDeviceText(cyrillic, 20, "Текст"));  // one byte each on the device
    EXPECT_THROW(CheckDeviceText(cyrillic + "Ж", 20, "Текст"), EConvertError);
    EXPECT_THROW(CheckDeviceText(std::string(41, 'x'), 40, "Текст"), EConvertError);
    EXPECT_THROW(CheckDeviceText("Снег ☃", 40, "Текст"), EConvertError);
    EXPECT_THROW(CheckDeviceText("€", 40, "Текст"), EConvertError);
}

// MakeActivation turns the page's text fields into the device record. Numbers are parsed from
// text, date and time combine into DateTime, and the name is kept as typed.
TEST(DeviceActions, TheActivationRecordOfThePageFields) {
    TActivationFields f;
    f.Date = "01.03.2010";
    f.Time = "09:00";
    f.TaxID = "7701234567";
    f.EcrSerial = "123456";
    f.RegID = "12345678";
    f.EcrName = "ККМ 1";
    f.DayNumber = "3";
    f.TextLength = 16;
    TCrActivation a = MakeActivation(f);
    EXPECT_EQ(TCrDateUtils::DateTimeToText(a.DateTime), "010300100900");
    EXPECT_EQ(a.EcrTaxID, 7701234567);
    EXPECT_EQ(a.EcrSerial, 123456);
    EXPECT_EQ(a.EcrRegID, 12345678);
    EXPECT_EQ(a.DayNumber, 3);
    EXPECT_EQ(a.TextLength, 16);
    EXPECT_EQ(a.EcrName, "ККМ 1");

    // The page's defaults make a valid record.
    EXPECT_NO_THROW(MakeActivation(TActivationFields{}));

    // Each refusal changes one field of the valid record f and names a fragment expected in the
    // message. Only a substring is checked, so the message may carry more text around it.
    struct Refusal {
        void (*Change)(TActivationFields&);
        const char* Message;
    };
    // A 13-digit serial, day number 10000, an empty registration number and 31 April are refused.
    // TextLength 20 is refused where 16 passes, and a 17-character name fails the 16-character
    // limit.
    const Refusal refusals[] = {
        {[](TActivationFields& x) { x.TaxID = "12a"; }, "Неверное значение \"ИНН\": 12a"},
        {[](TActivationFields& x) { x.EcrSerial = "1000000000000"; }, "\"Серийный номер ККМ\": 1000000000000"},
        {[](TActivationFields& x) { x.RegID = ""; }, "\"Регистрационный номер ККМ\": "},
        {[](TActivationFields& x) { x.DayNumber = "10000"; }, "\"Номер смены\": 10000"},
        {[](TActivationFields& x) { x.TextLength = 20; }, "\"Количество символов\": 20"},
        {[](TActivationFields& x) { x.EcrName = std::string(17, 'N'); }, "Название ККМ длиннее 16 символов"},
        {[](TActivationFields& x) { x.Date = "31.04.2010"; }, "\"Дата\": 31.04.2010"},
    };
    for (const Refusal& r : refusals) {
        // Each case starts from a fresh copy of f, so it differs from the valid record by one
        // field only and never leaks into the next case.
        TActivationFields changed = f;
        r.Change(changed);
        try {
            MakeActivation(changed);
            ADD_FAILURE() << r.Message << ": taken";
        } catch (const EConvertError& e) {
            EXPECT_NE(std::string(e.what()).find(r.Message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
