// What the device pages do and show, built once for the pages of CronalTst and for cronal: the
// result panel, the single status buttons, the archive's activation, the registration buttons,
// the last day and the last KPK number, the interface parameters, and the strict readers of the
// numbers typed in for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/DateUtils.h"
#include "testprog/CrDevice.h"
#include "testprog/CrDeviceTypes.h"

namespace cronal::tst {

// ---- Result panel ----

// "%d, %s" of the client's ResultCode and ResultDescription.
std::string ResultText(ICrDevice& device);

// The four fields of the result panel, labels included: "Результат: 0, Ошибок нет",
// "Передано: 02 02 07 01 04", "Принято: ...", "Время: 12".
struct TResultPanel {
    std::string Result, Sent, Received, Time;
    std::vector<std::string> Lines() const { return {Result, Sent, Received, Time}; }
};
TResultPanel ReadResultPanel(ICrDevice& device, int64_t elapsedMs);

// ---- "Состояние": the single buttons ("Полное состояние" is ReadFullStatus, StatusReport.h) ----

// The text area after one button: its lines (none when the call failed) and the call's result.
struct TPageText {
    int32_t Code = 0;
    std::vector<std::string> Lines;
};

TPageText StatusByCode1(ICrDevice& device);      // "Состояние по коду 1"
TPageText StatusByCode2(ICrDevice& device);      // "Состояние по коду 2"
TPageText ActivationSummary(ICrDevice& device);  // "Итог активизации": both texts trimmed, CR LF between
TPageText SerialNumberText(ICrDevice& device);   // "Серийный номер"
TPageText VersionText(ICrDevice& device);        // "Запрос версии"

// ---- "Архив" ----

// The fields of the activation as typed on the page, with the page's defaults.
struct TActivationFields {
    std::string Date;  // DD.MM.YYYY, empty: today
    std::string Time;  // hh:mm, empty: now
    std::string TaxID = "123456";
    std::string EcrSerial = "1234567890";
    std::string RegID = "287634827";
    std::string EcrName = "ККМ 1";
    std::string DayNumber = "0";
    int TextLength = 40;  // 40 or 16
};

// The activation record of the fields. Raises EConvertError naming the field for a date, time or
// number that is not one, and for a value out of the device's range or an ECR name longer than
// the text width; nothing is sent then.
TCrActivation MakeActivation(const TActivationFields& fields);
// "Активизация архива": ActivateTxt (raising); the text the device returns.
std::string ActivateArchive(ICrDevice& device, const TCrActivation& activation);
// "Итог активизации" of the archive page: ReadActivationTxt and ReadLinesTxt (raising), the
// first text trimmed, CR LF, the lines trimmed.
std::string ArchiveActivationSummary(ICrDevice& device);

// ---- "Регистрация" ----

enum class TOperationKind { Sale, Buy, RetSale, RetBuy, StornoSale, StornoBuy, StornoRetSale, StornoRetBuy };

// The button's caption: "Продажа", "Покупка", ..., "Сторно возврата покупки".
std::string OperationCaption(TOperationKind kind);
// The button: Sale, Buy, ..., StornoRetBuy with the operation; the driver's result.
int32_t RegisterOperation(ICrDevice& device, TOperationKind kind, const TCrOperation& operation);

// The choice "Операция:" of the text group, in its order; the text's code is 16 + the index.
inline const char* const TextOperationCaptions[] = {"Продажа", "Покупка", "Возврат продажи", "Возврат покупки"};
inline uint8_t TextOperationCode(int index) { return static_cast<uint8_t>(16 + index); }

// The close parameters of the date block: the date part of the date, the time part of the time.
TCrCloseParams MakeCloseParams(const TDateTime& date, const TDateTime& time, uint8_t operatorNumber);

// ---- "Контрольная лента", "Документ по номеру КПК" ----

// "Последняя смена": the current day number less one (GetStatus2, raising).
int32_t LastClosedDay(ICrDevice& device);
// "Последний КПК": the KPK number of the last document (GetStatus1, raising).
int32_t LastDocumentNumber(ICrDevice& device);

// ---- "Запись параметров" ----

// The choice "Скорость:" in its order; the page's timeout is 0 to 255.
inline constexpr int32_t InterfaceBaudRates[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
inline constexpr int32_t MaxInterfaceTimeout = 255;

// ---- Numbers typed in ----

// A decimal number with "." as separator and at most `fractionDigits` digits after it, from 0 to
// `maximum`: "1.15", "12", "0.5". Anything else (a comma, a sign, blanks, more digits than the
// device keeps) raises EConvertError with Format("Неверное значение \"%s\": %s", what, text), so a
// value is never silently rounded or cut.
double ParseDecimal(const std::string& text, int fractionDigits, double maximum, const std::string& what);
// Text for the device: at most `maxLength` characters, every one of them in the device's code
// page; EConvertError naming `what` otherwise (the device would get it cut or with '?' in place).
void CheckDeviceText(const std::string& text, size_t maxLength, const std::string& what);
// "DD.MM.YYYY" with a year 2000 to 2099, "hh:mm"; EConvertError naming `what` otherwise.
TDateTime ParseDate(const std::string& text, const std::string& what);
TDateTime ParseTime(const std::string& text, const std::string& what);

// The amounts and quantities the device takes (its BCD fields).
inline constexpr double MaxAmount = 99999999.99;
inline constexpr double MaxQuantity = 99999.999;

}  // namespace cronal::tst
