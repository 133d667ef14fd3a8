// The plain-text layouts that `cronal` prints and the pages of CronalTst share: the request to
// replace an EKLZ, the link test's result and the driver's settings, each from given values to the
// exact lines.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "testprog/ReplaceRequest.h"
#include "testprog/ServiceText.h"
#include "testprog/console/LinkTest.h"

using namespace cronal::tst;
using namespace std::chrono_literals;
using TLines = std::vector<std::string>;

namespace {

// A request with every field filled and the dump marked saved. Each test overwrites only the
// fields it varies.
TReplaceRequest SampleRequest() {
    TReplaceRequest r;
    r.EklzSerial = "0000123456";
    r.ActivationDate = "01.02.2010";
    r.EcrName = "ККМ 1";
    r.EcrSerial = "1234567890";
    r.CompanyName = "ЦТО";
    r.FailureDate = "03.04.2011";
    r.TestVersion = "CronalTst 1.0";
    r.FailureText = "Не печатает";
    // CR LF separated, with a trailing CR LF that adds no empty line, so it lists as two lines.
    r.TestResult = "Ошибка 1\r\nОшибка 2\r\n";
    r.DirectorName = "Иванов";
    r.TestDate = "05.06.2011";
    r.SetDumpSaved(true);
    return r;
}

// RequestLines gives the fixed head, then a middle that depends on the texts and the saved flag,
// then the tail, whose last line is the certificate passed in as "ABCD".
TEST(ServiceText, RequestLinesAsCronalListsThem) {
    const TLines head = {"Заявка на замену ЭКЛЗ",
                         "",
                         "Заводской номер ЭКЛЗ: 0000123456",
                         "Дата активизации ЭКЛЗ: 01.02.2010",
                         "Модель ККТ: ККМ 1",
                         "Заводской номер ККТ: 1234567890",
                         "Наименование ЦТО: ЦТО",
                         "Дата отказа ЭКЛЗ: 03.04.2011",
                         "Версия тестирующего ПО: CronalTst 1.0"};
    const TLines tail = {"Директор ЦТО: Иванов", "Дата: 05.06.2011", "Сертификат подлинности:", "ABCD"};
    struct Case {
        const char* Name;
        std::string FailureText;
        std::string TestResult;
        bool Saved;
        std::string NotSavedText;
        TLines Middle;  // the lines from "Внешнее проявление отказа:" to the director's
    };
    // When the dump is saved, the reason text "забыто" is ignored. When it is not saved, the
    // reason label follows, and each CR LF separated line of the reason is indented by two spaces,
    // an empty one becoming "  ". Empty failure and result texts leave their labels with no lines
    // beneath. A lone CR LF gives one indented empty line, and a bare LF does not split a line.
    const Case cases[] = {
        {"saved, one line each", "Не печатает", "Ошибка 1\r\nОшибка 2\r\n", true, "забыто",
         {"Внешнее проявление отказа:", "  Не печатает", "Результаты проверки ЭКЛЗ и выявленные неисправности:",
          "  Ошибка 1", "  Ошибка 2", "Данные архива из ЭКЛЗ на технический носитель информации перенесены"}},
        {"not saved, with the reason", "", "", false, "Нет носителя\r\n\r\nи времени",
         {"Внешнее проявление отказа:", "Результаты проверки ЭКЛЗ и выявленные неисправности:",
          "Данные архива из ЭКЛЗ на технический носитель информации не перенесены",
          "Причина невыполнения переноса данных:", "  Нет носителя", "  ", "  и времени"}},
        {"not saved, no reason; a bare CR LF is one empty line", "\r\n", "a\nb", false, "",
         {"Внешнее проявление отказа:", "  ", "Результаты проверки ЭКЛЗ и выявленные неисправности:", "  a\nb",
          "Данные архива из ЭКЛЗ на технический носитель информации не перенесены",
          "Причина невыполнения переноса данных:"}},
    };
    // Each case starts from the sample and sets all four varying fields, so no case depends on
    // another.
    for (const Case& c : cases) {
        TReplaceRequest r = SampleRequest();
        r.FailureText = c.FailureText;
        r.TestResult = c.TestResult;
        r.SetDumpSaved(c.Saved);
        r.DumpNotSavedText = c.NotSavedText;
        TLines expected = head;
        expected.insert(expected.end(), c.Middle.begin(), c.Middle.end());
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(RequestLines(r, "ABCD"), expected) << c.Name;
    }
}

TEST(ServiceText, TheOtherExportsStillListEveryEntry) {
    // The reason entry is left out of the listing only: the text, CSV and HTML exports keep it.
    TReplaceRequest r = SampleRequest();
    // Fourteen entries, with the reason at index 10. It stays in the list with Listed false even
    // in the sample, where the dump was saved, and RequestText still prints its label.
    std::vector<TRequestEntry> entries = RequestEntries(r, "ABCD");
    ASSERT_EQ(entries.size(), 14u);
    EXPECT_EQ(entries[10].Label, "Причина невыполнения переноса данных:");
    EXPECT_FALSE(entries[10].Listed);
    EXPECT_NE(RequestText(entries).find("Причина невыполнения переноса данных:"), std::string::npos);
}

// The statistics aggregate is filled as commands, errors, retries, rate, command time and error
// percent, yet the lines print retries before errors. The connection line appears only for a
// non-empty connection, and 12345 ms prints as 00:00:12.345.
TEST(ServiceText, LinkTestLinesAsCronalPrintsThem) {
    struct Case {
        std::string Connection;
        TLinkStatistics Statistics;
        std::chrono::milliseconds Elapsed;
        TLines Expected;
    };
    const Case cases[] = {
        {"", {}, 0ms,
         {"Количество команд:        0", "Количество переповторов:  0", "Количество ошибок:        0",
          "Скорость, команд/c:       0", "Время команды, мс.:       0", "Процент ошибок:           0 %",
          "Время теста, секунд:      00:00:00.000"}},
        {"TCP, 127.0.0.1:5000", {1234, 5, 17, 98, 10, 0}, 12345ms,
         {"Параметры связи: TCP, 127.0.0.1:5000", "Количество команд:        1234", "Количество переповторов:  17",
          "Количество ошибок:        5", "Скорость, команд/c:       98", "Время команды, мс.:       10",
          "Процент ошибок:           0 %", "Время теста, секунд:      00:00:12.345"}},
        // The hours go on past a day.
        {"", {3, 3, 0, 1, 1000, 100}, 90061001ms,
         {"Количество команд:        3", "Количество переповторов:  0", "Количество ошибок:        3",
          "Скорость, команд/c:       1", "Время команды, мс.:       1000", "Процент ошибок:           100 %",
          "Время теста, секунд:      25:01:01.001"}},
    };
    // For the third case, 90061001 ms = 25 × 3600000 + 60000 + 1000 + 1, printed 25:01:01.001.
    for (const Case& c : cases)
        EXPECT_EQ(LinkTestLines(c.Connection, c.Statistics, c.Elapsed), c.Expected) << c.Connection;
}

// The cable line joins index and name, the log flag prints as да or нет, and each label is padded
// so that the values start in one column.
TEST(ServiceText, DriverSettingsLinesAsCronalPrintsThem) {
    TDriverSettings s;
    s.ConnectionIndex = 4;
    s.ConnectionName = "Кабель FTDI I2C";
    s.PortName = "tcp://127.0.0.1:5000";
    s.BaudRate = 115200;
    s.ByteTimeout = 100;
    s.RetryCount = 3;
    s.DeviceOnTime = 2000;
    s.DeviceOffTime = 500;
    s.SignalDelay = 7;
    s.LogEnabled = true;
    const TLines expected = {"Кабель:                4, Кабель FTDI I2C", "Порт:                  tcp://127.0.0.1:5000",
                             "Скорость:              115200",            "Таймаут, мс:           100",
                             "Количество повторов:   3",                 "Время включения, мс:   2000",
                             "Время выключения, мс:  500",               "Задержка, мксек.:      7",
                             "Лог включен:           да"};
    EXPECT_EQ(DriverSettingsLines(s), expected);
    s.LogEnabled = false;
    EXPECT_EQ(DriverSettingsLines(s).back(), "Лог включен:           нет");

    // The header line comes even with no ports. Each port follows, indented by two spaces, and the
    // number paired with it is not printed.
    EXPECT_EQ(PortListLines({}), TLines{"Порты:"});
    EXPECT_EQ(PortListLines({{"/dev/ttyS0", 0}, {"/dev/ttyUSB0", 0}}), (TLines{"Порты:", "  /dev/ttyS0", "  /dev/ttyUSB0"}));
}

// Without milliseconds the fraction is dropped, not rounded, so 999 ms stays 00:00:00. Hours
// neither wrap at a day nor stop at two digits: 360000000 ms is 100 h.
TEST(ServiceText, ElapsedTimes) {
    struct Case {
        std::chrono::milliseconds Span;
        bool WithMs;
        const char* Expected;
    };
    const Case cases[] = {
        {0ms, false, "00:00:00"},          {999ms, false, "00:00:00"},      {999ms, true, "00:00:00.999"},
        {61001ms, true, "00:01:01.001"},   {3600000ms, false, "01:00:00"},  {360000000ms, false, "100:00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(ElapsedText(c.Span, c.WithMs), c.Expected) << c.Span.count();
}

}  // namespace
