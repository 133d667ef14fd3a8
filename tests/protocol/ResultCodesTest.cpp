// Result codes: the text of every code of the signed code space, the success rule and the
// command names of the log.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/protocol/DriverError.h"
#include "driver/protocol/ResultCodes.h"

namespace cronal::test {
namespace {

// Unknown is expected for every code that has no text. NearlyFull is appended to the text of any
// result byte with bit 7 set.
const std::string Unknown = "Неизвестная ошибка";
const std::string NearlyFull = ", ЭКЛЗ близка к заполнению";

// Texts of every error number, as hosts see them.
const std::map<int, std::string> ErrorNumberTexts = {
    {0, "Ошибок нет"},
    {1, "Некорректный  формат или параметр команды"},
    {2, "Некорректное состояние ЭКЛЗ"},
    {3, "Авария  ЭКЛЗ"},
    {4, "Авария КС  (Криптографического сопроцессора) в составе ЭКЛЗ"},
    {5, "Исчерпан временной ресурс использования ЭКЛЗ"},
    {6, "ЭКЛЗ  переполнена"},
    {7, "Неверные  дата или время"},
    {8, "Нет  запрошенных данных"},
    {9, "Переполнение (отрицательный итог документа, слишком много отделов для клиента)"},
    {64, "ISO_7816_ERROR_SUCCESS"},
    {65, "ISO_7816_ERROR_SUCCESS_PENDING"},
    {66, "Нет связи с криптопроцессором"},
    {67, "ISO_7816_ERROR_OVERFLOW"},
    {68, "ISO_7816_ERROR_NULL"},
    {69, "ISO_7816_ERROR_UNKNOWN"},
    {101, "Превышено максимальное количество повторов команды"},
    {102, "Превышено максимальное количество попыток приема STX"},
    {103, "Неверное значение таймаута"},
    {104, "Неверное значение CRC"},
    {105, "Неверная длина ответа"},
    {106, "Неверное значение параметра"},
    {107, "Неверное значение скорости обмена"},
    {108, "Неверное значение кода скорости обмена"},
    {109, "Ошибка разбора"},
    {110, "Неверная длина данных"},
};

// A command code missing from this map, in the range -1 to 0x1FF, must read as the unknown-command
// text. Each text variant is its binary code plus 0x80: 0x14 pairs with 0x94.
const std::map<int, std::string> CommandNames = {
    {0x01, "Активизация ЭКЛЗ"},
    {0x02, "Установка параметров обмена"},
    {0x03, "Чтение дампа"},
    {0x04, "Свободный текст"},
    {0x05, "Запрос данных отчета"},
    {0x06, "Прекращение"},
    {0x07, "Получить состояние"},
    {0x08, "Тест целостности архива"},
    {0x09, "Закрытие смены"},
    {0x0A, "Закрытие архива"},
    {0x10, "Продажа"},
    {0x11, "Покупка"},
    {0x12, "Возврат продажи"},
    {0x13, "Возврат покупки"},
    {0x14, "Запрос серийного номера"},
    {0x16, "Скидка"},
    {0x17, "Надбавка"},
    {0x18, "Сторно"},
    {0x19, "Завершение документа"},
    {0x20, "Запрос контрольной ленты"},
    {0x21, "Запрос документа"},
    {0x22, "Запрос отчета"},
    {0x23, "Запрос  итогов смены"},
    {0x24, "Запрос итогов активизации ЭКЛЗ"},
    {0x26, "Инициализация архива"},
    {0x2A, "Запрос версии"},
    {0x2B, "Установить код ошибки"},
    {0x37, "Запись номера ЭКЛЗ"},
    {0x39, "Чтение серийного номера криптопроцессора"},
    {0x3A, "Получить код ошибки РИК"},
    {0x3B, "Закрыть функции РИК"},
    {0x3C, "Получить последнюю подпись"},
    {0x81, "Активизация ЭКЛЗ в текстовом виде"},
    {0x94, "Запрос серийного номера в текстовом виде"},
    {0x99, "Завершение документа в текстовом виде"},
    {0xA0, "Запрос контрольной ленты в текстовом виде"},
    {0xA1, "Запрос документа в текстовом виде"},
    {0xA2, "Запрос отчета в текстовом виде"},
    {0xA3, "Запрос  итогов смены в текстовом виде"},
    {0xA4, "Запрос итогов активизации ЭКЛЗ в текстовом виде"},
};

// The expected text of a result byte: its error number's text, then the bit 7 warning.
std::string ExpectedByteText(int code) {
    // The mask keeps bits 0 to 6 as the error number, so 0x86 looks up 6 and bit 7 is handled
    // below.
    auto it = ErrorNumberTexts.find(code & 0x7F);
    // Numbers missing from the table, such as 10 to 63, 70 to 100 and 111 to 127, fall back to
    // Unknown.
    std::string text = it == ErrorNumberTexts.end() ? Unknown : it->second;
    // The warning is added to unknown numbers too, so 0xFF expects Unknown followed by NearlyFull.
    if (code & 0x80) text += NearlyFull;
    return text;
}

TEST(ResultCodesTest, ErrorTextOfEveryResultByte) {
    for (int code = 0; code <= 0xFF; ++code) {
        // The trace names the code in any failure, since one test makes 512 checks.
        SCOPED_TRACE(code);
        EXPECT_EQ(ErrorText(code), ExpectedByteText(code));
        EXPECT_EQ(GetErrorText(code), code == 0 ? "Ошибок нет" : ExpectedByteText(code));
    }
}

// ErrorText gives Unknown for every negative code, while GetErrorText has its own texts for -1 and
// -2, the no-link and cancel texts.
TEST(ResultCodesTest, TextsOfNamedCodes) {
    struct Case {
        int32_t code;
        std::string errorText;     // ErrorText
        std::string getErrorText;  // GetErrorText
    };
    // 70, 10, 100, 111 and 0x7F sit in gaps or at the ends of the table. 256 and 0x180 show that
    // codes above 0xFF are not masked down to their low byte.
    const Case cases[] = {
        {0, "Ошибок нет", "Ошибок нет"},
        {0x80, "Ошибок нет" + NearlyFull, "Ошибок нет" + NearlyFull},
        {0x82, "Некорректное состояние ЭКЛЗ" + NearlyFull, "Некорректное состояние ЭКЛЗ" + NearlyFull},
        {0x86, "ЭКЛЗ  переполнена" + NearlyFull, "ЭКЛЗ  переполнена" + NearlyFull},
        {70, Unknown, Unknown},
        {10, Unknown, Unknown},
        {100, Unknown, Unknown},
        {111, Unknown, Unknown},
        {0x7F, Unknown, Unknown},
        {104, "Неверное значение CRC", "Неверное значение CRC"},
        {110, "Неверная длина данных", "Неверная длина данных"},
        {-1, Unknown, "Нет связи с устройством"},
        {-2, Unknown, "Операция отменена"},
        {-3, Unknown, Unknown},
        {-100, Unknown, Unknown},
        {-128, Unknown, Unknown},
        {INT32_MIN, Unknown, Unknown},
        // Not a result byte: no text of the low byte (256 would otherwise read "Ошибок нет").
        {256, Unknown, Unknown},
        {0x180, Unknown, Unknown},
        {INT32_MAX, Unknown, Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ErrorText(c.code), c.errorText);
        EXPECT_EQ(GetErrorText(c.code), c.getErrorText);
    }
}

// Only 0 and 0x80, error number zero with or without the warning bit, count as success, and Failed
// must always be the opposite. The range takes in 256, 0x10000 and 0x10080, so a code cut down to
// 8 or 16 bits would be caught.
TEST(ResultCodesTest, SuccessIsErrorNumberZeroOfAResultByte) {
    for (int64_t code = -70000; code <= 70000; ++code) {
        const bool expected = code == 0 || code == 0x80;
        // ASSERT stops at the first mismatch instead of reporting up to 140001 failures.
        ASSERT_EQ(Succeeded(static_cast<int32_t>(code)), expected) << code;
        ASSERT_EQ(Failed(static_cast<int32_t>(code)), !expected) << code;
    }
    // INT32_MIN has a low byte of 0 and INT32_MIN + 0x80 a low byte of 0x80; both must still fail.
    for (int32_t code : {INT32_MIN, INT32_MIN + 0x80, INT32_MAX}) EXPECT_TRUE(Failed(code)) << code;
}

// The range reaches below zero and above one byte, so -1 and 0x100 to 0x1FF must read as unknown.
TEST(ResultCodesTest, CommandNames) {
    for (int code = -1; code <= 0x1FF; ++code) {
        auto it = CommandNames.find(code);
        EXPECT_EQ(CommandName(code), it == CommandNames.end() ? "Неизвестная команда" : it->second) << code;
    }
    // Text variants are the binary code plus 0x80.
    EXPECT_EQ(CommandName(0x26), "Инициализация архива");
    // 0x15 is a gap between 0x14 and 0x16. 0xA5 would be 0x25 plus 0x80, but 0x25 is no command,
    // so it has no text variant.
    EXPECT_EQ(CommandName(0x15), "Неизвестная команда");
    EXPECT_EQ(CommandName(0xA5), "Неизвестная команда");
}

// RaiseNoLink must throw an EDriverError with code -1. RaiseCancelled must throw an EAbort that a
// handler for EDriverError does not catch.
TEST(DriverErrorTest, Shorthands) {
    try {
        RaiseNoLink();
    } catch (const EDriverError& e) {
        EXPECT_EQ(e.Code, -1);
        EXPECT_STREQ(e.what(), "Нет связи с устройством");
    }
    try {
        RaiseCancelled();
    } catch (const EDriverError&) {
        ADD_FAILURE() << "a cancel is not a driver error";
    } catch (const EAbort& e) {
        EXPECT_STREQ(e.what(), "Операция отменена");
    }
    struct Case {
        int32_t code;
        const char* text;
    };
    // Each raised text matches GetErrorText for the same code: -2 gives the cancel text while
    // still being an EDriverError, 0x81 adds the warning, and -100 gives Unknown.
    for (const Case& c : {Case{102, "Превышено максимальное количество попыток приема STX"},
                          Case{0x81, "Некорректный  формат или параметр команды, ЭКЛЗ близка к заполнению"},
                          Case{-2, "Операция отменена"}, Case{-100, "Неизвестная ошибка"}}) {
        try {
            RaiseError(c.code);
        } catch (const EDriverError& e) {
            EXPECT_EQ(e.Code, c.code);
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

// Any exception read as the driver reports a failure: its code, its text, and whether the code
// came with the exception.
TEST(ResultCodes, CurrentFailureReadsEveryKindOfException) {
    // raise throws; code and text are what CurrentFailure must report, and coded says whether the
    // code came with the exception.
    struct Case {
        std::function<void()> raise;
        int32_t code;
        std::string text;
        bool coded;
    };
    // An EAbort reads as -2 whatever its text. Any other std::exception reads as -100 with its
    // what(), and a thrown int as -100 with Unknown. Only EDriverError, including the one from
    // RaiseNoLink, counts as coded.
    const std::vector<Case> cases = {
        {[] { throw EDriverError(3, "Авария"); }, 3, "Авария", true},
        {[] { RaiseNoLink(); }, -1, "Нет связи с устройством", true},
        {[] { RaiseCancelled(); }, -2, "Операция отменена", false},
        {[] { throw EAbort("Прервано"); }, -2, "Прервано", false},
        {[] { throw std::runtime_error("сбой"); }, -100, "сбой", false},
        {[] { throw 42; }, -100, Unknown, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        try {
            cases[i].raise();
            // Reached only when raise returned normally, which is itself a failure.
            ADD_FAILURE() << "nothing raised";
        } catch (...) {
            // CurrentFailure is called inside catch (...), while the caught exception is still the
            // current one.
            const TFailure failure = CurrentFailure();
            EXPECT_EQ(failure.Code, cases[i].code);
            EXPECT_EQ(failure.Text, cases[i].text);
            EXPECT_EQ(failure.Coded, cases[i].coded);
        }
    }
}

}  // namespace
}  // namespace cronal::test
