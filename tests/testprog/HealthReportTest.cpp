// The device check's rules: CheckFlags as a table, the reader's steps and guards over a scripted
// driver object, the printed lines, the replacement request and the full status chain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/StrUtils.h"
#include "testprog/AppSettings.h"
#include "testprog/CrDevice.h"
#include "testprog/HealthReport.h"
#include "testprog/ReplaceRequest.h"
#include "testprog/StatusReport.h"
#include "tests/testprog/FakeCronal.h"

using namespace cronal::tst;
using cronal::TRef;
using tsttest::TFakeCronal;

namespace {

// Status flag bits, combined with | to build a test status. StatusOf maps each bit to one
// TCrStatus1 field.
const int kArc = 0x04, kAct = 0x08, kRep = 0x10, kDoc = 0x20, kDay = 0x40, kFail = 0x80;

// Each bool field is true when its bit is set. Valid is set as well, so the status reads as one
// the device actually returned.
TCrStatus1 StatusOf(int flags, int docType = 0) {
    TCrStatus1 s;
    s.IsArcOpened = flags & kArc;
    s.IsActivated = flags & kAct;
    s.IsRepOpened = flags & kRep;
    s.IsDocOpened = flags & kDoc;
    s.IsDayOpened = flags & kDay;
    s.IsFailure = flags & kFail;
    s.DocType = static_cast<uint8_t>(docType);
    s.Valid = true;
    return s;
}

// A fixture around TFakeCronal whose settings describe a device with the archive open and
// activation done. Tests change fake's fields before calling Check to script the answers.
class CheckTest : public ::testing::Test {
protected:
    CheckTest() {
        fake.deviceVersion = "EK10.03.21";
        fake.deviceSerial = "12345";
        fake.docDate = "040300101830";
        fake.flags = kArc | kAct;
        fake.fragmentCode = 13;
        fake.fragmentText = "   ККМ 1";
        fake.dayNumber = 4;
        fake.macNumber = 10;
    }
    // A fragment 7 line, a fragment 8 line whose day number is 00 00, a fragment 11 line, then an
    // entry with code 8 and no text. Tests set it again before each check that reads the
    // activation.
    void ScriptActivation() {
        using cronal::HexToStr;
        fake.lines = {{0, HexToStr("07 30 30 30 30 30 30 31 32 33 34 35 36 00 00 01 23 45 00 77 01 23 45 67")},
                      {0, HexToStr("08 10 03 01 09 00 00 00 12 34 56 78 00 00")},
                      {0, HexToStr("0B 00 00 00 01 12 34 56")},
                      {8, ""}};
    }
    // Each call fills a fresh report, so no values carry over between checks in one test.
    TKorHealthReport Check(bool active) {
        TKorHealthReport report;
        ReadHealthReport(client, active, report);
        return report;
    }

    TFakeCronal fake;
    // client is declared after fake, so fake is built first and destroyed last. The factory calls
    // fake.AddRef() each time it hands the fake out.
    TCrDevice client{[this] {
        fake.AddRef();
        return TRef<cronal::ICronal_1_0>(&fake);
    }};
};

std::vector<std::string> Texts(const TReportDocument& doc) {
    std::vector<std::string> texts;
    for (const auto& p : doc.Paragraphs()) texts.push_back(p.Text());
    return texts;
}

std::vector<std::string> ReportTexts(const TKorHealthReport& report) {
    TReportDocument doc;
    BuildHealthReport(report, doc);
    return Texts(doc);
}

// One line of the check's report: its text and the font it is set in.
struct TExpectedLine {
    std::string text;
    TReportFont font;
};

const TReportFont kHeading = cronal::tst::fonts::Arial(16, true);
const TReportFont kStateHeading = cronal::tst::fonts::Arial(12, true);
const TReportFont kText = cronal::tst::fonts::Courier(12);

// Every paragraph has the text and font expected, one run, and the check page's paragraph
// settings: a start indent of 10 points and one tab stop at 150 points.
void ExpectCheckDocument(const TReportDocument& doc, const std::vector<TExpectedLine>& expected) {
    // ASSERT stops before indexing past the shorter list, and prints every text so a wrong line
    // count can be seen at once.
    ASSERT_EQ(doc.Paragraphs().size(), expected.size()) << ::testing::PrintToString(Texts(doc));
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "line " << i << " \"" << expected[i].text << "\"");
        const TReportParagraph& p = doc.Paragraphs()[i];
        EXPECT_EQ(p.Text(), expected[i].text);
        // ASSERT here ensures Runs[0] exists before its font is read.
        ASSERT_EQ(p.Runs.size(), 1u);
        EXPECT_EQ(p.Runs[0].Font, expected[i].font);
        EXPECT_EQ(p.FirstIndent, 0);
        EXPECT_EQ(p.Indent, 10);
        EXPECT_EQ(p.TabStops, (std::vector<int>{150}));
    }
}

}  // namespace

// The lines come in a fixed order: failure, then not-activated with report, document or day open,
// then archive-closed with document or day open, then report and document open together, then the
// wrong document type. An open report alone gives no archive-closed line. Type 3 with a document
// open, and type 0, give no type line.
TEST(CheckFlags, EachRuleInItsOrder) {
    const struct {
        int flags, docType;
        std::vector<std::string> lines;
    } cases[] = {
        {kArc | kAct | kDay, 0, {}},
        {kArc | kAct | kDoc, 3, {}},
        {kArc | kAct | kFail, 0, {"Авария ЭКЛЗ"}},
        {kArc | kAct | kDoc | kRep, 0, {"Ошибка: Открыт отчет и одновременно открыт документ"}},
        {kArc | kAct | kDoc | kRep,
         4,
         {"Ошибка: Открыт отчет и одновременно открыт документ", "Открыт неверный тип документа"}},
        {kArc | kAct | kDoc, 255, {"Открыт неверный тип документа"}},
        {kRep, 0, {"Ошибка: ЭКЛЗ не активизирована, но открыт отчет"}},
        {kDoc,
         0,
         {"Ошибка: ЭКЛЗ не активизирована, но открыт документ", "Ошибка: Архив закрыт, но открыт документ"}},
        {kDay,
         0,
         {"Ошибка: ЭКЛЗ не активизирована, но открыт смена", "Ошибка: Архив закрыт, но открыт смена"}},
        {kAct | kDay, 0, {"Ошибка: Архив закрыт, но открыт смена"}},
        {kFail | kRep | kDoc | kDay,
         5,
         {"Авария ЭКЛЗ", "Ошибка: ЭКЛЗ не активизирована, но открыт отчет",
          "Ошибка: ЭКЛЗ не активизирована, но открыт документ", "Ошибка: ЭКЛЗ не активизирована, но открыт смена",
          "Ошибка: Архив закрыт, но открыт документ", "Ошибка: Архив закрыт, но открыт смена",
          "Ошибка: Открыт отчет и одновременно открыт документ", "Открыт неверный тип документа"}},
        {kDay | kArc, 7, {"Ошибка: ЭКЛЗ не активизирована, но открыт смена"}},  // no document: type ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " type " << c.docType);
        std::vector<std::string> lines;
        THealthReportReader::CheckFlags(StatusOf(c.flags, c.docType), lines);
        EXPECT_EQ(lines, c.lines);
    }
}

// A zero sale made during the active check uses the device's own document date, and one Sale and
// one CloseDocument are recorded.
TEST_F(CheckTest, ActiveTestMakesAZeroSaleDatedByTheDevice) {
    ScriptActivation();
    TKorHealthReport r = Check(true);
    EXPECT_EQ(r.ErrorCount, 0) << r.Messages;
    EXPECT_EQ(r.Summary, "Ошибок не обнаружено.");
    EXPECT_EQ(fake.Count("Sale"), 1);
    EXPECT_EQ(fake.Count("CloseDocument"), 1);
    EXPECT_EQ(fake.lastDate, "040300101830");
    EXPECT_EQ(fake.lastInts, (std::vector<int32_t>{1}));
    EXPECT_EQ(r.Activation.MacValue, 123456);

    // Clearing the call log makes the counts below cover only the second, passive check.
    fake.calls.clear();
    ScriptActivation();
    Check(false);
    EXPECT_EQ(fake.Count("Sale"), 0);
    EXPECT_EQ(fake.Count("CancelDocument"), 1) << "the check starts by cancelling";
}

// ReadActivation's failure is written as the step's name, its code and a description, and counted
// as one error. The check then still runs CheckFlags, which adds the conflict line, so the total
// is 2.
TEST_F(CheckTest, ActivationErrorIsReportedAndTheCheckGoesOn) {
    fake.flags = kArc | kAct | kDoc | kRep;
    fake.codes["ReadActivation"] = {2};
    TKorHealthReport r = Check(false);
    EXPECT_EQ(r.ErrorCount, 2);
    EXPECT_EQ(r.Messages,
              "Чтение записи активизации из дампа: 2, описание\r\n"
              "Ошибка: Открыт отчет и одновременно открыт документ\r\n");
    EXPECT_EQ(r.Summary, "Обнаружены ошибки!");
    EXPECT_TRUE(r.Status1.Valid);
}

// A failed ReadStatus1 gives the driver's description alone, with no step name. The version read
// before it stays valid, and no later step runs.
TEST_F(CheckTest, AFailedStepSkipsTheRest) {
    fake.codes["ReadStatus1"] = {-1};
    fake.resultDescriptionOf = "Нет связи с устройством";
    TKorHealthReport r = Check(true);
    EXPECT_EQ(r.ErrorCount, 1);
    EXPECT_EQ(r.Messages, "Нет связи с устройством\r\n");
    EXPECT_TRUE(r.Version.Valid);
    EXPECT_FALSE(r.Status1.Valid);
    EXPECT_FALSE(r.Status2.Valid);
    EXPECT_EQ(fake.Count("ReadStatus2"), 0);
    EXPECT_EQ(fake.Count("Sale"), 0);

    // The device's failure flag stops the active test in CancelOpenDocument.
    fake.calls.clear();
    // The failure flag gives one message line and no sale, even with the activation scripted.
    fake.flags = kArc | kAct | kFail;
    ScriptActivation();
    r = Check(true);
    EXPECT_EQ(r.Messages, "Авария ЭКЛЗ\r\n");
    EXPECT_EQ(fake.Count("Sale"), 0);
}

// The two lines, then the loader's reason: one entry.
TEST(HealthReport, NotRegisteredDriverIsOneEntryWithTheLoadersReason) {
    // The factory throws instead of returning a driver, so the report holds the two fixed lines
    // and the exception's own text as a single error.
    TCrDevice client([]() -> TRef<cronal::ICronal_1_0> { throw cronal::ECronalNotRegistered("absent"); });
    TKorHealthReport r;
    ReadHealthReport(client, false, r);
    EXPECT_EQ(r.ErrorCount, 1);
    std::vector<std::string> lines = ReportTexts(r);
    EXPECT_EQ(lines, (std::vector<std::string>{"", "Обнаружены ошибки!", "Драйвер ЭКЛЗ не зарегистрирован.",
                                               "Необходимо установить драйвер ЭКЛЗ", "absent", ""}));
}

// The serial "12345" is padded to ten digits. The start date comes from the scripted fragment 8.
// The leading spaces of fragmentText are gone from the device type line. dayNumber and macNumber
// fill the last-day and last-signature lines.
TEST_F(CheckTest, ReportDocumentOfAnActivatedDevice) {
    ScriptActivation();
    TReportDocument doc;
    BuildHealthReport(Check(false), doc);
    AddConnectionReport(client, "Тест ЭКЛЗ  1.2.3.4", doc);
    ExpectCheckDocument(doc, {
                                 {"", kHeading},
                                 {"Ошибок не обнаружено.", kHeading},
                                 {"", kText},
                                 {"Номер ЭКЛЗ  : 0000012345", kText},
                                 {"Версия ЭКЛЗ : EK10.03.21", kText},
                                 {"", kStateHeading},
                                 {"ЭКЛЗ активизирована.", kStateHeading},
                                 {"", kStateHeading},
                                 {"Архив ЭКЛЗ открыт.", kText},
                                 {"Номер последней смены ЭКЛЗ :  4", kText},
                                 {"Дата начала эксплуатации   :  01.03.2010 09:00", kText},
                                 {"Дата и время ЭКЛЗ          :  04.03.2010 18:30", kText},
                                 {"Тип ККМ                    :  ККМ 1", kText},
                                 {"Номер последней подписи    :  10", kText},
                                 {"", kText},
                                 {"Версия тестового ПО        :  Тест ЭКЛЗ  1.2.3.4", kText},
                                 {"Параметры связи            :", kText},
                                 {"", kText},  // the stub's connection text is empty
                                 {"", kText},
                             });
}

// Only the two CheckFlags lines appear under the summary. The detail stops at the not-activated
// heading, so no archive lines follow.
TEST_F(CheckTest, ReportDocumentWithProblemsFound) {
    fake.flags = kDoc;  // not activated, archive closed, a document open
    TReportDocument doc;
    BuildHealthReport(Check(false), doc);
    ExpectCheckDocument(doc, {
                                 {"", kHeading},
                                 {"Обнаружены ошибки!", kHeading},
                                 {"Ошибка: ЭКЛЗ не активизирована, но открыт документ", kText},
                                 {"Ошибка: Архив закрыт, но открыт документ", kText},
                                 {"", kText},
                                 {"Номер ЭКЛЗ  : 0000012345", kText},
                                 {"Версия ЭКЛЗ : EK10.03.21", kText},
                                 {"", kStateHeading},
                                 {"ЭКЛЗ не активизирована.", kStateHeading},
                                 {"", kStateHeading},
                             });
}

// Compares against the text captured before the failed call, which shows the throw happens before
// anything is added to doc.
TEST_F(CheckTest, ConnectionLinesAreLeftOutWhenTheConnectionCannotBeRead) {
    TReportDocument doc;
    BuildHealthReport(Check(false), doc);
    std::vector<std::string> before = Texts(doc);
    fake.codes["GetConnectionParams"] = {-1};
    fake.resultDescriptionOf = "Нет связи с устройством";
    EXPECT_ANY_THROW(AddConnectionReport(client, "Тест ЭКЛЗ", doc));
    EXPECT_EQ(Texts(doc), before) << "the lines written so far stay, nothing is added";
}

// With no flags set, the activation read and the sale are both skipped even in the active check.
// The report has eight lines, ending with the state line and a blank.
TEST_F(CheckTest, ReportLinesOfADeviceThatIsNotActivated) {
    fake.flags = 0;
    TKorHealthReport r = Check(true);
    EXPECT_EQ(fake.Count("ReadActivation"), 0);
    EXPECT_EQ(fake.Count("Sale"), 0);
    std::vector<std::string> lines = ReportTexts(r);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[6], "ЭКЛЗ не активизирована.");
    EXPECT_EQ(lines[7], "");
}

TEST(ReplaceRequest, BeforeAnyCheckAndItsSignature) {
    // The settings path does not exist, so every value checked comes from the defaults and the
    // fields set here.
    TAppSettings settings("/nonexistent/CronalTst.xml");
    settings.CompanyName = "ЦТО";
    settings.DirectorName = "Директор";
    cronal::TDateTime today;
    today.Year = 2011;
    today.Month = 2;
    today.Day = 3;
    // An empty report gives the zero defaults: a ten-zero ECR serial and the date "00.00.2000".
    // The failure date and the test date are both taken from today.
    TReplaceRequest r = TReplaceRequest::FromReport(TKorHealthReport(), settings, today);
    EXPECT_EQ(r.EklzSerial, "");
    EXPECT_EQ(r.EcrSerial, "0000000000");
    EXPECT_EQ(r.ActivationDate, "00.00.2000");
    EXPECT_EQ(r.TestResult, "");
    EXPECT_EQ(r.FailureDate, "03.02.2011");
    EXPECT_EQ(r.TestDate, "03.02.2011");
    EXPECT_EQ(r.CompanyName, "ЦТО");
    EXPECT_TRUE(r.IsDumpSaved);
    EXPECT_EQ(r.TestVersion.rfind("Тест ЭКЛЗ ", 0), 0u);

    // The signed values, in their order; DumpNotSavedText is not one of them.
    r.EcrName = "ККМ";
    // The signed text joins the ECR serial, name, activation date, failure date, company, the
    // dump-saved words, test date, test version and director, with no separators.
    EXPECT_EQ(r.SignedText(), "0000000000ККМ00.00.200003.02.2011ЦТОперенесены03.02.2011" + r.TestVersion + "Директор");
    std::string signature = r.Signature();
    // Changing DumpNotSavedText leaves the signature as it was, while changing DumpSavedText,
    // which is part of the signed text, alters it.
    EXPECT_EQ(signature.size(), 256u);
    r.DumpNotSavedText = "не входит";
    EXPECT_EQ(r.Signature(), signature);
    r.DumpSavedText = TReplaceRequest::DumpSavedWords(false);
    EXPECT_NE(r.Signature(), signature);
}

// Lines read before the failing step are kept, and Code and Step name the step that stopped the
// chain.
TEST_F(CheckTest, FullStatusStopsAtTheFirstFailedStep) {
    fake.codes["ReadSerialTxt"] = {-1};
    TFullStatus s = ReadFullStatus(client);
    EXPECT_EQ(s.Lines, (std::vector<std::string>{"Версия ЭКЛЗ: EK10.03.21"}));
    EXPECT_EQ(s.Code, -1);
    EXPECT_EQ(s.Step, "ReadSerialTxt");
    // The failure stays the driver's result, for the result panel to show.
    EXPECT_EQ(fake.calls.back(), "ReadSerialTxt");
    // The client's result code stays at the failing step's -1, since nothing is called after it.
    EXPECT_EQ(client.ResultCode(), -1);
}

// After a complete chain, ClearResult is the last call and Code is 0, even though the scripted
// lines end with an entry whose code is 8.
TEST_F(CheckTest, CompleteFullStatusClearsTheEndOfLinesCode) {
    ScriptActivation();
    TFullStatus s = ReadFullStatus(client);
    EXPECT_EQ(s.Code, 0);
    EXPECT_EQ(fake.calls.back(), "ClearResult");
}
