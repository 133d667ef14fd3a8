// Result codes of the driver and their texts. One signed space holds the device's answer byte
// (bits 0-6 the error number, bit 7 "tape nearly full"), the driver's own codes 101-110 and
// the negative codes for no link, cancel and any other failure.
#pragma once

#include <cstdint>
#include <string>

namespace cronal {

constexpr int32_t ResultOk = 0;
constexpr int32_t ResultNoLink = -1;           // "Нет связи с устройством"
constexpr int32_t ResultCancelled = -2;        // "Операция отменена"
constexpr int32_t ResultUnknownError = -100;   // any other failure; the message is the failure's own

constexpr int32_t ResultMaxCommandRetries = 101;   // text only
constexpr int32_t ResultMaxStxRetries = 102;       // no STX within RetryCount bytes
constexpr int32_t ResultInvalidTimeout = 103;      // text only
constexpr int32_t ResultInvalidCRC = 104;          // answer checksum wrong
constexpr int32_t ResultInvalidAnswerLength = 105; // answer too short to hold a result code
constexpr int32_t ResultInvalidParameter = 106;    // parameter range checks
constexpr int32_t ResultInvalidBaudRate = 107;
constexpr int32_t ResultInvalidBaudRateCode = 108; // text only
constexpr int32_t ResultParseError = 109;          // text only
constexpr int32_t ResultInvalidDataLength = 110;   // command data longer than a frame holds

// Bit 7 of a device result: the tape is nearly full. Not an error by itself.
constexpr int32_t ResultNearlyFullBit = 0x80;

// Text of a device or driver code (0 to 255): the text of the error number in the low 7 bits,
// followed by ", ЭКЛЗ близка к заполнению" when bit 7 is set. Codes outside 0 to 255 are
// "Неизвестная ошибка".
std::string ErrorText(int32_t code);
// ErrorText for positive codes; 0, -1 and -2 have their own texts, every other code up to 0
// is "Неизвестная ошибка".
std::string GetErrorText(int32_t code);
// Success: the error number is 0, so 0 and 0x80 (nearly full) succeed; every negative code
// and every code above 255 fails.
bool Succeeded(int32_t code);
bool Failed(int32_t code);
// Name of an EKLZ command code for the log, "Неизвестная команда" for codes without a name.
std::string CommandName(int32_t code);

}  // namespace cronal
