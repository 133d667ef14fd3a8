// The command console's model without a device: the ten parameter encodings both ways with their
// refusals, the catalogue (names, hidden inputs, request bytes of known commands), the dump
// listing and the report text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Errors.h"
#include "common/StrUtils.h"
#include "testprog/DriverError.h"
#include "testprog/console/CrModel.h"

using namespace cronal;
using namespace cronal::tst;

namespace {

// A parameter named "p" whose Value and Text both start as the given string. The default range up
// to twelve nines is wide enough that only cases with their own min and max reach the range check.
TCrParameterRec Param(int32_t type, int32_t size, const std::string& value, int64_t min = 0,
                      int64_t max = 999999999999LL) {
    TCrParameterRec r;
    r.Name = "p";
    r.Type = type;
    r.Size = size;
    r.Min = min;
    r.Max = max;
    r.Value = r.Text = value;
    return r;
}

std::string Hex(const ByteString& bytes) { return StrToHex(bytes); }

// "" when f ran, else "<kind>: <message>".
std::string Refusal(const std::function<void()>& f) {
    try {
        f();
    } catch (const EDriverError& e) {
        // Each kind of exception is turned into a short tag: a driver error into "106:" and its
        // code, a conversion error into "convert", and any other Exception into its message.
        return "106:" + std::to_string(e.Code);
    } catch (const EConvertError& e) {
        return "convert";
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(ParameterEncoding, EveryTypeGivesItsBytes) {
    struct Case {
        int32_t type, size;
        std::string value, bytes;
    } cases[] = {
        {ptBinary, 2, "300", "01 2C"},
        {ptBinary, 1, "255", "FF"},
        {ptBCD, 4, "1000", "00 00 10 00"},
        {ptBCD, 6, "012345678912", "01 23 45 67 89 12"},
        {ptDigits, 12, "123", "30 30 30 30 30 30 30 30 31 32 33"},  // 12 characters
        {ptText, 4, "АБ", "80 81 00 00"},                            // CP866, padded with zeros
        {ptText, 2, "abc", "61 62"},                                 // cut to the field
        {ptHex, 3, "0A 0b", "0A 0B 00"},
        {ptHex, 1, "0A0B", "0A"},
        {ptLength, 1, "40", "28"},
        {ptFlags, 1, "12", "0C"},
        {ptDump, 2, "FF", "FF 00"},
        {ptDate, 3, "15.03.2010", "10 03 15"},
        {ptDate, 3, "01.01.09", "09 01 01"},  // the short year of the stored defaults
        {ptTime, 2, "09:30", "09 30"},
    };
    // Big-endian binary: 300 gives 01 2C. BCD holds two digits per byte, right-aligned: 1000 in 4
    // bytes gives 00 00 10 00. Dates go in as year, month, day: 15.03.2010 gives 10 03 15. Length
    // and flags take decimal text: 40 gives 28 and 12 gives 0C. Text and hex are cut to the field
    // size or padded with zeros.
    for (const auto& c : cases) {
        TCrParameters list;
        TCrParameter& p = list.Add(Param(c.type, c.size, c.value));
        std::string expected = c.bytes;
        // For ptDigits, 123 is compared as twelve ASCII digits, zero-padded on the left to the
        // field size 12.
        if (c.type == ptDigits) expected = "30 30 30 30 30 30 30 30 30 31 32 33";
        EXPECT_EQ(Hex(p.Encode()), expected) << "type " << c.type << " value " << c.value;
    }
}

TEST(ParameterEncoding, RefusesWhatCannotBeSent) {
    struct Case {
        int32_t type, size;
        std::string value;
        int64_t min, max;
        std::string refusal;
    } cases[] = {
        {ptBinary, 1, "5", 6, 10, "106:106"},
        {ptBinary, 1, "11", 0, 10, "106:106"},
        {ptBinary, 1, "1x", 0, 10, "convert"},
        {ptBinary, 1, "", 0, 10, "convert"},
        {ptBCD, 2, "99999", 0, 9999999, "Invalid parameter value"},  // wider than its bytes
        {ptBCD, 2, "abc", 0, 99, "convert"},
        {ptFlags, 1, "256", 0, 255, "106:106"},
        {ptDigits, 2, "123", 0, 0, "Invalid parameter value"},  // would shift the fields after it
        {ptDigits, 3, "-1", 0, 0, "Invalid parameter value"},
        {ptDigits, 3, "z", 0, 0, "convert"},
        {ptDate, 3, "15.3.2010", 0, 0, "convert"},
        {ptDate, 3, "aa.03.2010", 0, 0, "convert"},
        {ptTime, 2, "9:30", 0, 0, "convert"},
        {ptLength, 1, "x", 0, 0, "convert"},
    };
    // A value outside min and max is refused with code 106, and text that is not a number with
    // "convert". 99999 passes its range but needs five BCD digits where 2 bytes hold four. Digits
    // longer than the field or negative are refused. Dates and times need two-digit fields, so
    // "15.3.2010" and "9:30" fail.
    for (const auto& c : cases) {
        TCrParameters list;
        TCrParameter& p = list.Add(Param(c.type, c.size, c.value, c.min, c.max));
        EXPECT_EQ(Refusal([&] { p.Encode(); }), c.refusal) << "type " << c.type << " value " << c.value;
    }
}

TEST(ParameterEncoding, RangeMessageNamesParameterValueAndBound) {
    TCrModel model;
    TCrParameters list;
    // Template 43 is a two-byte parameter with maximum 255 (see TemplatesAsDefined). The message
    // puts the name in quotes, then the value, the sign and the broken bound: "300 > 255", or "-1
    // < 0" below the range.
    TCrParameter& day = list.Add(model.Template(43));
    day.SetValue("300");
    try {
        day.Encode();
        FAIL();
    } catch (const EDriverError& e) {
        EXPECT_EQ(e.Code, 106);
        EXPECT_STREQ(e.what(), "Неверное значение параметра \"номер смены 1\". 300 > 255");
    }
    day.SetValue("-1");
    try {
        day.Encode();
        FAIL();
    } catch (const EDriverError& e) {
        EXPECT_STREQ(e.what(), "Неверное значение параметра \"номер смены 1\". -1 < 0");
    }
    // Eleven digits are refused by the range check before the BCD encoder sees them.
    TCrParameter& amount = list.Add(model.Template(37));
    amount.SetValue("10000000000");
    try {
        amount.Encode();
        FAIL();
    } catch (const EDriverError& e) {
        EXPECT_STREQ(e.what(), "Неверное значение параметра \"сумма\". 10000000000 > 9999999999");
    }
}

TEST(ParameterDecoding, EveryTypeTakesItsBytesFromTheFront) {
    struct Case {
        int32_t type, size;
        std::string answer, value, rest;
    } cases[] = {
        {ptBinary, 2, "01 2C 99", "300", "99"},
        {ptLength, 1, "28", "40", ""},
        {ptBCD, 5, "00 00 00 12 34 77", "1234", "77"},
        {ptDigits, 3, "31 32 33 34", "123", "34"},
        {ptText, 4, "80 81 20 20 55", "АБ", "55"},      // trailing blanks off
        {ptText, 0, "41 0D 42 20 00", "A'#$0D'B", ""},      // all bytes; control characters shown
        {ptHex, 2, "0A FF 01", "0A FF", "01"},
        {ptHex, 0, "0A FF 01", "0A FF 01", ""},
        {ptFlags, 1, "0C", "0C (Архив открыт, ЭКЛЗ активизирована)", ""},
        {ptFlags, 1, "8C", "8C (Архив открыт, ЭКЛЗ активизирована, авария ЭКЛЗ)", ""},
        {ptDate, 3, "10 03 15 01", "15.03.2010", "01"},
        {ptTime, 2, "23 59", "23:59", ""},
    };
    // Each decode takes the field's bytes from the front of the answer and removes them, leaving
    // the rest for the next parameter; a size of 0 takes all bytes. Text loses trailing blanks and
    // shows control characters in the quoted form. Flags show the byte in hex followed by the
    // names of the bits that are set.
    for (const auto& c : cases) {
        TCrParameters list;
        TCrParameter& p = list.Add(Param(c.type, c.size, "old"));
        ByteString data = HexToStr(c.answer);
        p.Decode(data);
        EXPECT_EQ(p.Value(), c.value) << "type " << c.type << " answer " << c.answer;
        EXPECT_EQ(p.Data.Text, c.value);
        // The remaining bytes are compared too, so a decoder that takes too few or too many bytes
        // fails here.
        EXPECT_EQ(Hex(data), c.rest);
    }
}

TEST(ParameterDecoding, ShortAnswersAndBadDigitsAreErrors) {
    struct Case {
        int32_t type, size;
        std::string answer;
    } cases[] = {
        {ptBinary, 2, "01"}, {ptBCD, 3, "00 01"}, {ptDigits, 3, "31"}, {ptText, 4, "41"},
        {ptHex, 2, "01"},    {ptFlags, 1, ""},    {ptDate, 3, "10 03"}, {ptTime, 2, "23"},
        {ptBCD, 1, "1A"},  // a nibble above 9
    };
    // Every answer here is shorter than its field, including an empty one for flags. The last case
    // has the BCD byte 1A, whose low nibble is above 9. Each must throw rather than decode partly.
    for (const auto& c : cases) {
        TCrParameters list;
        TCrParameter& p = list.Add(Param(c.type, c.size, "old"));
        ByteString data = HexToStr(c.answer);
        EXPECT_THROW(p.Decode(data), Exception) << "type " << c.type << " answer " << c.answer;
    }
}

TEST(ParameterDecoding, DumpPageKeepsHexAsValueAndListingAsText) {
    TCrParameters list;
    // Size 0 lets the dump take the whole 20-byte page. The Value is the hex of all of it, and the
    // listing goes into the Text.
    TCrParameter& p = list.Add(Param(ptDump, 0, "0"));
    ByteString page;
    // Bytes 0 to 19 with byte 16 replaced by 'A', so the second row holds one printable character
    // next to control bytes.
    for (int i = 0; i < 20; ++i) page += static_cast<char>(i == 16 ? 'A' : i);
    ByteString data = page;
    p.Decode(data);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(p.Value(), StrToHex(page));
    std::vector<std::string> lines = DumpListing(page);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "Длина данных: 20");
    EXPECT_EQ(lines[2], "0000 | 00 01 02 03  04 05 06 07  08 09 0A 0B  0C 0D 0E 0F | ................");
    // The short row is padded to where the bar of a full row would be. Each of the three missing
    // groups of four takes two separator blanks and 11 characters, plus one blank before the bar:
    // 2+11+2+11+2+11+1 = 40.
    EXPECT_EQ(lines[3], "0010 | 41 11 12 13" + std::string(2 + 11 + 2 + 11 + 2 + 11 + 1, ' ') + "| A...");
    // The Text joins the listing lines with CRLF, starting with the empty first line.
    EXPECT_EQ(p.Data.Text, "\r\nДлина данных: 20\r\n" + lines[2] + "\r\n" + lines[3]);
    EXPECT_TRUE(DumpListing("").empty());
}

TEST(ParameterList, FindsCountsAndSetsDates) {
    TCrModel model;
    TCrParameters list;
    list.Add(model.Template(24));
    list.Add(model.Template(45));
    list.Add(model.Template(46));
    // Template 24 is hidden, so only date and time count as visible. The name width is the length
    // of "время", the longest visible name here, plus 10.
    EXPECT_EQ(list.VisibleCount(), 2);
    EXPECT_EQ(list.NameWidth(), 5 + 10);  // "время"
    EXPECT_EQ(list.ItemByID(45).Name(), "дата");
    EXPECT_THROW(
        try { list.ItemByID(35); } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Parameter not found");
            throw;
        },
        Exception);
    // SetDateTime fills the date parameter as dd.mm.yyyy and the time as hh:mm, with seconds
    // dropped. The hidden parameter 24 keeps its default "1".
    list.SetDateTime(TDateTime{2010, 3, 15, 9, 5, 0, 0});
    EXPECT_EQ(list.ItemByID(45).Value(), "15.03.2010");
    EXPECT_EQ(list.ItemByID(46).Value(), "09:05");
    EXPECT_EQ(list.ItemByID(24).Value(), "1");
}

// ---- The catalogue ----

namespace {

// The first entry of that name (the binary one of the report names both report groups share).
TCrNormalCommand& Only(TCrModel& model, const std::string& name) {
    auto found = model.FindCommands(name);
    // EXPECT_FALSE only records the failure; `at(0)` then throws on an empty result and ends the
    // test.
    EXPECT_FALSE(found.empty()) << name;
    return dynamic_cast<TCrNormalCommand&>(*found.at(0));
}

}  // namespace

TEST(Catalogue, GroupsAndNamesAsTheConsoleShowsThem) {
    TCrModel model;
    // Exactly two top groups, main and service. The main group's subgroups are listed with their
    // sizes below.
    ASSERT_EQ(model.Commands().Count(), 2u);
    TCrCommand& main = model.Commands()[0];
    TCrCommand& service = model.Commands()[1];
    EXPECT_EQ(main.Name, "Основные команды");
    EXPECT_EQ(service.Name, "Служебные команды");
    EXPECT_TRUE(main.IsGroup());
    EXPECT_EQ(main.Commands()[0].GetCaption(), "ENQ, Получение последнего ответа");

    std::vector<std::string> groups;
    for (auto& c : main.Commands())
        if (c->IsGroup()) groups.push_back(c->Name + ":" + std::to_string(c->Commands().Count()));
    EXPECT_EQ(groups, (std::vector<std::string>{"Запрос отчета:8", "Запрос отчета, текст:8", "Запрос итогов смены:2",
                                                "Запрос итогов смены, текст:2"}));
    // AllCommands must hold 57 entries, the sum written out.
    EXPECT_EQ(model.AllCommands().size(), 1u + 29u + 16u + 4u + 2u + 5u);
    EXPECT_EQ(service.Commands().Count(), 5u);

    // The two names with two blanks, in both report groups.
    EXPECT_EQ(model.FindCommands("Краткий по номерам смен  по отделу").size(), 2u);
    EXPECT_EQ(model.FindCommands("Краткий по номерам смен  по закрытиям смен").size(), 2u);
    EXPECT_TRUE(model.FindCommands("Краткий по номерам смен по отделу").empty());

    EXPECT_EQ(Only(model, "Запрос состояния 1").GetCaption(), "0x07 - Запрос состояния 1");
    EXPECT_EQ(Only(model, "Запрос контрольной ленты, текст").GetCaption(), "0xa0 - Запрос контрольной ленты, текст");
    // A code matches in either letter case ("0xA2" finds eight entries although captions print
    // "0xa0"), and "16" finds 0x10 as a decimal number. "0x100" finds nothing.
    EXPECT_EQ(model.FindCommands("0x07").size(), 2u);
    EXPECT_EQ(model.FindCommands("0xA2").size(), 8u);
    EXPECT_EQ(model.FindCommands("16").size(), 1u);  // 0x10 "Продажа"
    EXPECT_TRUE(model.FindCommands("0x100").empty());
}

TEST(Catalogue, RequestBytesOfKnownCommands) {
    TCrModel model;
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> values;
        std::string bytes;
    } cases[] = {
        {"Запрос состояния 1", {}, "07 01"},
        {"Запрос состояния 2", {}, "07 02"},
        {"Продажа", {{"код отдела", "1"}, {"количество", "1000"}, {"сумма", "1"}}, "10 01 00 00 10 00 00 00 00 00 01"},
        {"Сторно скидки", {{"код команды", "16"}, {"сумма", "123"}}, "18 10 00 00 00 01 23"},
        {"Полный по номерам смен по отделу",
         {{"номер смены 1", "2"}, {"номер смены 2", "255"}, {"код отдела", "3"}},
         "22 02 00 02 00 FF 03"},
        {"Краткий итог по номеру смены, текст", {{"номер смены", "258"}}, "A3 07 01 02"},
        {"Закрытие смены", {{"дата", "15.06.2010"}, {"время", "09:30"}, {"код оператора", "7"}}, "09 10 06 15 09 30 07"},
        {"Вернуть код ошибки", {{"Код", "5"}}, "2B 05"},
        {"Прекращение", {}, "06"},
    };
    // The request is the command code followed by every input in order, hidden ones included. For
    // "Продажа": 10, then the department 01, then the quantity 1000 as four BCD bytes 00 00 10 00,
    // then the amount 1 as five BCD bytes, 11 bytes in all.
    for (auto& c : cases) {
        TCrNormalCommand& command = Only(model, c.name);
        for (const auto& [name, value] : c.values) command.InputParams.Find(name)->SetValue(value);
        // For "Краткий итог по номеру смены, текст", the hidden report code 07 comes before the
        // shift 258 as binary 01 02. For "Закрытие смены", the date 15.06.2010 goes as 10 06 15.
        EXPECT_EQ(Hex(command.CommandBytes()), c.bytes) << c.name;
    }
    // The report code is a hidden input with each report's own default.
    auto found = model.FindCommands("Краткий по номерам смен  по закрытиям смен");
    ASSERT_EQ(found.size(), 2u);
    auto& shortByDays = dynamic_cast<TCrNormalCommand&>(*found[1]);
    EXPECT_EQ(shortByDays.Code, 0xA2);
    EXPECT_FALSE(shortByDays.InputParams[0].Data.Visible);
    EXPECT_EQ(shortByDays.InputParams[0].Value(), "7");
}

TEST(Catalogue, ActivationSendsTheNameInExactlyItsLengthRightAligned) {
    TCrModel model;
    TCrNormalCommand& activation = Only(model, "Активизация");
    auto set = [&](const char* name, const char* value) { activation.InputParams.Find(name)->SetValue(value); };
    set("дата", "15.06.2010");
    set("время", "09:30");
    set("заводской номер ККМ", "123");
    set("ИНН", "1234567890");
    set("регистрационный номер", "1");
    set("номер смены", "1");
    set("количество символов", "5");
    set("название ККМ", "ABC");
    // After code 01, date and time come the serial number as 12 ASCII digits, the taxpayer number
    // and the registration number as six BCD bytes each, and the shift in two bytes. That makes 32
    // bytes, followed by the length 05 and "ABC" right-aligned with blanks (20) to five bytes.
    EXPECT_EQ(Hex(activation.CommandBytes()),
              "01 10 06 15 09 30 30 30 30 30 30 30 30 30 30 31 32 33 00 12 34 56 78 90 00 00 00 00 00 01 00 01 05 "
              "20 20 41 42 43");
    // Longer names are cut to the length; Russian letters go in the device's code page.
    set("количество символов", "2");
    set("название ККМ", "ККМ1");
    // Skipping 32 bytes of hex, three characters each, leaves the length byte and the name. The
    // four-letter name is cut to the two characters asked for.
    EXPECT_EQ(Hex(activation.CommandBytes()).substr(3 * 32), "02 8A 8A");
    set("количество символов", "256");
    // 256 does not pass for the one-byte length, and CommandBytes throws a driver error.
    EXPECT_THROW(activation.CommandBytes(), EDriverError);
    // The defaults make a block of 32 bytes plus the 40 bytes of the name.
    TCrModel fresh;
    EXPECT_EQ(Only(fresh, "Активизация, текст").CommandBytes().size(), 1u + 32u + 40u);
}

TEST(Catalogue, TemplatesAsDefined) {
    TCrModel model;
    // No template has id 35, which is also why ItemByID(35) fails in the parameter list test.
    EXPECT_THROW(model.Template(35), Exception);
    const auto& t43 = model.Template(43);
    EXPECT_EQ(t43.Size, 2);
    EXPECT_EQ(t43.Max, 255);
    EXPECT_FALSE(model.Template(24).Visible);
    EXPECT_FALSE(model.Template(40).Visible);
    EXPECT_EQ(model.Template(11).Value, "ККМ1");
    EXPECT_EQ(model.Template(21).Size, 40);
    EXPECT_EQ(model.Templates().size(), 40u);
}

// ---- The report ----

TEST(Report, SectionsFollowTheResult) {
    TCrModel model;
    TCrNormalCommand& status = Only(model, "Запрос состояния 2");
    status.ResultText = "0, Ошибок нет";
    status.TxData = HexToStr("02 02 07 02 07");
    status.RxData = HexToStr("02 1B 00 00 04 00 00 00 00 12 34 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 1F");
    status.Duration = 12;
    status.StartTime = TDateTime{2010, 3, 15, 9, 5, 7, 0};
    // Outputs are decoded from the answer data only, without the frame bytes around it in RxData.
    status.DecodeOutputs(HexToStr("00 04 00 00 00 00 12 34 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));

    TReportDocument report;
    BuildReport(status, true, report);
    std::string text = report.PlainText();
    EXPECT_NE(text.find("0x07 - Запрос состояния 2"), std::string::npos) << text;
    EXPECT_NE(text.find("Дата и время:"), std::string::npos);
    EXPECT_NE(text.find("15.03.2010 09:05:07"), std::string::npos);
    EXPECT_NE(text.find("мс."), std::string::npos);
    EXPECT_EQ(text.find("Входные параметры:"), std::string::npos) << "the only input is hidden";
    EXPECT_NE(text.find("Выходные параметры:"), std::string::npos);
    EXPECT_NE(text.find("итог продаж:"), std::string::npos);
    EXPECT_NE(text.find("1234"), std::string::npos);
    EXPECT_NE(text.find("-> 02 02 07 02 07"), std::string::npos);
    EXPECT_NE(text.find("<- 02 1B 00 00 04 00 00 00 00 12 34 00 00 00 00 00"), std::string::npos);
    // The second paragraph's first run must carry the 16-point bold Arial.
    EXPECT_EQ(report.Paragraphs()[1].Runs[0].Font, fonts::Arial(16, true));

    // A device error: no outputs.
    BuildReport(status, false, report);
    // With false for success, the same command's report leaves out the output section.
    EXPECT_EQ(report.PlainText().find("Выходные параметры:"), std::string::npos);

    // ENQ sends nothing of its own: only received lines.
    TCrCommand& enq = model.Commands()[0].Commands()[0];
    enq.RxData = HexToStr("02 01 00 01");
    BuildReport(enq, true, report);
    text = report.PlainText();
    EXPECT_EQ(text.find("-> "), std::string::npos);
    EXPECT_NE(text.find("<- 02 01 00 01"), std::string::npos);
}

TEST(Report, PlainTextExpandsIndentsAndTabStops) {
    TReportDocument doc;
    doc.SetIndent(10, 0);
    doc.SetTabStops({120});
    // With the first-line indent and one tab stop, the label's tab is expanded into blanks, so the
    // value starts at the same column on every such line.
    doc.AddLine("Результат:\t", fonts::Arial(10), "0, Ошибок нет", fonts::Arial(11, true));
    doc.SetIndent(0, 20);
    // A label that already reaches past the tab stop is followed by a single blank instead of a
    // jump. AddLine() with no text adds an empty line.
    doc.AddLine("очень длинная подпись поля:\tX", fonts::Courier(10));
    doc.AddLine();
    EXPECT_EQ(doc.PlainText(), "  Результат:        0, Ошибок нет\n"
                               "    очень длинная подпись поля: X\n"
                               "\n");
}
