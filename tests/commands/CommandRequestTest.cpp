// The bytes every command sends, and the arguments it refuses before sending anything.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "common/Errors.h"
#include "common/StrUtils.h"
#include "driver/protocol/DriverError.h"
#include "tests/support/AnswerQueueConnection.h"

namespace cronal::test {
namespace {

using Call = std::function<void(TCrDevice&)>;

// One expected exchange: the call must send exactly one frame whose data equals `request` and
// whose recorded mode equals `mode`, given that the link answers with `answer`.
struct RequestCase {
    std::string name;
    Call call;
    std::string request;  // command data as hex, code first
    ByteString answer;    // answer data the command needs to succeed
    // Compared with the last entry of `Link->Modes`; every case here keeps 0 except the ReadDump
    // cases, which expect 1.
    int32_t mode = 0;
};

// Builds n NUL bytes, used as answer payloads of the size a command consumes, e.g. `Zeros(20)` for
// ReadStatus1 and `Zeros(512)` for a dump page.
const ByteString Zeros(size_t n) { return ByteString(n, '\0'); }

// A fixed activation record shared by the tests; tests change copies of it, and unchanged it
// encodes to ActivationBlockHex.
TCrActivation ExampleActivation() {
    TCrActivation a;
    a.Date = "150600100930";
    a.EcrSerial = 123;
    a.EcrTaxID = 1234567890;
    a.EcrRegID = 1;
    a.DayNumber = 1;
    a.TextLength = 5;
    a.EcrName = "ABC";
    return a;
}

// Traced from ExampleActivation: the date gives `10 06 15 09 30` (year 0010, month, day, hour,
// minute); EcrSerial 123 gives twelve ASCII digits ending `31 32 33`; EcrTaxID gives six BCD
// bytes; EcrRegID 1 gives six BCD bytes ending `01`; DayNumber gives `00 01`; TextLength gives
// `05`; "ABC" is right-aligned in five bytes behind two spaces.
const std::string ActivationBlockHex =
    "10 06 15 09 30 30 30 30 30 30 30 30 30 30 31 32 33 00 12 34 56 78 90 00 00 00 00 00 01 00 01 05 20 20 41 42 43";

// Runs each case on a fresh device, so the frames and modes of one case never leak into the next.
void RunRequestCases(const std::vector<RequestCase>& cases) {
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        TAnswerQueueDevice d;
        // Only one answer is queued, and the frame count below catches a command that sends more
        // than one frame.
        d.Link->Answer(0, c.answer);
        EXPECT_NO_THROW(c.call(*d.Device));
        // Uses ASSERT so that LastData is never read when nothing was sent.
        ASSERT_EQ(d.Link->Frames.size(), 1u);
        // Both sides go through StrToHex, so a mismatch prints as two readable hex strings.
        EXPECT_EQ(StrToHex(d.Link->LastData()), StrToHex(Hex(c.request)));
        EXPECT_EQ(d.Link->Modes.back(), c.mode);
    }
}

// The text variants use the binary code with its top bit set (01/81, 14/94, 24/A4), and they need
// no answer data. WriteSerial 4294967294 becomes five BCD bytes followed by 27 zero bytes.
// WriteInterfaceParams maps 2400 to 00 and 115200 to 06 and sends the time-out as a raw byte.
// SendCommand accepts lowercase hex and a one-digit byte ("2" becomes 02).
TEST(CommandRequest, StateIdentityActivationAndServiceCommands) {
    // Shared output buffer for the text variants, captured by reference in their lambdas.
    std::string text;
    RunRequestCases({
        {"ReadStatus1", [](TCrDevice& d) { d.ReadStatus1(); }, "07 01", Zeros(20)},
        {"ReadStatus2", [](TCrDevice& d) { d.ReadStatus2(); }, "07 02", Zeros(26)},
        {"ReadVersion", [&](TCrDevice& d) { d.ReadVersion(text); }, "2A", {}},
        {"ReadSerial", [](TCrDevice& d) { d.ReadSerial(); }, "14", Zeros(5)},
        {"ReadSerialTxt", [&](TCrDevice& d) { d.ReadSerialTxt(text); }, "94", {}},
        {"WriteSerial", [](TCrDevice& d) { d.WriteSerial(4294967294ULL); },
         "37 42 94 96 72 94 " + StrToHex(Zeros(27)), {}},
        {"ReadCPSerial", [](TCrDevice& d) { d.ReadCPSerial(); }, "39", Zeros(4)},
        {"ActivateBin", [](TCrDevice& d) { d.ActivateBin(ExampleActivation()); }, "01 " + ActivationBlockHex,
         Zeros(7)},
        {"ActivateTxt", [&](TCrDevice& d) { d.ActivateTxt(ExampleActivation(), text); }, "81 " + ActivationBlockHex,
         {}},
        {"ReadActivation", [](TCrDevice& d) { d.ReadActivation(); }, "24", Zeros(1)},
        {"ReadActivationTxt", [&](TCrDevice& d) { d.ReadActivationTxt(text); }, "A4", {}},
        {"InitArchive", [](TCrDevice& d) { d.InitArchive(); }, "26", {}},
        {"CloseArchive", [](TCrDevice& d) { d.CloseArchive(); }, "0A", {}},
        {"TestArchive", [](TCrDevice& d) { d.TestArchive(255); }, "08 FF", {}},
        {"WriteInterfaceParams 2400", [](TCrDevice& d) { d.WriteInterfaceParams(2400, 0); }, "02 00 00", {}},
        {"WriteInterfaceParams 115200", [](TCrDevice& d) { d.WriteInterfaceParams(115200, 255); }, "02 06 FF", {}},
        {"WriteErrorCode", [](TCrDevice& d) { d.WriteErrorCode(0x83); }, "2B 83", {}},
        {"CancelDocument", [](TCrDevice& d) { d.CancelDocument(); }, "06", {}},
        {"SendCommand", [](TCrDevice& d) { d.SendCommand("3a 01 2 ff"); }, "3A 01 02 FF", {}},
    });
}

// Checks the TextLength width on both sides: the name is cut to the width in device bytes, the
// width 0 leaves no name bytes, and every other field is driven to its largest accepted value.
TEST(CommandRequest, ActivationNameIsCutAndRightAlignedInItsWidth) {
    std::string text;
    TCrActivation a = ExampleActivation();
    // With width 2 only the first two letters survive, so the frame ends `02 9D 8A` instead of
    // carrying all four letters.
    a.TextLength = 2;
    a.EcrName = "ЭКЛЗ";  // single-byte on the wire: the width counts device bytes
    TCrActivation empty = ExampleActivation();
    // With width 0 the block ends at the `00` length byte.
    empty.TextLength = 0;
    TCrActivation full = ExampleActivation();
    // Year 0099 is sent as `99`, so the block starts `99 12 31 23 59`.
    full.Date = "311200992359";
    full.EcrSerial = 999999999999ULL;
    full.EcrTaxID = 999999999999ULL;
    full.EcrRegID = 0;
    // DayNumber is plain 16-bit big-endian, not BCD: 9999 is sent as `27 0F`.
    full.DayNumber = 9999;
    full.TextLength = 3;
    // An empty name in width 3 is sent as three spaces.
    full.EcrName = "";
    RunRequestCases({
        {"cut to width, CP866", [&](TCrDevice& d) { d.ActivateTxt(a, text); },
         "81 10 06 15 09 30 30 30 30 30 30 30 30 30 30 31 32 33 00 12 34 56 78 90 00 00 00 00 00 01 00 01 02 9D 8A",
         {}},
        {"width 0", [&](TCrDevice& d) { d.ActivateTxt(empty, text); },
         "81 10 06 15 09 30 30 30 30 30 30 30 30 30 30 31 32 33 00 12 34 56 78 90 00 00 00 00 00 01 00 01 00", {}},
        {"largest values", [&](TCrDevice& d) { d.ActivateBin(full); },
         "01 99 12 31 23 59 39 39 39 39 39 39 39 39 39 39 39 39 99 99 99 99 99 99 00 00 00 00 00 00 27 0F 03 20 20 20",
         Zeros(7)},
    });
}

// The layout is code, department byte, quantity in thousandths as four BCD bytes, and amount in
// kopecks as five BCD bytes. For example, 2.5 becomes 2500 (`00 00 25 00`) and 100.00 becomes
// 10000 (`00 00 01 00 00`). Storno prepends 18 to the operation code. Discount and Charge send
// only the five amount bytes.
TEST(CommandRequest, OperationsRoundMoneyAndQuantities) {
    RunRequestCases({
        {"Sale example", [](TCrDevice& d) { d.Sale(1, 2.5, 100.00); }, "10 01 00 00 25 00 00 00 01 00 00", {}},
        // 1.15 * 100 is just below 115 in binary floating point: rounded, not truncated.
        {"Sale 1.15 roubles", [](TCrDevice& d) { d.Sale(1, 1, 1.15); }, "10 01 00 00 10 00 00 00 00 01 15", {}},
        {"Sale 1.005 units, 0.29 roubles", [](TCrDevice& d) { d.Sale(1, 1.005, 0.29); },
         "10 01 00 00 10 05 00 00 00 00 29", {}},
        {"Sale largest", [](TCrDevice& d) { d.Sale(255, 99999.999, 99999999.99); },
         "10 FF 99 99 99 99 99 99 99 99 99", {}},
        {"Sale zero", [](TCrDevice& d) { d.Sale(0, 0, 0); }, "10 00 00 00 00 00 00 00 00 00 00", {}},
        {"Buy", [](TCrDevice& d) { d.Buy(2, 0.001, 4.35); }, "11 02 00 00 00 01 00 00 00 04 35", {}},
        {"RetSale", [](TCrDevice& d) { d.RetSale(3, 3, 0.07); }, "12 03 00 00 30 00 00 00 00 00 07", {}},
        {"RetBuy", [](TCrDevice& d) { d.RetBuy(4, 1, 19.99); }, "13 04 00 00 10 00 00 00 00 19 99", {}},
        {"RegOperation", [](TCrDevice& d) { d.RegOperation(0x12, 5, 1, 1); }, "12 05 00 00 10 00 00 00 00 01 00",
         {}},
        {"RegOperation any code", [](TCrDevice& d) { d.RegOperation(0xFF, 5, 1, 1); },
         "FF 05 00 00 10 00 00 00 00 01 00", {}},
        {"StornoSale", [](TCrDevice& d) { d.StornoSale(1, 1, 1.15); }, "18 10 01 00 00 10 00 00 00 00 01 15", {}},
        {"StornoBuy", [](TCrDevice& d) { d.StornoBuy(1, 1, 1); }, "18 11 01 00 00 10 00 00 00 00 01 00", {}},
        {"StornoRetSale", [](TCrDevice& d) { d.StornoRetSale(1, 1, 1); }, "18 12 01 00 00 10 00 00 00 00 01 00", {}},
        {"StornoRetBuy example", [](TCrDevice& d) { d.StornoRetBuy(2, 1, 10); }, "18 13 02 00 00 10 00 00 00 00 10 00",
         {}},
        {"StornoOperation", [](TCrDevice& d) { d.StornoOperation(0x11, 7, 2, 3); },
         "18 11 07 00 00 20 00 00 00 00 03 00", {}},
        {"Discount", [](TCrDevice& d) { d.Discount(12.34); }, "16 00 00 00 12 34", {}},
        {"Discount rounded", [](TCrDevice& d) { d.Discount(1.15); }, "16 00 00 00 01 15", {}},
        {"Charge", [](TCrDevice& d) { d.Charge(99999999.99); }, "17 99 99 99 99 99", {}},
        {"Charge rounded", [](TCrDevice& d) { d.Charge(4.35); }, "17 00 00 00 04 35", {}},
    });
}

// The text is always exactly forty bytes after the code and department bytes: it is cut when
// longer and padded with spaces when shorter.
TEST(CommandRequest, FreeTextIsFortyDeviceBytes) {
    const std::string fifty(50, 'x');
    const std::string x40 = StrToHex(ByteString(40, 'x'));
    const std::string abc = "41 42 43 " + StrToHex(ByteString(37, ' '));
    // "Итог" in CP866 is 88 E2 AE A3; forty Cyrillic letters are forty device bytes.
    std::string cyrillic;
    // Forty-five "Ж" letters are ninety UTF-8 bytes. The expected forty `86` bytes show that the
    // cut counts converted device bytes, not source bytes.
    for (int i = 0; i < 45; ++i) cyrillic += "Ж";
    RunRequestCases({
        {"cut to 40", [&](TCrDevice& d) { d.WriteText(1, 2, fifty); }, "04 01 02 " + x40, {}},
        {"padded to 40", [](TCrDevice& d) { d.WriteText(1, 2, "ABC"); }, "04 01 02 " + abc, {}},
        {"CP866", [](TCrDevice& d) { d.WriteText(255, 255, "Итог"); },
         "04 FF FF 88 E2 AE A3 " + StrToHex(ByteString(36, ' ')), {}},
        {"Cyrillic cut by device bytes", [&](TCrDevice& d) { d.WriteText(0, 0, cyrillic); },
         "04 00 00 " + StrToHex(ByteString(40, '\x86')), {}},
    });
}

// A date "DDMMYYYYhhmm" is sent as year, month, day, hour and minute bytes. "150600100930" becomes
// `10 06 15 09 30`, and the operator byte follows.
TEST(CommandRequest, ClosingDocumentsAndDays) {
    std::string text;
    RunRequestCases({
        {"CloseDay example", [](TCrDevice& d) { d.CloseDay("150600100930", 5); }, "09 10 06 15 09 30 05", {}},
        // The operator number is a plain byte: 99 is 63 hex, not BCD 99.
        {"CloseDocument", [](TCrDevice& d) { d.CloseDocument("010100000000", 99); }, "19 00 01 01 00 00 63",
         Zeros(7)},
        {"CloseDocumentTxt", [&](TCrDevice& d) { d.CloseDocumentTxt("311200992359", 0, text); }, "99 99 12 31 23 59 00",
         {}},
    });
}

// The binary reports use 22 and need a one-byte answer, while the text reports use A2 and need
// none. The byte after the code selects the report: 04/05 full/short by dates, 06/07 full/short by
// days, 00/01 and 02/03 the department variants. Note that the ReadDate and ReadDay department
// forms share 01 and 03 with the short ones. Day numbers are 16-bit big-endian, so 300 is `01 2C`.
TEST(CommandRequest, ReportsSendTheirCodeAndArguments) {
    std::string t;
    const std::string d1 = "01010010", d2 = "311200102359";  // only the date part of a long text counts
    // "01010010" (1 Jan, year 0010) is sent as year, month, day `10 01 01`, and d2 gives `10 12
    // 31`.
    const std::string dates = "10 01 01 10 12 31";
    const ByteString f = Zeros(1);
    RunRequestCases({
        {"ReadDateReport", [&](TCrDevice& d) { d.ReadDateReport(9, d1, d2); }, "22 09 " + dates, f},
        {"ReadDateReportTxt", [&](TCrDevice& d) { d.ReadDateReportTxt(9, d1, d2, t); }, "A2 09 " + dates, {}},
        {"ReadFullDateReport", [&](TCrDevice& d) { d.ReadFullDateReport(d1, d2); }, "22 04 " + dates, f},
        {"ReadFullDateReportTxt", [&](TCrDevice& d) { d.ReadFullDateReportTxt(d1, d2, t); }, "A2 04 " + dates, {}},
        {"ReadShortDateReport", [&](TCrDevice& d) { d.ReadShortDateReport(d1, d2); }, "22 05 " + dates, f},
        {"ReadShortDateReportTxt", [&](TCrDevice& d) { d.ReadShortDateReportTxt(d1, d2, t); }, "A2 05 " + dates, {}},
        {"ReadDayReport", [&](TCrDevice& d) { d.ReadDayReport(200, 0, 65535); }, "22 C8 00 00 FF FF", f},
        {"ReadDayReportTxt", [&](TCrDevice& d) { d.ReadDayReportTxt(200, 0, 65535, t); }, "A2 C8 00 00 FF FF", {}},
        {"ReadFullDayReport example", [&](TCrDevice& d) { d.ReadFullDayReport(1, 300); }, "22 06 00 01 01 2C", f},
        {"ReadFullDayReportTxt", [&](TCrDevice& d) { d.ReadFullDayReportTxt(1, 300, t); }, "A2 06 00 01 01 2C", {}},
        {"ReadShortDayReport", [&](TCrDevice& d) { d.ReadShortDayReport(1, 300); }, "22 07 00 01 01 2C", f},
        {"ReadShortDayReportTxt", [&](TCrDevice& d) { d.ReadShortDayReportTxt(1, 300, t); }, "A2 07 00 01 01 2C",
         {}},
        {"ReadDateDepartmentReport", [&](TCrDevice& d) { d.ReadDateDepartmentReport(1, d1, d2, 255); },
         "22 01 " + dates + " FF", f},
        {"ReadDateDepartmentReportTxt", [&](TCrDevice& d) { d.ReadDateDepartmentReportTxt(1, d1, d2, 255, t); },
         "A2 01 " + dates + " FF", {}},
        {"ReadFullDateDepartmentReport", [&](TCrDevice& d) { d.ReadFullDateDepartmentReport(d1, d2, 7); },
         "22 00 " + dates + " 07", f},
        {"ReadFullDateDepartmentReportTxt", [&](TCrDevice& d) { d.ReadFullDateDepartmentReportTxt(d1, d2, 7, t); },
         "A2 00 " + dates + " 07", {}},
        {"ReadShortDateDepartmentReport example",
         [&](TCrDevice& d) { d.ReadShortDateDepartmentReport("01010010", "31120010", 7); },
         "22 01 10 01 01 10 12 31 07", f},
        {"ReadShortDateDepartmentReportTxt",
         [&](TCrDevice& d) { d.ReadShortDateDepartmentReportTxt(d1, d2, 7, t); }, "A2 01 " + dates + " 07", {}},
        {"ReadDayDepartmentReport", [&](TCrDevice& d) { d.ReadDayDepartmentReport(3, 2, 3, 4); },
         "22 03 00 02 00 03 04", f},
        {"ReadDayDepartmentReportTxt", [&](TCrDevice& d) { d.ReadDayDepartmentReportTxt(3, 2, 3, 4, t); },
         "A2 03 00 02 00 03 04", {}},
        {"ReadFullDayDepartmentReport", [&](TCrDevice& d) { d.ReadFullDayDepartmentReport(2, 3, 4); },
         "22 02 00 02 00 03 04", f},
        {"ReadFullDayDepartmentReportTxt", [&](TCrDevice& d) { d.ReadFullDayDepartmentReportTxt(2, 3, 4, t); },
         "A2 02 00 02 00 03 04", {}},
        {"ReadShortDayDepartmentReport", [&](TCrDevice& d) { d.ReadShortDayDepartmentReport(2, 3, 4); },
         "22 03 00 02 00 03 04", f},
        {"ReadShortDayDepartmentReportTxt", [&](TCrDevice& d) { d.ReadShortDayDepartmentReportTxt(2, 3, 4, t); },
         "A2 03 00 02 00 03 04", {}},
    });
}

// Day numbers are 16-bit big-endian. The document number goes as eight BCD digits in four bytes
// (12345678 becomes `12 34 56 78`). A dump page needs a 512-byte answer and is the only exchange
// expected with mode 1.
TEST(CommandRequest, DayResultsTapeDocumentsLinesAndDump) {
    std::string t;
    // Receives ReadTextLine and ReadDump output; its content is not checked here.
    ByteString b;
    RunRequestCases({
        {"ReadDayResult", [](TCrDevice& d) { d.ReadDayResult(1, 300); }, "23 01 01 2C", Zeros(1)},
        {"ReadDayResultTxt", [&](TCrDevice& d) { d.ReadDayResultTxt(255, 65535, t); }, "A3 FF FF FF", {}},
        {"ReadJournal", [](TCrDevice& d) { d.ReadJournal(5); }, "20 00 05", Zeros(1)},
        {"ReadJournalTxt", [&](TCrDevice& d) { d.ReadJournalTxt(65535, t); }, "A0 FF FF", {}},
        {"ReadDocument", [](TCrDevice& d) { d.ReadDocument(12345678); }, "21 12 34 56 78", Zeros(1)},
        {"ReadDocumentTxt", [&](TCrDevice& d) { d.ReadDocumentTxt(99999999, t); }, "A1 99 99 99 99", {}},
        {"ReadTextLine", [&](TCrDevice& d) { d.ReadTextLine(b); }, "05", {}},
        {"ReadDump first", [&](TCrDevice& d) { d.ReadDump(0, b); }, "03 00 00", Zeros(512), 1},
        {"ReadDump last", [&](TCrDevice& d) { d.ReadDump(65535, b); }, "03 FF FF", Zeros(512), 1},
    });
}

// ---- Refusals: nothing is sent ----

struct RefusalCase {
    std::string name;
    Call call;
    int32_t code;         // result code of the EDriverError
    std::string message;  // its text
};

// Prefix of each parameter message. Callers append the quoted field name and, for integer fields,
// the offending value compared with the bound it breaks, as in `300 > 255` or `-1 < 0`.
const std::string P = "Неверное значение параметра ";

// Each case must throw EDriverError with the given code and text. The device is given a large
// answer, so a refusal can't come from the device side.
void RunRefusalCases(const std::vector<RefusalCase>& cases) {
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        TAnswerQueueDevice d;
        d.Link->Answer(0, Zeros(600));  // a device ready to answer anything
        try {
            c.call(*d.Device);
            // Reached only when the call returned normally, i.e. the argument was accepted.
            ADD_FAILURE() << "not refused";
        } catch (const EDriverError& e) {
            EXPECT_EQ(e.Code, c.code);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // Checked whether the call threw or not: refusal must happen before any frame is written.
        EXPECT_TRUE(d.Link->Frames.empty());
    }
}

// Refusals of real values carry only the field name, with no numbers. Quantity 99999.9991 is
// refused although its thousandths would round to the largest field value, 99999999, which shows
// that the bound applies to the value as given. NaN and infinity are refused in the same way as
// out-of-range numbers.
TEST(CommandRefusal, RealArgumentsOutsideTheirLimits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The lambdas that use nan and inf capture them by value, as copies into the lambda.
    RunRefusalCases({
        {"quantity too large", [](TCrDevice& d) { d.Sale(1, 100000, 1); }, 106, P + "\"Quantity\"."},
        {"quantity just above", [](TCrDevice& d) { d.Buy(1, 99999.9991, 1); }, 106, P + "\"Quantity\"."},
        {"quantity negative", [](TCrDevice& d) { d.RetSale(1, -0.001, 1); }, 106, P + "\"Quantity\"."},
        {"quantity NaN", [=](TCrDevice& d) { d.RetBuy(1, nan, 1); }, 106, P + "\"Quantity\"."},
        {"amount too large", [](TCrDevice& d) { d.StornoSale(1, 1, 100000000); }, 106, P + "\"Amount\"."},
        {"amount negative", [](TCrDevice& d) { d.RegOperation(0x10, 1, 1, -0.01); }, 106, P + "\"Amount\"."},
        {"amount infinite", [=](TCrDevice& d) { d.StornoOperation(0x10, 1, 1, inf); }, 106, P + "\"Amount\"."},
    });
}

// Each message names the field and shows the value against the bound it breaks. CloseDocument caps
// the operator at 99, while CloseDay and CloseDocumentTxt cap it at 255. Code 0x110 shows up as
// 272.
TEST(CommandRefusal, IntegersThatDoNotFitTheirFieldAreNamed) {
    std::string t;
    RunRefusalCases({
        {"Sale department", [](TCrDevice& d) { d.Sale(300, 1, 1); }, 106, P + "\"Department\". 300 > 255"},
        {"Buy department negative", [](TCrDevice& d) { d.Buy(-1, 1, 1); }, 106, P + "\"Department\". -1 < 0"},
        {"StornoBuy department", [](TCrDevice& d) { d.StornoBuy(256, 1, 1); }, 106,
         P + "\"Department\". 256 > 255"},
        {"RegOperation code", [](TCrDevice& d) { d.RegOperation(0x110, 1, 1, 1); }, 106, P + "\"Code\". 272 > 255"},
        {"StornoOperation code", [](TCrDevice& d) { d.StornoOperation(-1, 1, 1, 1); }, 106, P + "\"Code\". -1 < 0"},
        {"WriteText code", [](TCrDevice& d) { d.WriteText(256, 0, "x"); }, 106, P + "\"Code\". 256 > 255"},
        {"WriteText department", [](TCrDevice& d) { d.WriteText(0, 1000, "x"); }, 106,
         P + "\"Department\". 1000 > 255"},
        {"CloseDay operator wide", [](TCrDevice& d) { d.CloseDay("150600100930", 300); }, 106,
         P + "\"Operator\". 300 > 255"},
        {"CloseDocument operator 100", [](TCrDevice& d) { d.CloseDocument("150600100930", 100); }, 106,
         P + "\"Operator\". 100 > 99"},
        // Cut to a byte, 261 would pass as operator 5: refused, never sent as another operator.
        {"CloseDocumentTxt operator 356", [&](TCrDevice& d) { d.CloseDocumentTxt("150600100930", 356, t); }, 106,
         P + "\"Operator\". 356 > 255"},
        {"CloseDay operator 261", [](TCrDevice& d) { d.CloseDay("150600100930", 261); }, 106,
         P + "\"Operator\". 261 > 255"},
        {"report code", [](TCrDevice& d) { d.ReadDayReport(256, 1, 2); }, 106, P + "\"Code\". 256 > 255"},
        {"report code text", [&](TCrDevice& d) { d.ReadDateReportTxt(-5, "01010010", "01010010", t); }, 106,
         P + "\"Code\". -5 < 0"},
        {"Day1", [](TCrDevice& d) { d.ReadFullDayReport(70000, 1); }, 106, P + "\"Day1\". 70000 > 65535"},
        {"Day2", [](TCrDevice& d) { d.ReadShortDayDepartmentReport(1, -1, 1); }, 106, P + "\"Day2\". -1 < 0"},
        {"report department", [](TCrDevice& d) { d.ReadFullDateDepartmentReport("01010010", "01010010", 256); },
         106, P + "\"Department\". 256 > 255"},
        {"day result code", [](TCrDevice& d) { d.ReadDayResult(300, 1); }, 106, P + "\"Code\". 300 > 255"},
        {"day result day", [&](TCrDevice& d) { d.ReadDayResultTxt(1, 65536, t); }, 106,
         P + "\"DayNumber\". 65536 > 65535"},
        {"journal day", [](TCrDevice& d) { d.ReadJournal(65536); }, 106, P + "\"DayNumber\". 65536 > 65535"},
        {"journal day negative", [&](TCrDevice& d) { d.ReadJournalTxt(-1, t); }, 106, P + "\"DayNumber\". -1 < 0"},
        {"document number", [](TCrDevice& d) { d.ReadDocument(100000000); }, 106,
         P + "\"MacNumber\". 100000000 > 99999999"},
        {"dump page", [](TCrDevice& d) {
             // The output buffer is local to the lambda because the call is expected to be
             // refused.
             ByteString b;
             d.ReadDump(65536, b);
         },
         106, P + "\"номера страницы\". 65536 > 65535"},
        {"dump page negative", [](TCrDevice& d) {
             ByteString b;
             d.ReadDump(-1, b);
         },
         106, P + "\"номера страницы\". -1 < 0"},
        {"archive test code", [](TCrDevice& d) { d.TestArchive(256); }, 106, P + "\"Code\". 256 > 255"},
        {"error code", [](TCrDevice& d) { d.WriteErrorCode(256); }, 106, P + "\"Code\". 256 > 255"},
        {"interface time-out", [](TCrDevice& d) { d.WriteInterfaceParams(9600, 256); }, 106,
         P + "\"Timeout\". 256 > 255"},
        {"baud rate", [](TCrDevice& d) { d.WriteInterfaceParams(14400, 5); }, 107,
         "Неверное значение скорости обмена"},
        {"serial 0", [](TCrDevice& d) { d.WriteSerial(0); }, 106, P + "\"серийного номера\". 0 < 1"},
        {"serial too large", [](TCrDevice& d) { d.WriteSerial(4294967295ULL); }, 106,
         P + "\"серийного номера\". 4294967295 > 4294967294"},
    });
}

// The expected messages differ by year. For 2010, whose low byte 218 already exceeds 99, the byte
// is reported. For 2050, whose low byte would pass, the full year is reported against 255. A day
// of "-1" is reported as 255. A bad date is reported before a bad operator, and report dates are
// named Date1 and Date2.
TEST(CommandRefusal, DateFields) {
    std::string t;
    RunRefusalCases({
        // A full calendar year as a one-byte field: 2010 is 218.
        {"full year", [](TCrDevice& d) { d.CloseDay("150620100930", 1); }, 106, P + "\"Date.Year\". 218 > 99"},
        // 2050 would become 2 as a byte: refused, never registered as 2002.
        {"full year that wraps", [](TCrDevice& d) { d.CloseDocument("150620500930", 1); }, 106,
         P + "\"Date.Year\". 2050 > 255"},
        {"negative day", [](TCrDevice& d) { d.CloseDay("-10600100930", 1); }, 106, P + "\"Date.Day\". 255 > 99"},
        {"date before operator", [](TCrDevice& d) { d.CloseDay("150620100930", 300); }, 106,
         P + "\"Date.Year\". 218 > 99"},
        {"report Date1", [](TCrDevice& d) { d.ReadShortDateReport("01012010", "01010010"); }, 106,
         P + "\"Date1.Year\". 218 > 99"},
        {"report Date2", [&](TCrDevice& d) { d.ReadFullDateDepartmentReportTxt("01010010", "01-10010", 1, t); },
         106, P + "\"Date2.Month\". 255 > 99"},
    });
}

// Each change is applied to a fresh copy of ExampleActivation. Both ActivateBin and ActivateTxt
// must refuse it with the same code 106 and the same message.
TEST(CommandRefusal, ActivationFields) {
    struct Case {
        std::string name;
        std::function<void(TCrActivation&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"full year", [](TCrActivation& a) { a.Date = "150620100930"; }, P + "\"Date.Year\". 218 > 99"},
        {"EcrSerial", [](TCrActivation& a) { a.EcrSerial = 1000000000000ULL; },
         P + "\"EcrSerial\". 1000000000000 > 999999999999"},
        {"EcrTaxID", [](TCrActivation& a) { a.EcrTaxID = 1000000000000ULL; },
         P + "\"EcrTaxID\". 1000000000000 > 999999999999"},
        {"EcrRegID", [](TCrActivation& a) { a.EcrRegID = 18446744073709551615ULL; },
         P + "\"EcrRegID\". 18446744073709551615 > 999999999999"},
        {"DayNumber", [](TCrActivation& a) { a.DayNumber = 10000; }, P + "\"DayNumber\". 10000 > 9999"},
        // 65537 would be day 1 as 16 bits.
        {"DayNumber wide", [](TCrActivation& a) { a.DayNumber = 65537; }, P + "\"DayNumber\". 65537 > 65535"},
        {"TextLength", [](TCrActivation& a) { a.TextLength = 100; }, P + "\"TextLength\". 100 > 99"},
        {"TextLength wide", [](TCrActivation& a) { a.TextLength = 261; }, P + "\"TextLength\". 261 > 255"},
        {"TextLength negative", [](TCrActivation& a) { a.TextLength = -1; }, P + "\"TextLength\". -1 < 0"},
    };
    for (const Case& c : cases) {
        TCrActivation a = ExampleActivation();
        c.change(a);
        // Preset so the check after the run shows that a refused ActivateTxt never writes its
        // output.
        std::string text = "old";
        RunRefusalCases({
            {c.name + " bin", [&](TCrDevice& d) { d.ActivateBin(a); }, 106, c.message},
            {c.name + " txt", [&](TCrDevice& d) { d.ActivateTxt(a, text); }, 106, c.message},
        });
        EXPECT_EQ(text, "old");
    }
}

// Failures that are not parameter checks: plain exceptions, still before anything is sent.
TEST(CommandRefusal, UnencodableValuesRaisePlainErrors) {
    // Cases whose failure is an exception other than EDriverError; an empty message accepts any
    // EConvertError.
    struct Case {
        std::string name;
        Call call;
        std::string message;  // empty: any conversion error
    };
    const std::vector<Case> cases = {
        {"discount too large", [](TCrDevice& d) { d.Discount(100000000); }, "Invalid parameter value"},
        {"charge not a number", [](TCrDevice& d) { d.Charge(std::nan("")); }, "Invalid parameter value"},
        {"discount negative", [](TCrDevice& d) { d.Discount(-1); }, ""},
        {"date too short", [](TCrDevice& d) { d.CloseDay("1506001009", 1); }, ""},
        {"date not digits", [](TCrDevice& d) { d.CloseDay("15x600100930", 1); }, ""},
        {"report date too short", [](TCrDevice& d) { d.ReadFullDateReport("0101", "01010010"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAnswerQueueDevice d;
        // Queues an answer with no data, enough for the device to be ready; the empty frame list
        // is what shows the refusal.
        d.Link->Answer(0);
        try {
            c.call(*d.Device);
            ADD_FAILURE() << "not refused";
        } catch (const EDriverError& e) {
            // An EDriverError here fails the case, because these values must fail in conversion,
            // not in a parameter check.
            ADD_FAILURE() << "unexpected driver error " << e.Code;
        } catch (const EConvertError& e) {
            // This handler is tried before the general Exception one. A conversion failure is
            // therefore judged by the empty-message rule, not by its text.
            EXPECT_TRUE(c.message.empty()) << e.what();
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // As with parameter refusals, nothing may have been sent whichever handler ran.
        EXPECT_TRUE(d.Link->Frames.empty());
    }
}

}  // namespace
}  // namespace cronal::test
