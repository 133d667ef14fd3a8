// Values typed into the pages, read the same way whatever the user's locale: whole numbers in a
// range, decimal numbers with a point, and the device's date and time from a date and a time field.
// Wrong input raises EConvertError with a message that names the field.
#pragma once

#include <QDate>
#include <QString>
#include <QTime>

#include <cstdint>

#include "common/DateUtils.h"

namespace cronal::tst {

// A whole number from min to max; blanks around it are ignored.
int64_t ParseInteger(const QString& field, const QString& text, int64_t min, int64_t max);
// A decimal number with "." before the fraction ("1.234"); a comma is refused, not guessed at.
double ParseDecimal(const QString& field, const QString& text);
// The date of one field and the time of another as the device's record (years 2000 to 2099).
TCrDateTime ToCrDateTime(const QDate& date, const QTime& time);
// The device's record as a date and a time; EConvertError when it is not a valid date.
void FromCrDateTime(const TCrDateTime& value, QDate& date, QTime& time);

}  // namespace cronal::tst
