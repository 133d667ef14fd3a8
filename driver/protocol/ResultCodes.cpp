/*
 * Turns result codes into texts and success tests. A device byte is split into its error number
 * (the low 7 bits) and the nearly-full bit 7. GetErrorText adds the driver's own zero and negative
 * codes on top of ErrorText.
 */
#include "driver/protocol/ResultCodes.h"

#include "driver/protocol/CommandNames.h"

namespace cronal {

namespace {

const char* const UnknownErrorText = "Неизвестная ошибка";
const char* const NearlyFullText = "ЭКЛЗ близка к заполнению";

// Text of an error number (the low 7 bits of a result byte).
const char* ErrorNumberText(int number) {
    // Numbers 10..63, 70..100 and 111..127 have no text of their own and fall to the default.
    switch (number) {
        case 0: return "Ошибок нет";
        case 1: return "Некорректный  формат или параметр команды";
        case 2: return "Некорректное состояние ЭКЛЗ";
        case 3: return "Авария  ЭКЛЗ";
        case 4: return "Авария КС  (Криптографического сопроцессора) в составе ЭКЛЗ";
        case 5: return "Исчерпан временной ресурс использования ЭКЛЗ";
        case 6: return "ЭКЛЗ  переполнена";
        case 7: return "Неверные  дата или время";
        case 8: return "Нет  запрошенных данных";
        case 9: return "Переполнение (отрицательный итог документа, слишком много отделов для клиента)";
        // State of the cryptographic coprocessor.
        case 64: return "ISO_7816_ERROR_SUCCESS";
        case 65: return "ISO_7816_ERROR_SUCCESS_PENDING";
        case 66: return "Нет связи с криптопроцессором";
        case 67: return "ISO_7816_ERROR_OVERFLOW";
        case 68: return "ISO_7816_ERROR_NULL";
        case 69: return "ISO_7816_ERROR_UNKNOWN";
        // Found by the driver itself.
        case 101: return "Превышено максимальное количество повторов команды";
        case 102: return "Превышено максимальное количество попыток приема STX";
        case 103: return "Неверное значение таймаута";
        case 104: return "Неверное значение CRC";
        case 105: return "Неверная длина ответа";
        case 106: return "Неверное значение параметра";
        case 107: return "Неверное значение скорости обмена";
        case 108: return "Неверное значение кода скорости обмена";
        case 109: return "Ошибка разбора";
        case 110: return "Неверная длина данных";
        default: return UnknownErrorText;
    }
}

bool IsResultByte(int32_t code) { return code >= 0 && code <= 0xFF; }

}  // namespace

std::string ErrorText(int32_t code) {
    if (!IsResultByte(code)) return UnknownErrorText;
    // Example: 0x86 gives the text of number 6 followed by ", " and the nearly-full text, while
    // 300 is outside the byte range and yields the unknown text.
    std::string text = ErrorNumberText(code & 0x7F);
    if (code & ResultNearlyFullBit) {
        text += ", ";
        text += NearlyFullText;
    }
    return text;
}

std::string GetErrorText(int32_t code) {
    // Positive codes, including the driver's 101..110, all go through ErrorText. Codes from 256
    // upward therefore come out as unknown.
    if (code > 0) return ErrorText(code);
    switch (code) {
        case ResultOk: return "Ошибок нет";
        case ResultNoLink: return "Нет связи с устройством";
        case ResultCancelled: return "Операция отменена";
        default: return UnknownErrorText;
    }
}

// Only the error number counts, so 0x80 succeeds despite the nearly-full bit, and every negative
// code fails.
bool Succeeded(int32_t code) { return IsResultByte(code) && (code & 0x7F) == 0; }

bool Failed(int32_t code) { return !Succeeded(code); }

std::string CommandName(int32_t code) { return CommandNameText(code); }

}  // namespace cronal
