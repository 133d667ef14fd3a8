/*
 * Turns presses of the device-page buttons into calls on the ICrDevice client, turns their results
 * into page text, and checks the strings typed on the pages before anything is sent. The status
 * helpers return a TPageText holding the driver's code, and they fill the lines only when that
 * code is 0. The archive helpers instead pass the code to CheckResult. The parsers reject bad
 * input through Refuse, which throws EConvertError naming the field. MakeActivation chains the
 * parsers: text width, then date and time merged by MakeCloseParams, then the bounded numbers,
 * then the name against the device code page.
 */
#include "testprog/DeviceActions.h"

#include <cinttypes>
#include <cmath>

#include "common/CodePage.h"
#include "common/Errors.h"
#include "common/Format.h"
#include "common/StrUtils.h"
#include "testprog/StatusReport.h"

namespace cronal::tst {

namespace {

bool IsDigits(const std::string& text) {
    // Empty text counts as not digits, so an empty field is refused instead of being read as zero.
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

[[noreturn]] void Refuse(const std::string& what, const std::string& text) {
    throw EConvertError(Format("Неверное значение \"%s\": %s", what.c_str(), text.c_str()));
}

// A whole decimal number from 0 to maximum, digits only.
int64_t ParseWhole(const std::string& text, int64_t maximum, const std::string& what) {
    // Only digits are allowed, so there is no sign and the value is never negative. At most 18
    // digits keeps std::stoll below the int64 limit, so it cannot throw out_of_range.
    if (!IsDigits(text) || text.size() > 18) Refuse(what, text);
    int64_t value = std::stoll(text);
    if (value > maximum) Refuse(what, text);
    return value;
}

// Two digits at `pos` of the text, as a number.
int TwoDigits(const std::string& text, size_t pos) { return (text[pos] - '0') * 10 + (text[pos + 1] - '0'); }

}  // namespace

// ---- Result panel ----

std::string ResultText(ICrDevice& device) {
    // The code is read once and that same value is both printed and described.
    const int32_t code = device.ResultCode();
    return Format("%d, ", code) + device.DescribeResult(code);
}

TResultPanel ReadResultPanel(ICrDevice& device, int64_t elapsedMs) {
    TResultPanel panel;
    panel.Result = "Результат: " + ResultText(device);
    panel.Sent = "Передано: " + StrToHex(device.TxData());
    panel.Received = "Принято: " + StrToHex(device.RxData());
    panel.Time = Format("Время: %" PRId64, elapsedMs);
    return panel;
}

// ---- "Состояние" ----

TPageText StatusByCode1(ICrDevice& device) {
    TPageText page;
    TCrStatus1 status;
    page.Code = device.ReadStatus1(status);
    // On a nonzero code the lines stay empty and the caller gets only the code.
    if (page.Code == 0) page.Lines = Status1Lines(status, false);
    return page;
}

TPageText StatusByCode2(ICrDevice& device) {
    TPageText page;
    TCrStatus2 status;
    page.Code = device.ReadStatus2(status);
    if (page.Code == 0) page.Lines = Status2Lines(status);
    return page;
}

TPageText ActivationSummary(ICrDevice& device) {
    TPageText page;
    std::string first, lines;
    page.Code = device.ReadActivationTxt(first);
    // The second read runs only if the first succeeded, so Code holds the first failing result.
    if (page.Code == 0) page.Code = device.ReadLinesTxt(lines);
    // The page shows both texts even when the first call failed (then both may be empty).
    page.Lines = SplitCrLf(Trim(first) + "\r\n" + Trim(lines) + "\r\n");
    return page;
}

TPageText SerialNumberText(ICrDevice& device) {
    TPageText page;
    std::string serial;
    page.Code = device.ReadSerialTxt(serial);
    if (page.Code == 0) page.Lines.push_back("Серийный номер: " + serial);
    return page;
}

TPageText VersionText(ICrDevice& device) {
    TPageText page;
    std::string version;
    page.Code = device.ReadVersion(version);
    if (page.Code == 0) page.Lines.push_back("Версия ЭКЛЗ: " + version);
    return page;
}

// ---- "Архив" ----

TCrActivation MakeActivation(const TActivationFields& f) {
    // The width is checked first, so a bad width is reported before any date or number error.
    if (f.TextLength != 16 && f.TextLength != 40)
        Refuse("Количество символов", std::to_string(f.TextLength));
    TDateTime now = TDateTime::Now();
    // An empty date or time field takes its value from the single `now`, so the two parts come
    // from the same moment.
    TDateTime date = f.Date.empty() ? now : ParseDate(f.Date, "Дата");
    TDateTime time = f.Time.empty() ? now : ParseTime(f.Time, "Время");
    TCrActivation a;
    // Operator 0 is passed only to get the merged date and time; the Operator field of the result
    // is discarded.
    a.DateTime = MakeCloseParams(date, time, 0).DateTime;
    const int64_t maxId = 999999999999LL;  // twelve digits, as the device keeps them
    a.EcrTaxID = ParseWhole(f.TaxID, maxId, "ИНН");
    a.EcrSerial = ParseWhole(f.EcrSerial, maxId, "Серийный номер ККМ");
    a.EcrRegID = ParseWhole(f.RegID, maxId, "Регистрационный номер ККМ");
    // 9999 fits in uint16_t, so the cast cannot wrap.
    a.DayNumber = static_cast<uint16_t>(ParseWhole(f.DayNumber, 9999, "Номер смены"));
    a.TextLength = static_cast<uint8_t>(f.TextLength);
    // The device keeps the name in TextLength single-byte characters; a longer one would be cut.
    CheckDeviceText(f.EcrName, static_cast<size_t>(f.TextLength), "Название ККМ");
    a.EcrName = f.EcrName;
    return a;
}

std::string ActivateArchive(ICrDevice& device, const TCrActivation& activation) {
    std::string text;
    // The device's text is returned only after CheckResult has been given the driver's code.
    device.CheckResult(device.ActivateTxt(activation, text));
    return text;
}

std::string ArchiveActivationSummary(ICrDevice& device) {
    std::string first, lines;
    device.CheckResult(device.ReadActivationTxt(first));
    // This read is reached only when CheckResult accepted the first read.
    device.CheckResult(device.ReadLinesTxt(lines));
    return Trim(first) + "\r\n" + Trim(lines);
}

// ---- "Регистрация" ----

std::string OperationCaption(TOperationKind kind) {
    switch (kind) {
        case TOperationKind::Sale: return "Продажа";
        case TOperationKind::Buy: return "Покупка";
        case TOperationKind::RetSale: return "Возврат продажи";
        case TOperationKind::RetBuy: return "Возврат покупки";
        case TOperationKind::StornoSale: return "Сторно продажи";
        case TOperationKind::StornoBuy: return "Сторно покупки";
        case TOperationKind::StornoRetSale: return "Сторно возврата продажи";
        case TOperationKind::StornoRetBuy: return "Сторно возврата покупки";
    }
    return {};
}

int32_t RegisterOperation(ICrDevice& device, TOperationKind kind, const TCrOperation& operation) {
    switch (kind) {
        case TOperationKind::Sale: return device.Sale(operation);
        case TOperationKind::Buy: return device.Buy(operation);
        case TOperationKind::RetSale: return device.RetSale(operation);
        case TOperationKind::RetBuy: return device.RetBuy(operation);
        case TOperationKind::StornoSale: return device.StornoSale(operation);
        case TOperationKind::StornoBuy: return device.StornoBuy(operation);
        case TOperationKind::StornoRetSale: return device.StornoRetSale(operation);
        case TOperationKind::StornoRetBuy: return device.StornoRetBuy(operation);
    }
    // Reached only for a value outside the eight listed kinds; it throws instead of returning a
    // code.
    throw Exception("Неизвестная операция");
}

TCrCloseParams MakeCloseParams(const TDateTime& date, const TDateTime& time, uint8_t operatorNumber) {
    // For example, a date of 05.03.2024 00:00 and a time of 14:30 give 05.03.2024 14:30. The
    // seconds and milliseconds of `date` are kept.
    TDateTime both = date;
    both.Hour = time.Hour;
    both.Minute = time.Minute;
    TCrCloseParams params;
    params.DateTime = DateTimeToRec(both);
    params.Operator = operatorNumber;
    return params;
}

// ---- "Контрольная лента", "Документ по номеру КПК" ----

int32_t LastClosedDay(ICrDevice& device) { return static_cast<int32_t>(device.GetStatus2().DayNumber) - 1; }

int32_t LastDocumentNumber(ICrDevice& device) { return device.GetStatus1().MacNumber; }

// ---- Numbers typed in ----

double ParseDecimal(const std::string& text, int fractionDigits, double maximum, const std::string& what) {
    // With fractionDigits 2: "1.15" gives whole "1" and fraction "15" and is accepted. "1.155" has
    // three fraction digits and is refused. Both "1." and ".5" are refused because one of their
    // parts is empty. "12" has no dot, so whole is all of it.
    size_t dot = text.find('.');
    std::string whole = text.substr(0, dot);
    std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    if (!IsDigits(whole) || whole.size() > 12 || (dot != std::string::npos && !IsDigits(fraction)) ||
        fraction.size() > static_cast<size_t>(fractionDigits))
        Refuse(what, text);
    // The rebuilt string holds only digits and at most one dot, so std::stod reads all of it. A
    // whole part of at most 12 digits keeps it far from overflow.
    double value = std::stod(whole + (fraction.empty() ? "" : "." + fraction));
    if (value > maximum) Refuse(what, text);
    return value;
}

void CheckDeviceText(const std::string& text, size_t maxLength, const std::string& what) {
    // The limit is checked on the converted bytes, so it counts the characters the device gets.
    ByteString bytes = Utf8ToCp866(text);
    if (bytes.size() > maxLength)
        throw EConvertError(Format("%s длиннее %zu символов: %s", what.c_str(), maxLength, text.c_str()));
    // Characters the code page lacks come back as '?'.
    size_t asked = 0, got = 0;
    // Compares the '?' count before and after conversion, so a '?' typed by the user is not taken
    // for a lost character. For example, "A?" gives one on each side and passes, while a character
    // the code page lacks adds one to `got` only.
    for (char c : text) asked += c == '?';
    for (char c : bytes) got += c == '?';
    if (got != asked)
        throw EConvertError(Format("%s содержит символы, которых нет в кодировке ЭКЛЗ: %s", what.c_str(), text.c_str()));
}

TDateTime ParseDate(const std::string& text, const std::string& what) {
    if (text.size() != 10 || text[2] != '.' || text[5] != '.' || !IsDigits(text.substr(0, 2)) ||
        !IsDigits(text.substr(3, 2)) || !IsDigits(text.substr(6, 4)))
        Refuse(what, text);
    // Starting from Now() fills the fields that are not overwritten below.
    TDateTime value = TDateTime::Now();
    value.Day = TwoDigits(text, 0);
    value.Month = TwoDigits(text, 3);
    // For example, "05.03.2024" gives Day 5, Month 3 and Year 20*100+24 = 2024.
    value.Year = TwoDigits(text, 6) * 100 + TwoDigits(text, 8);
    value.Hour = value.Minute = value.Second = value.Millisecond = 0;
    // The device keeps the year within the century: 2000 to 2099.
    if (value.Year < 2000 || value.Year > 2099) Refuse(what, text);
    try {
        // Rejects impossible days such as 31.02. Its own error is replaced by the uniform Refuse
        // message.
        CheckDateTime(value);
    } catch (const EConvertError&) {
        Refuse(what, text);
    }
    return value;
}

TDateTime ParseTime(const std::string& text, const std::string& what) {
    if (text.size() != 5 || text[2] != ':' || !IsDigits(text.substr(0, 2)) || !IsDigits(text.substr(3, 2)))
        Refuse(what, text);
    TDateTime value = TDateTime::Now();
    value.Hour = TwoDigits(text, 0);
    value.Minute = TwoDigits(text, 3);
    value.Second = value.Millisecond = 0;
    // The digit check above allows 00 to 99, so values such as 24:00 or 12:60 are refused here.
    if (value.Hour > 23 || value.Minute > 59) Refuse(what, text);
    return value;
}

}  // namespace cronal::tst
