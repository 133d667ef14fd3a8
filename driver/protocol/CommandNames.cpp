// Names of the EKLZ command codes.
#include "driver/protocol/CommandNames.h"

namespace cronal {

// Each name is a string literal, so the returned pointer stays valid for the whole program and the
// caller need not copy it.
const char* CommandNameText(int32_t code) {
    switch (code) {
        case 0x01: return "Активизация ЭКЛЗ";
        case 0x02: return "Установка параметров обмена";
        case 0x03: return "Чтение дампа";
        case 0x04: return "Свободный текст";
        case 0x05: return "Запрос данных отчета";
        case 0x06: return "Прекращение";
        case 0x07: return "Получить состояние";
        case 0x08: return "Тест целостности архива";
        case 0x09: return "Закрытие смены";
        case 0x0A: return "Закрытие архива";
        case 0x10: return "Продажа";
        case 0x11: return "Покупка";
        case 0x12: return "Возврат продажи";
        case 0x13: return "Возврат покупки";
        case 0x14: return "Запрос серийного номера";
        case 0x16: return "Скидка";
        case 0x17: return "Надбавка";
        case 0x18: return "Сторно";
        case 0x19: return "Завершение документа";
        case 0x20: return "Запрос контрольной ленты";
        case 0x21: return "Запрос документа";
        case 0x22: return "Запрос отчета";
        case 0x23: return "Запрос  итогов смены";
        case 0x24: return "Запрос итогов активизации ЭКЛЗ";
        case 0x26: return "Инициализация архива";
        case 0x2A: return "Запрос версии";
        case 0x2B: return "Установить код ошибки";
        case 0x37: return "Запись номера ЭКЛЗ";
        case 0x39: return "Чтение серийного номера криптопроцессора";
        case 0x3A: return "Получить код ошибки РИК";
        case 0x3B: return "Закрыть функции РИК";
        case 0x3C: return "Получить последнюю подпись";
        // The text-form variants use the code of the binary command with bit 7 set, for example
        // 0x14 | 0x80 = 0x94 and 0x23 | 0x80 = 0xA3.
        case 0x81: return "Активизация ЭКЛЗ в текстовом виде";
        case 0x94: return "Запрос серийного номера в текстовом виде";
        case 0x99: return "Завершение документа в текстовом виде";
        case 0xA0: return "Запрос контрольной ленты в текстовом виде";
        case 0xA1: return "Запрос документа в текстовом виде";
        case 0xA2: return "Запрос отчета в текстовом виде";
        case 0xA3: return "Запрос  итогов смены в текстовом виде";
        case 0xA4: return "Запрос итогов активизации ЭКЛЗ в текстовом виде";
        // Codes not listed above, including values outside a byte such as -1 or 0x100, fall
        // through to this generic name.
        default: return "Неизвестная команда";
    }
}

}  // namespace cronal
