// What the commands make of the device's answers: exact answers decoded into their records,
// short answers refused, failing result codes raised, and what text, fragment and page
// answers leave behind in each case.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/Errors.h"
#include "common/StrUtils.h"
#include "driver/protocol/DriverError.h"
#include "tests/support/AnswerQueueConnection.h"

namespace cronal::test {
namespace {

// This is the exact text of the plain Exception raised when an answer is shorter than the command
// needs.
const std::string ShortAnswer = "Неверная длина ответа";

// Runs `call`, expecting the plain "Неверная длина ответа".
void ExpectShortAnswer(const std::function<void()>& call) {
    try {
        call();
        ADD_FAILURE() << "short answer accepted";
    } catch (const EDriverError& e) {
        ADD_FAILURE() << "driver error " << e.Code << " " << e.what();
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), ShortAnswer);
    }
}

// Runs `call`, expecting EDriverError with the code and its text.
void ExpectDeviceError(const std::function<void()>& call, int32_t code, const std::string& text) {
    try {
        call();
        ADD_FAILURE() << "failure not raised";
    } catch (const EDriverError& e) {
        EXPECT_EQ(e.Code, code);
        EXPECT_EQ(std::string(e.what()), text);
    }
}

// A full status-1 answer is 20 bytes. Bytes 0–4 are the document total in BCD kopecks. Bytes 5–9
// are the document date. Bytes 10–13 are the MAC number in BCD. Bytes 14–18 are the device serial
// in BCD. Byte 19 holds the flags.
const ByteString Status1Answer = Hex("00 00 01 23 45  10 06 15 09 30  00 00 01 07  00 00 01 23 45  4A");

// Decoding: 01 23 45 gives 12345 kopecks, which is 123.45, and 01 07 gives MAC number 107. Flags
// 0x4A are 0100 1010 in binary: the low two bits give DocType 2, and bits 0x08 (activated) and
// 0x40 (day open) are set.
TEST(CommandAnswer, Status1DecodesEveryField) {
    TAnswerQueueDevice d;
    d.Link->Answer(0, Status1Answer);
    TCrStatus1 s = d.Device->ReadStatus1();
    EXPECT_DOUBLE_EQ(s.DocTotal, 123.45);
    EXPECT_EQ(s.DocDate, "150600100930");
    EXPECT_EQ(s.MacNumber, 107);
    EXPECT_EQ(s.DeviceSerial, "12345");  // no leading zeros here
    EXPECT_EQ(s.Flags, 0x4A);
    EXPECT_EQ(s.DocType, 2);
    EXPECT_FALSE(s.IsArcOpened);
    EXPECT_TRUE(s.IsActivated);
    EXPECT_FALSE(s.IsRepOpened);
    EXPECT_FALSE(s.IsDocOpened);
    EXPECT_TRUE(s.IsDayOpened);
    EXPECT_FALSE(s.IsFailure);
}

// The flags are spread over the fields as follows: bits 0–1 give DocType, 0x04 the archive open,
// 0x08 activated, 0x10 the report, 0x20 the document, 0x40 the day and 0x80 the failure. For
// example, 0x31 gives DocType 1 with report and document set.
TEST(CommandAnswer, Status1FlagsBitByBit) {
    struct Case {
        uint8_t flags;
        int docType;
        bool arc, act, rep, doc, day, fail;
    };
    for (const Case& c : std::vector<Case>{{0x00, 0, false, false, false, false, false, false},
                                           {0x07, 3, true, false, false, false, false, false},
                                           {0x31, 1, false, false, true, true, false, false},
                                           {0xFF, 3, true, true, true, true, true, true},
                                           {0x80, 0, false, false, false, false, false, true}}) {
        SCOPED_TRACE(static_cast<int>(c.flags));
        TAnswerQueueDevice d;
        ByteString answer = Status1Answer;
        // Only the flags byte, the last of the 20, is replaced. Everything else in the answer
        // stays as in Status1Answer.
        answer[19] = static_cast<char>(c.flags);
        d.Link->Answer(0, answer);
        TCrStatus1 s = d.Device->ReadStatus1();
        EXPECT_EQ(s.Flags, c.flags);
        EXPECT_EQ(s.DocType, c.docType);
        EXPECT_EQ(s.IsArcOpened, c.arc);
        EXPECT_EQ(s.IsActivated, c.act);
        EXPECT_EQ(s.IsRepOpened, c.rep);
        EXPECT_EQ(s.IsDocOpened, c.doc);
        EXPECT_EQ(s.IsDayOpened, c.day);
        EXPECT_EQ(s.IsFailure, c.fail);
    }
}

// The day number is two binary bytes, big-endian: 01 2C is 300. It is followed by four 6-byte BCD
// totals in kopecks, so 99 99 99 99 99 99 gives 9999999999.99. The answer is 2 + 24 = 26 bytes.
TEST(CommandAnswer, Status2DecodesDayAndTotals) {
    TAnswerQueueDevice d;
    d.Link->Answer(0, Hex("01 2C  00 00 00 01 23 45  99 99 99 99 99 99  00 00 00 00 00 01  00 00 00 00 10 00"));
    TCrStatus2 s = d.Device->ReadStatus2();
    EXPECT_EQ(s.DayNumber, 300);
    EXPECT_DOUBLE_EQ(s.SaleTotal, 123.45);
    EXPECT_DOUBLE_EQ(s.BuyTotal, 9999999999.99);
    EXPECT_DOUBLE_EQ(s.RetSaleTotal, 0.01);
    EXPECT_DOUBLE_EQ(s.RetBuyTotal, 10.00);
}

TEST(CommandAnswer, SerialNumbersInTheirPaddings) {
    TAnswerQueueDevice d;
    // The binary serial is five BCD bytes, printed as ten digits with leading zeros kept.
    d.Link->Answer(0, Hex("00 00 01 23 45"));
    EXPECT_EQ(d.Device->ReadSerial(), "0000012345");

    // The text form: its first character is not part of the number, blanks around it go.
    std::string serial = "old";
    // The first character, 'N', is dropped. The trailing blank and the CR LF are trimmed, and the
    // old value is replaced.
    d.Link->Answer(0, ByteString("N 0000012345 \r\n"));
    d.Device->ReadSerialTxt(serial);
    EXPECT_EQ(serial, "0000012345");
}

TEST(CommandAnswer, VersionIsTrimmedAndConverted) {
    TAnswerQueueDevice d;
    std::string version;
    // Leading blanks and the closing CR LF are trimmed, and the bytes are converted from CP866.
    d.Link->Answer(0, ByteString("  \x83\x2D\x31 2.0\r\n"));  // "Г-1 2.0" in CP866
    d.Device->ReadVersion(version);
    EXPECT_EQ(version, "Г-1 2.0");
}

TEST(CommandAnswer, ActivationAndClosingGiveTheMac) {
    // A MAC answer is a 4-byte BCD number followed by a 3-byte BCD value. Here 00 00 00 01 gives
    // 1, and 12 34 56 gives 123456.
    const ByteString mac = Hex("00 00 00 01 12 34 56");
    TAnswerQueueDevice d;
    d.Link->Answer(0, mac);
    TCrActivation a;
    a.Date = "150600100930";
    TCrMac m = d.Device->ActivateBin(a);
    EXPECT_EQ(m.MacNumber, 1);
    EXPECT_EQ(m.MacValue, 123456);

    d.Link->Answer(0, Hex("99 99 99 99 99 99 99 EE"));  // longer than needed: the rest is ignored
    m = d.Device->CloseDocument("150600100930", 1);
    EXPECT_EQ(m.MacNumber, 99999999);
    EXPECT_EQ(m.MacValue, 999999);
}

// The cryptoprocessor serial is a 4-byte big-endian binary number: 0x00010203 is 66051.
TEST(CommandAnswer, CryptoprocessorSerial) {
    TAnswerQueueDevice d;
    d.Link->Answer(0, Hex("00 01 02 03"));
    EXPECT_EQ(d.Device->ReadCPSerial(), "66051");
    // A device without the number answers with no data.
    d.Link->Answer(0, Hex("01 02 03"));
    EXPECT_EQ(d.Device->ReadCPSerial(), "0");
    // Success with the tape-full warning still carries the number.
    d.Link->Answer(0x80, Hex("FF FF FF FE"));
    EXPECT_EQ(d.Device->ReadCPSerial(), "4294967294");
    d.Link->Answer(4, Hex("00 00 00 01"));
    ExpectDeviceError([&] { d.Device->ReadCPSerial(); }, 4,
                      "Авария КС  (Криптографического сопроцессора) в составе ЭКЛЗ");
}

// The check is made for each command: one byte short raises the plain length error, and the exact
// minimum passes. Text commands need only their one-byte fragment code, and a dump page needs 512
// bytes.
TEST(CommandAnswer, ShortAnswersAreRefused) {
    struct Case {
        std::string name;
        std::function<void(TCrDevice&)> call;
        size_t needed;
    };
    TCrActivation a;
    a.Date = "150600100930";
    ByteString page;
    const std::vector<Case> cases = {
        {"ReadStatus1", [](TCrDevice& d) { d.ReadStatus1(); }, 20},
        {"ReadStatus2", [](TCrDevice& d) { d.ReadStatus2(); }, 26},
        {"ReadSerial", [](TCrDevice& d) { d.ReadSerial(); }, 5},
        {"ActivateBin", [&](TCrDevice& d) { d.ActivateBin(a); }, 7},
        {"CloseDocument", [](TCrDevice& d) { d.CloseDocument("150600100930", 1); }, 7},
        {"ReadActivation", [](TCrDevice& d) { d.ReadActivation(); }, 1},
        {"ReadDateReport", [](TCrDevice& d) { d.ReadFullDateReport("01010010", "01010010"); }, 1},
        {"ReadDayReport", [](TCrDevice& d) { d.ReadShortDayDepartmentReport(1, 2, 3); }, 1},
        {"ReadDayResult", [](TCrDevice& d) { d.ReadDayResult(1, 1); }, 1},
        {"ReadJournal", [](TCrDevice& d) { d.ReadJournal(1); }, 1},
        {"ReadDocument", [](TCrDevice& d) { d.ReadDocument(1); }, 1},
        {"ReadDump", [&](TCrDevice& d) { d.ReadDump(1, page); }, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAnswerQueueDevice d;
        // The filler byte 0x11 is valid BCD, so only the length can cause the refusal.
        d.Link->Answer(0, ByteString(c.needed - 1, '\x11'));
        ExpectShortAnswer([&] { c.call(*d.Device); });
        // The exact length is enough, also with the tape-full warning.
        d.Link->Answer(0x80, ByteString(c.needed, '\x11'));
        EXPECT_NO_THROW(c.call(*d.Device));
    }
}

// A failing code is raised even when the answer carries a complete record. 0x88 has its own text,
// which adds the near-full warning to the text for 8.
TEST(CommandAnswer, FailingCodesAreRaisedWithTheirTexts) {
    struct Case {
        int32_t code;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{{1, "Некорректный  формат или параметр команды"},
                                           {2, "Некорректное состояние ЭКЛЗ"},
                                           {0x88, "Нет  запрошенных данных, ЭКЛЗ близка к заполнению"}}) {
        SCOPED_TRACE(c.code);
        TAnswerQueueDevice d;
        d.Link->Answer(c.code, Status1Answer);
        ExpectDeviceError([&] { d.Device->ReadStatus1(); }, c.code, c.text);
        // An answer with only a code and no data is enough for the Sale call to fail with that
        // code.
        d.Link->Answer(c.code);
        ExpectDeviceError([&] { d.Device->Sale(1, 1, 1); }, c.code, c.text);
        d.Link->Answer(c.code, Hex("05 41"));
        ExpectDeviceError([&] { d.Device->ReadJournal(1); }, c.code, c.text);
    }
}

// The first byte is the fragment code, and the remaining bytes are the text. The three commands
// marked true convert the text from CP866. The report commands return the raw bytes after the
// code.
TEST(CommandAnswer, FragmentsConvertOnlyTapeDocumentAndActivation) {
    // Fragment code 05, then "Итог" in CP866.
    const ByteString answer = Hex("05 88 E2 AE A3");
    struct Case {
        std::string name;
        std::function<TCrText(TCrDevice&)> call;
        bool converted;
    };
    const std::vector<Case> cases = {
        {"ReadActivation", [](TCrDevice& d) { return d.ReadActivation(); }, true},
        {"ReadJournal", [](TCrDevice& d) { return d.ReadJournal(1); }, true},
        {"ReadDocument", [](TCrDevice& d) { return d.ReadDocument(1); }, true},
        {"ReadDayResult", [](TCrDevice& d) { return d.ReadDayResult(1, 1); }, false},
        {"ReadDateReport", [](TCrDevice& d) { return d.ReadDateReport(4, "01010010", "01010010"); }, false},
        {"ReadDayDepartmentReport", [](TCrDevice& d) { return d.ReadDayDepartmentReport(2, 1, 1, 1); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAnswerQueueDevice d;
        d.Link->Answer(0, answer);
        TCrText t = c.call(*d.Device);
        EXPECT_EQ(t.Code, 5);
        EXPECT_EQ(t.Text, c.converted ? std::string("Итог") : answer.substr(1));
    }
}

// Text variants store their answer before the result is checked: after a failing code the text
// holds what the answer carried. A damaged answer carries nothing; a transport failure leaves
// the text as it was.
TEST(CommandAnswer, TextVariantsAreOverwrittenEvenOnFailure) {
    using TextCall = std::function<void(TCrDevice&, std::string&)>;
    // Each text variant is run through the same five answers below. The text is reset to "old"
    // before each one, so every overwrite is visible.
    const std::vector<std::pair<std::string, TextCall>> calls = {
        {"ActivateTxt",
         [](TCrDevice& d, std::string& t) {
             TCrActivation a;
             a.Date = "150600100930";
             d.ActivateTxt(a, t);
         }},
        {"ReadActivationTxt", [](TCrDevice& d, std::string& t) { d.ReadActivationTxt(t); }},
        {"CloseDocumentTxt", [](TCrDevice& d, std::string& t) { d.CloseDocumentTxt("150600100930", 1, t); }},
        {"ReadDateReportTxt", [](TCrDevice& d, std::string& t) { d.ReadDateReportTxt(4, "01010010", "01010010", t); }},
        {"ReadDayDepartmentReportTxt", [](TCrDevice& d, std::string& t) { d.ReadDayDepartmentReportTxt(2, 1, 1, 1, t); }},
        {"ReadDayResultTxt", [](TCrDevice& d, std::string& t) { d.ReadDayResultTxt(1, 1, t); }},
        {"ReadJournalTxt", [](TCrDevice& d, std::string& t) { d.ReadJournalTxt(1, t); }},
        {"ReadDocumentTxt", [](TCrDevice& d, std::string& t) { d.ReadDocumentTxt(1, t); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        TAnswerQueueDevice d;
        std::string text = "old";

        // The whole answer is converted and the CR LF is kept, unlike the version string, which is
        // trimmed.
        d.Link->Answer(0, Hex("88 E2 AE A3 0D 0A"));
        call(*d.Device, text);
        EXPECT_EQ(text, "Итог\r\n");

        text = "old";
        // Code 2 with data: the error is raised, and the text already holds the answer's bytes.
        d.Link->Answer(2, ByteString("AB"));
        ExpectDeviceError([&] { call(*d.Device, text); }, 2, "Некорректное состояние ЭКЛЗ");
        EXPECT_EQ(text, "AB");

        text = "old";
        // Code 8 with no data: the text ends up empty, not left as "old".
        d.Link->Answer(8);
        ExpectDeviceError([&] { call(*d.Device, text); }, 8, "Нет  запрошенных данных");
        EXPECT_EQ(text, "");

        text = "old";
        // The frame is encoded correctly and then one bit of its last byte is flipped, so the
        // checksum check fails with 104. The text is still cleared.
        ByteString damaged = TCronalFrame::Encode(Hex("00 41 42"));
        damaged.back() ^= 0x01;
        d.Link->AnswerFrame(damaged);
        ExpectDeviceError([&] { call(*d.Device, text); }, 104, "Неверное значение CRC");
        EXPECT_EQ(text, "");

        text = "old";  // no answer at all: the device is not there
        // With nothing queued, no answer arrives. The call fails with -1 before any text is
        // stored.
        ExpectDeviceError([&] { call(*d.Device, text); }, -1, "Нет связи с устройством");
        EXPECT_EQ(text, "old");
    }
}

TEST(CommandAnswer, SerialAndVersionTextsAreOverwrittenEvenOnFailure) {
    TAnswerQueueDevice d;
    std::string serial = "old", version = "old";
    // On failure the serial still has its first character dropped: "#12" becomes "12".
    d.Link->Answer(3, ByteString("#12"));
    ExpectDeviceError([&] { d.Device->ReadSerialTxt(serial); }, 3, "Авария  ЭКЛЗ");
    EXPECT_EQ(serial, "12");
    d.Link->Answer(3);
    ExpectDeviceError([&] { d.Device->ReadSerialTxt(serial); }, 3, "Авария  ЭКЛЗ");
    EXPECT_EQ(serial, "");
    // The version is trimmed even when the result code fails: " v " becomes "v".
    d.Link->Answer(3, ByteString(" v "));
    ExpectDeviceError([&] { d.Device->ReadVersion(version); }, 3, "Авария  ЭКЛЗ");
    EXPECT_EQ(version, "v");
}

TEST(CommandAnswer, TextLinesAreRawAndEndWithError8) {
    TAnswerQueueDevice d;
    ByteString line;
    // The queue is used in order: two lines, then code 8 to mark the end.
    d.Link->Answer(0, Hex("01 88 E2 AE A3 00"));
    d.Link->Answer(0, Hex("02"));
    d.Link->Answer(8);
    d.Device->ReadTextLine(line);
    // No fragment code is split off, and no trailing bytes are removed.
    EXPECT_EQ(line, Hex("01 88 E2 AE A3 00"));  // the device's bytes, unconverted
    d.Device->ReadTextLine(line);
    EXPECT_EQ(line, Hex("02"));
    // Code 8 ends the reading and empties the line.
    ExpectDeviceError([&] { d.Device->ReadTextLine(line); }, 8, "Нет  запрошенных данных");
    EXPECT_EQ(line, "");
}

TEST(CommandAnswer, DumpPagesAreCutToThePageAndOverwrittenOnFailure) {
    ByteString page(512, '\0');
    // Filling with i * 7 makes every offset differ from its neighbours, so a page that was cut or
    // shifted would not compare equal.
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<char>(i * 7);

    TAnswerQueueDevice d;
    ByteString data = "old";
    // The three extra bytes are cut away, so exactly 512 bytes remain. Modes.back() records that
    // the link made its last exchange in mode 1.
    d.Link->Answer(0, page + "xyz");
    d.Device->ReadDump(2, data);
    EXPECT_EQ(data, page);
    EXPECT_EQ(d.Link->Modes.back(), 1);

    data = "old";
    // A 100-byte answer raises the length error, but the data is stored before the length check.
    d.Link->Answer(0, page.substr(0, 100));
    ExpectShortAnswer([&] { d.Device->ReadDump(2, data); });
    EXPECT_EQ(data, page.substr(0, 100));

    data = "old";
    d.Link->Answer(2, "AB");
    ExpectDeviceError([&] { d.Device->ReadDump(2, data); }, 2, "Некорректное состояние ЭКЛЗ");
    EXPECT_EQ(data, "AB");
}

TEST(CommandAnswer, SendCommandLeavesTheExchangeInTheEngine) {
    TAnswerQueueDevice d;
    d.Link->Answer(0, Hex("12 34"));
    // The command is given as hex text. The engine keeps the answer data, the request frame as
    // sent, and the whole received frame, which begins with result byte 00.
    d.Device->SendCommand("3A");
    EXPECT_EQ(d.Device->Answer(), Hex("12 34"));
    EXPECT_EQ(d.Device->TxData(), Hex("02 01 3A 3B"));
    EXPECT_EQ(d.Device->RxData(), TCronalFrame::Encode(Hex("00 12 34")));

    d.Link->Answer(1, Hex("FF"));
    // Lowercase hex is accepted. After a failure, Answer() still holds the data that came back.
    ExpectDeviceError([&] { d.Device->SendCommand("3b"); }, 1, "Некорректный  формат или параметр команды");
    EXPECT_EQ(d.Device->Answer(), Hex("FF"));
}

TEST(CommandAnswer, BadBcdInAnAnswerIsAConversionError) {
    TAnswerQueueDevice d;
    ByteString answer = Status1Answer;
    // 0x1A has a nibble above 9, so it is not a BCD digit. Decoding throws EConvertError instead
    // of a driver or length error.
    answer[0] = '\x1A';
    d.Link->Answer(0, answer);
    EXPECT_THROW(d.Device->ReadStatus1(), EConvertError);
}

}  // namespace
}  // namespace cronal::test
