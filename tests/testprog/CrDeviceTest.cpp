// The device client against a scripted driver object: binding, CheckResult, the typed records,
// the read-on loops, the activation record read from the device, CancelOpenDocument and the
// helpers built on them. The decoders themselves are tested in FragmentDecodersTest.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "common/Errors.h"
#include "common/LogFile.h"
#include "common/StrUtils.h"
#include "testprog/CrDevice.h"
#include "testprog/DriverError.h"
#include "tests/testprog/FakeCronal.h"
#include "tests/testprog/FragmentSamples.h"

using cronal::ByteString;
using cronal::HexToStr;
using namespace cronal::tst;
using cronal::TRef;
using tsttest::DriverCodeOf;
using tsttest::ErrorOf;
using tsttest::kFragment11;
using tsttest::kFragment7;
using tsttest::kFragment8;
using tsttest::TFakeCronal;

namespace {

// These are the first two lines of the message raised when the driver cannot be bound. The binding
// test appends CR LF and the loader's reason to them.
const char kNotRegistered[] = "Драйвер ЭКЛЗ не зарегистрирован.\r\nНеобходимо установить драйвер ЭКЛЗ";

// The client over a fake driver object the test owns.
class ClientTest : public ::testing::Test {
protected:
    // This is the factory the client calls to bind. It counts the bindings and adds a reference to
    // the member fake before wrapping it, so the fake's count is back where it started once the
    // client lets go.
    TRef<cronal::ICronal_1_0> Create() {
        ++created;
        fake.AddRef();
        return TRef<cronal::ICronal_1_0>(&fake);
    }

    TFakeCronal fake;  // declared first: outlives the client
    int created = 0;
    // The client binds lazily: the factory runs on the first call that needs the driver, not when
    // the client is built.
    TCrDevice client{[this] { return Create(); }};
};

}  // namespace

// ---- Binding ----

TEST(ClientBinding, MissingDriverRaisesTheTwoLineMessageAndBindsOnALaterCall) {
    TFakeCronal fake;
    bool registered = false;
    int attempts = 0;
    const std::string reason = "Библиотека драйвера не загружена. Места поиска: libCronalDrv.so: нет файла";
    // Until registered is set, the factory throws the not-registered error with the reason. A
    // failed binding is not remembered, so each later call tries again.
    TCrDevice client([&] {
        ++attempts;
        if (!registered) throw cronal::ECronalNotRegistered(reason);
        fake.AddRef();
        return TRef<cronal::ICronal_1_0>(&fake);
    });
    // The two lines, then the loader's reason with the places it looked in.
    const std::string message = std::string(kNotRegistered) + "\r\n" + reason;
    EXPECT_FALSE(client.DriverCreated());
    EXPECT_EQ(ErrorOf([&] { TCrStatus1 s; client.ReadStatus1(s); }), message);
    EXPECT_FALSE(client.DriverCreated());
    EXPECT_EQ(ErrorOf([&] { client.ResultCode(); }), message);

    registered = true;
    TCrStatus1 status;
    EXPECT_EQ(client.ReadStatus1(status), 0);
    EXPECT_TRUE(client.DriverCreated());
    client.ResultCode();
    // Two failed calls and one successful binding make three attempts. The ResultCode after
    // binding uses the kept driver without calling the factory again.
    EXPECT_EQ(attempts, 3) << "bound once, then kept";
}

// What the driver could not take from its settings file is told once, right after the driver is
// bound, to the handler the program set; nothing when there is nothing to tell. Asking for it never
// binds the driver.
TEST(ClientBinding, TheSettingsWarningIsToldOnceWhenTheDriverIsBound) {
    // One case carries a warning from the driver's settings and one carries none. Each case builds
    // its own fake and client, so the warning can only come at that client's first binding.
    for (const std::string error : {"Файл настроек \"/s.xml\": элемент BaudRate, значение \"fast\": не целое число", ""}) {
        SCOPED_TRACE(error);
        TFakeCronal fake;
        fake.loadParamsError = error;
        TCrDevice client([&] {
            fake.AddRef();
            return TRef<cronal::ICronal_1_0>(&fake);
        });
        std::vector<std::string> told;
        client.SetSettingsWarningHandler([&](const std::string& warning) { told.push_back(warning); });
        // Before binding, LoadParamsError answers with an empty string and does not bind. The two
        // ResultCode calls after binding still reach the handler only once.
        EXPECT_EQ(client.LoadParamsError(), "");
        EXPECT_FALSE(client.DriverCreated());
        client.ResultCode();
        client.ResultCode();
        EXPECT_EQ(told, error.empty() ? std::vector<std::string>{} : std::vector<std::string>{error});
        EXPECT_EQ(client.LoadParamsError(), error);
    }
}

TEST(ClientBinding, OtherCreationErrorsPassUnchangedAndCancelNeedsNoDriver) {
    TCrDevice client([]() -> TRef<cronal::ICronal_1_0> { throw cronal::EAutomationError("Cannot create"); });
    // CancelIO returns 0 without a driver and without trying to bind. The factory's own exception
    // type then reaches the caller of ResultCode unchanged, not turned into the not-registered
    // message.
    EXPECT_EQ(client.CancelIO(), 0);
    EXPECT_FALSE(client.DriverCreated());
    try {
        client.ResultCode();
        FAIL();
    } catch (const cronal::EAutomationError& e) {
        EXPECT_STREQ(e.what(), "Cannot create");
    }
}

TEST(ClientBinding, DebugLogEventsReachTheProgramLog) {
    cronal::test::TempDir logDir;
    setenv("CRONAL_LOG_DIR", logDir.Path().c_str(), 1);
    cronal::Logger().SetEnabled(true);
    TFakeCronal fake;
    // withEvents makes the fake offer a connection point, which the client subscribes to when it
    // binds. The inner scope ends the client before the checks.
    fake.withEvents = true;
    {
        TCrDevice client([&] {
            fake.AddRef();
            return TRef<cronal::ICronal_1_0>(&fake);
        });
        client.ResultCode();
        ASSERT_NE(fake.connectionPoint.sink, nullptr);
        // Only a line whose prefix is [DEBUG] followed by a blank is written to the log. The same
        // prefix without the blank, and a [TRACE] line, are left out.
        fake.connectionPoint.sink->LogEvent("[DEBUG] ", "from the driver");
        fake.connectionPoint.sink->LogEvent("[DEBUG]", "no trailing blank");
        fake.connectionPoint.sink->LogEvent("[TRACE] ", "a trace line");
    }
    EXPECT_EQ(fake.connectionPoint.sink, nullptr) << "unsubscribed when the client goes";
    // After the client goes, the connection point and the driver object each hold one reference
    // again.
    EXPECT_EQ(fake.connectionPoint.refs, 1);
    EXPECT_EQ(fake.refs, 1);
    std::string log = cronal::test::ReadFile(cronal::Logger().DailyFileName());
    cronal::Logger().SetEnabled(false);
    EXPECT_NE(log.find("[DEBUG] from the driver"), std::string::npos) << log;
    EXPECT_EQ(log.find("no trailing blank"), std::string::npos) << log;
    EXPECT_EQ(log.find("a trace line"), std::string::npos) << log;
}

// ---- CheckResult ----

TEST_F(ClientTest, CheckResultRaisesByCode) {
    fake.resultDescriptionOf = "Некорректное состояние ЭКЛЗ";
    fake.codes["CancelDocument"] = {2};
    // CancelDocument leaves the driver's current result at 2 with the description above.
    // CheckResult builds every message from that current result.
    client.CancelDocument();  // ResultCode 2 with its description

    EXPECT_NO_THROW(client.CheckResult(0));
    // -1 raises EConnectionError and -2 raises EAbort, both with the bare description. Any other
    // nonzero code raises EDriverError with the text "code, description".
    EXPECT_EQ(ErrorOf<EConnectionError>([&] { client.CheckResult(-1); }), "Некорректное состояние ЭКЛЗ");
    EXPECT_EQ(ErrorOf<cronal::EAbort>([&] { client.CheckResult(-2); }), "Некорректное состояние ЭКЛЗ");
    EXPECT_EQ(ErrorOf<EDriverError>([&] { client.CheckResult(2); }), "2, Некорректное состояние ЭКЛЗ");
    // The code given is carried; the text is made of the driver's current result.
    EXPECT_EQ(DriverCodeOf([&] { client.CheckResult(-100); }), -100);
    EXPECT_EQ(ErrorOf<EDriverError>([&] { client.CheckResult(-100); }), "2, Некорректное состояние ЭКЛЗ");
}

// A command that changes the device and ends without its answer although the device took its
// frame may have run: its message says so, in the exception CheckResult raises and in
// DescribeResult. A command that only reads, one the device never took, and one the device
// answered (refused) keep the driver's description.
TEST_F(ClientTest, ALostAnswerToACommandTheDeviceTookIsSaid) {
    // The lost-answer sentence is added only when the frame was acknowledged and belongs to a
    // device-changing command, and the code is -1, -2, 102, 104 or 105. A refusal (2), another
    // failure (-100), a read-only frame, an unacknowledged frame or no frame at all keep the plain
    // description.
    const std::string lost = std::string(". ") + TCrDevice::AnswerLostText;
    struct Case {
        const char* what;
        int32_t code;
        bool acknowledged;
        const char* frame;  // the last frame sent, in hex
        std::string description;
    };
    const std::vector<Case> cases = {
        {"sale, no link", -1, true, "02 0B 10 01 00 00 10 00 00 00 00 10 00 0A", "описание" + lost},
        {"document closing, cancelled", -2, true, "02 07 19 10 06 15 09 30 01 0D", "описание" + lost},
        {"day closing, no STX", 102, true, "02 07 09 10 06 15 09 30 01 1D", "описание" + lost},
        {"storno, damaged answer", 104, true, "02 0C 18 10 01 00 00 10 00 00 00 00 10 00 16", "описание" + lost},
        {"activation, short answer", 105, true, "02 01 01 00", "описание" + lost},
        {"free text, no link", -1, true, "02 02 04 00 06", "описание" + lost},
        {"sale never taken", -1, false, "02 0B 10 01 00 00 10 00 00 00 00 10 00 0A", "описание"},
        {"status request, no link", -1, true, "02 02 07 01 04", "описание"},
        {"dump page, no link", -1, true, "02 03 03 00 01 01", "описание"},
        {"sale refused by the device", 2, true, "02 0B 10 01 00 00 10 00 00 00 00 10 00 0A", "описание"},
        {"sale, another failure", -100, true, "02 0B 10 01 00 00 10 00 00 00 00 10 00 0A", "описание"},
        {"nothing sent yet", -1, true, "", "описание"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sale sets the driver's result to the case's code. The acknowledgement flag and the last
        // frame are set after the call, so they are what the client reads when it describes that
        // result.
        fake.codes["Sale"] = {c.code};
        client.Sale(TCrOperation{1, 1, 10});
        fake.commandAcknowledged = c.acknowledged;
        fake.sentFrame = HexToStr(c.frame);
        EXPECT_EQ(client.DescribeResult(c.code), c.description);
        const std::string raised = ErrorOf([&] { client.CheckResult(c.code); });
        // -1 and -2 raise the description alone; other codes get the driver's current result code
        // and a comma in front.
        if (c.code == -1 || c.code == -2) {
            EXPECT_EQ(raised, c.description);
        } else {
            EXPECT_EQ(raised, std::to_string(fake.resultCode) + ", " + c.description);
        }
    }
}

// ---- Typed records ----

TEST_F(ClientTest, ReadStatus1FillsTheRecordOnlyOnSuccess) {
    fake.docTotal = 12.34;
    // The date text reads as day, month, four-digit year, hour and minute: 15 03 0010 12 30 gives
    // 15.03.10 12:30.
    fake.docDate = "150300101230";
    fake.macNumber = 77;
    fake.deviceSerial = "12345";
    fake.flags = 0x4A;
    TCrStatus1 s;
    ASSERT_EQ(client.ReadStatus1(s), 0);
    EXPECT_TRUE(s.Valid);
    EXPECT_DOUBLE_EQ(s.DocTotal, 12.34);
    EXPECT_EQ(s.DocDate.Day, 15);
    EXPECT_EQ(s.DocDate.Month, 3);
    EXPECT_EQ(s.DocDate.Year, 10);
    EXPECT_EQ(s.DocDate.Hour, 12);
    EXPECT_EQ(s.DocDate.Minute, 30);
    EXPECT_EQ(s.MacNumber, 77);
    EXPECT_EQ(s.DeviceSerial, 12345);
    EXPECT_EQ(s.Flags, 0x4A);
    EXPECT_EQ(s.DocType, 2);
    EXPECT_TRUE(s.IsActivated);
    EXPECT_TRUE(s.IsDayOpened);
    EXPECT_FALSE(s.IsArcOpened || s.IsRepOpened || s.IsDocOpened || s.IsFailure);

    // A failed status leaves Valid false and everything else as it was.
    fake.codes["ReadStatus1"] = {-1};
    fake.macNumber = 99;
    fake.deviceSerial = "1";
    EXPECT_EQ(client.ReadStatus1(s), -1);
    EXPECT_FALSE(s.Valid);
    EXPECT_EQ(s.MacNumber, 77);
    EXPECT_EQ(s.DeviceSerial, 12345);
    EXPECT_EQ(s.Flags, 0x4A);

    // GetStatus1 is the raising form: code -1 becomes EConnectionError with the driver's
    // description.
    EXPECT_EQ(ErrorOf<EConnectionError>([&] {
                  fake.codes["ReadStatus1"] = {-1};
                  client.GetStatus1();
              }),
              "описание");
}

TEST_F(ClientTest, ReadStatus2AndTheRangeNumbers) {
    fake.dayNumber = 1;
    fake.saleTotal = 100.5;
    TCrStatus2 s;
    ASSERT_EQ(client.ReadStatus2(s), 0);
    EXPECT_TRUE(s.Valid);
    EXPECT_EQ(s.DayNumber, 1);
    EXPECT_DOUBLE_EQ(s.SaleTotal, 100.5);
    EXPECT_EQ(client.LastDayNumber(), 0);

    fake.macNumber = 42;
    EXPECT_EQ(client.LastMacNumber(), 42);

    fake.codes["ReadStatus2"] = {0x82};
    EXPECT_EQ(DriverCodeOf([&] { client.LastDayNumber(); }), 0x82);
}

TEST_F(ClientTest, SerialNumbersAreConvertedOnlyAfterSuccess) {
    // Leading zeros are dropped in the conversion. On failure the output keeps its previous value,
    // and text that is not a number raises EConvertError. GetSerial returns the text just as the
    // driver gave it.
    fake.deviceSerial = "0000012345";
    int64_t n = -1;
    ASSERT_EQ(client.ReadSerial(n), 0);
    EXPECT_EQ(n, 12345);

    fake.codes["ReadSerial"] = {-1};
    fake.deviceSerial = "";
    n = 7;
    EXPECT_EQ(client.ReadSerial(n), -1);
    EXPECT_EQ(n, 7);

    fake.deviceSerial = "12a";
    EXPECT_THROW(client.ReadSerial(n), cronal::EConvertError);

    fake.deviceSerial = "0000012345";
    EXPECT_EQ(client.GetSerial(), "0000012345");
}

TEST_F(ClientTest, DatesAndCodesReachTheDriverInItsForms) {
    TCrCloseParams close;
    // The close date {10, 3, 15, 12, 30} reaches the driver in the same text form the status read
    // parses: 150300101230.
    close.DateTime = {10, 3, 15, 12, 30};
    close.Operator = 1;
    fake.macNumber = 5;
    fake.macValue = 123456;
    TCrMac mac;
    ASSERT_EQ(client.CloseDocument(close, mac), 0);
    EXPECT_EQ(fake.lastDate, "150300101230");
    EXPECT_EQ(mac.MacNumber, 5);
    EXPECT_EQ(mac.MacValue, 123456);

    TCrOperation op{3, 1.0, 2.5};
    // The operation code 0x110 reaches the driver as 0x10, followed by the operation's first
    // field, 3.
    client.RegOperation(0x110, op);
    EXPECT_EQ(fake.lastInts, (std::vector<int32_t>{0x10, 3}));

    fake.answer = ByteString("\x00\x01", 2);
    ByteString answer;
    client.SendCommand(ByteString("\x07\x01\xFF", 3), answer);
    EXPECT_EQ(fake.lastTxDataHex, "07 01 FF");
    EXPECT_EQ(answer, fake.answer);
}

// ---- Read-on lines ----

TEST_F(ClientTest, ReadLinesEndNormallyOnNoRequestedData) {
    const struct {
        const char* name;
        int32_t lastCode;
        int32_t expected;
    } cases[] = {
        {"error 8", 8, 0},
        {"error 8 with the tape warning", 0x88, 0},
        {"another device error", 2, 2},
        {"no link", -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A success with the tape warning still counts as a line.
        fake.lines = {{0, ByteString("\x01\x02", 2)}, {0x80, "\xAB"}, {c.lastCode, "ignored"}};
        std::string text = "old";
        EXPECT_EQ(client.ReadLinesHex(text), c.expected);
        EXPECT_EQ(text, "0102\r\nAB\r\n");
    }
    fake.lines = {{0, "\x8A\x8A\x8C 1"}, {8, ""}};
    std::string text;
    EXPECT_EQ(client.ReadLinesTxt(text), 0);
    EXPECT_EQ(text, "ККМ 1\r\n");
    // There are four cases of three read calls each, plus two calls for the text run: one line and
    // then the ending code.
    EXPECT_EQ(fake.Count("ReadTextLine"), 4 * 3 + 2);
}

// ---- Activation record ----

TEST_F(ClientTest, ActivationResultIsReadFromTheFragments) {
    fake.fragmentCode = 13;
    fake.fragmentText = "   ККМ 1";
    // Fragments 7, 8 and 11 are read in turn as lines until code 8. The name equals fragmentText,
    // and the day number and MAC value come from the fragments.
    fake.lines = {{0, HexToStr(kFragment7)}, {0, HexToStr(kFragment8)}, {0, HexToStr(kFragment11)}, {8, ""}};
    TCrActivationResult r;
    client.GetActivationResult(r);
    EXPECT_EQ(r.Activation.EcrName, "   ККМ 1");
    EXPECT_EQ(r.Activation.DayNumber, 5);
    EXPECT_EQ(r.MacValue, 123456);

    fake.lines = {{0, HexToStr(kFragment7)}, {0, HexToStr(kFragment8)}, {0, HexToStr(kFragment11)}, {8, ""}};
    // The lines are set again before FirstDayNumber reads the activation record a second time; it
    // gives 6 for these fragments.
    EXPECT_EQ(client.FirstDayNumber(), 6);

    fake.codes["ReadActivation"] = {2};
    // A failing activation read raises with its code, and so does a line read that ends with a
    // code other than 8 (here 3).
    EXPECT_EQ(DriverCodeOf([&] { client.GetActivationResult(r); }), 2);
    fake.lines = {{0, HexToStr(kFragment7)}, {3, ""}};
    EXPECT_EQ(DriverCodeOf([&] { client.GetActivationResult(r); }), 3);
}

// ---- Cancelling an open document ----

TEST_F(ClientTest, CancelOpenDocumentCallsAsTheStatusRequires) {
    // Each status read takes the next value of flagSequence. The cases expect one cancel after
    // each status read that finds a document or report open. A document or report still open after
    // its cancel raises a message naming it. The failure flag raises before any cancel.
    const int kDoc = 0x20, kRep = 0x10, kFail = 0x80;
    const struct {
        const char* name;
        std::deque<int32_t> flags;  // one per status read
        int statusCalls, cancelCalls;
        const char* error;
    } cases[] = {
        {"nothing open", {0x0C}, 1, 0, ""},
        {"document open, then cancelled", {kDoc, 0}, 2, 1, ""},
        {"document stays open", {kDoc, kDoc}, 2, 1, "Ошибка отмены документа"},
        {"report open, then cancelled", {kRep, 0}, 2, 1, ""},
        {"report stays open", {kRep, kRep}, 2, 1, "Ошибка отмены отчета"},
        {"both, one cancel clears both", {kDoc | kRep, 0}, 2, 1, ""},
        {"both, one at a time", {kDoc | kRep, kRep, 0}, 3, 2, ""},
        {"failure", {kFail | kDoc}, 1, 0, "Авария ЭКЛЗ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.calls.clear();
        fake.flagSequence = c.flags;
        EXPECT_EQ(ErrorOf([&] { client.CancelOpenDocument(); }), c.error);
        EXPECT_EQ(fake.Count("ReadStatus1"), c.statusCalls);
        EXPECT_EQ(fake.Count("CancelDocument"), c.cancelCalls);
    }
    fake.calls.clear();
    fake.flagSequence = {kDoc};
    fake.codes["CancelDocument"] = {2};
    // A cancel the device refuses is raised with the device's code, 2.
    EXPECT_EQ(DriverCodeOf([&] { client.CancelOpenDocument(); }), 2);
}

// ---- Dump pages, port lists, serial pass-through ----

TEST_F(ClientTest, DumpPagesAreCutOnlyAfterSuccess) {
    fake.dumpData = ByteString(600, 'd');
    ByteString data;
    // A successful read is cut to the 512-byte page. After a failure the data is left as the
    // driver returned it, here 600 bytes.
    EXPECT_EQ(client.ReadDumpPage(1, data), 0);
    EXPECT_EQ(data.size(), 512u);
    fake.codes["ReadDump"] = {-1};
    EXPECT_EQ(client.ReadDumpPage(1, data), -1);
    EXPECT_EQ(data.size(), 600u);
    EXPECT_EQ(client.GetDumpData(2).size(), 600u);
}

TEST_F(ClientTest, PortNamesAreListedWithTheirConnection) {
    fake.portNames = "/dev/ttyS0\r\n/dev/ttyUSB0\r\n";
    TPortNameList list;
    // Port names are split on CR LF, and each one is tagged with the connection index passed in.
    client.FillPortNames(3, list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].Name, "/dev/ttyUSB0");
    EXPECT_EQ(list[1].ConnectionIndex, 3);

    fake.codes["QueryPortNames"] = {-100};
    fake.codes["UpdatePortNames"] = {-100};
    TPortNameList none;
    // When both the query and the update fail, the list stays empty after exactly one update
    // attempt.
    client.RefreshPortNames(0, none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(fake.Count("UpdatePortNames"), 1);
}

TEST_F(ClientTest, DriverSerialPortChecksWhatItShould) {
    auto port = client.GetSerialPort();
    port->SetTimeout(250);
    EXPECT_EQ(fake.lastInts, (std::vector<int32_t>{250, 0, 250, 0, 250}));
    EXPECT_EQ(port->Read(3), "rrr");
    fake.codes["SerialRead"] = {-2};
    // A read that ends with -2 raises EAbort and a failed Open with -1 raises EConnectionError,
    // while the DTR failure is ignored.
    EXPECT_THROW(port->Read(3), cronal::EAbort);
    // Lines and cancel pass their result by.
    fake.codes["SerialWriteDTR"] = {-100};
    EXPECT_NO_THROW(port->SetDTR(true));
    fake.codes["SerialOpen"] = {-1};
    EXPECT_THROW(port->Open(), EConnectionError);
}
