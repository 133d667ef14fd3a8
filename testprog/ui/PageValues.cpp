/*
 * Converts text and date fields to numbers and to the device's date-time record, and throws
 * EConvertError with a message that begins with the field's name. Numbers are parsed with
 * std::from_chars, which ignores the locale, on the trimmed text as a std::string.
 */
#include "testprog/ui/PageValues.h"

#include <charconv>
#include <cmath>
#include <string>

#include "common/Errors.h"

namespace cronal::tst {

namespace {

std::string Quoted(const QString& text) { return "\"" + text.toStdString() + "\""; }

std::string FieldName(const QString& field) {
    QString name = field;
    // A label's trailing colon is dropped, so the label "Count:" is named as "Count".
    if (name.endsWith(':')) name.chop(1);
    return "Поле \"" + name.toStdString() + "\": ";
}

}  // namespace

int64_t ParseInteger(const QString& field, const QString& text, int64_t min, int64_t max) {
    std::string digits = text.trimmed().toStdString();
    int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars accepts a leading '-' but not a '+' or blanks inside the number; any character
    // left unread (for example the "a" in "12a") means the text is not an integer.
    if (digits.empty() || ec == std::errc::invalid_argument || end != digits.data() + digits.size())
        throw EConvertError(FieldName(field) + Quoted(text) + " не является целым числом");
    // An int64 overflow and a value outside min..max give the same range message; for example,
    // "300" with a range of 0..255 is out of range.
    if (ec == std::errc::result_out_of_range || value < min || value > max)
        throw EConvertError(FieldName(field) + "число " + Quoted(text.trimmed()) + " вне диапазона от " +
                            std::to_string(min) + " до " + std::to_string(max));
    return value;
}

double ParseDecimal(const QString& field, const QString& text) {
    std::string digits = text.trimmed().toStdString();
    double value = 0;
    // With chars_format::fixed, "1e3" stops at the 'e' and fails the end check, just as "1,5"
    // stops at the comma.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
    // isfinite refuses "inf" and "nan", which from_chars would otherwise accept.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value))
        throw EConvertError(FieldName(field) + Quoted(text) +
                            " не является числом (дробная часть отделяется точкой, например 1.234)");
    return value;
}

TCrDateTime ToCrDateTime(const QDate& date, const QTime& time) {
    if (!date.isValid() || date.year() < 2000 || date.year() > 2099)
        throw EConvertError("Дата должна быть в пределах с 01.01.2000 по 31.12.2099");
    if (!time.isValid()) throw EConvertError("Неверное время");
    TCrDateTime r;
    // The year is kept as one byte counting from 2000, so 2000+n is stored as n; this is why only
    // 2000..2099 are accepted.
    r.Year = static_cast<uint8_t>(date.year() - 2000);
    r.Month = static_cast<uint8_t>(date.month());
    r.Day = static_cast<uint8_t>(date.day());
    r.Hour = static_cast<uint8_t>(time.hour());
    // The time's seconds are not copied into the record.
    r.Minute = static_cast<uint8_t>(time.minute());
    return r;
}

void FromCrDateTime(const TCrDateTime& value, QDate& date, QTime& time) {
    TDateTime d = RecToDateTime(value);
    date = QDate(d.Year, d.Month, d.Day);
    // QTime(hour, minute) sets the seconds to zero.
    time = QTime(d.Hour, d.Minute);
}

}  // namespace cronal::tst
