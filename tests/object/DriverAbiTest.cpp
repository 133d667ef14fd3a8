// The driver object as a host reaches it: libCronalDrv.so loaded by the public loader, the C++
// interface and the late-bound dispatch. No device here: commands go to a port nobody listens on
// (refused at once) or to one that never answers (no link).
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "cronal/Cronal.h"
#include "tests/object/ObjectTestUtil.h"

namespace {

using namespace cronal;
using namespace cronal::test;

// One folder per test process for the driver's log and settings; the log's folder is fixed at
// the library's first use, so it is set before any object exists.
class DriverEnvironment : public ::testing::Environment {
public:
    // Runs once before any test in this program, because the log folder is fixed at the library's
    // first use. It also points the settings path at the temporary folder and CRONALDRV_PATH at
    // the library the build names in CRONALDRV_LIBRARY.
    void SetUp() override {
        dir_ = std::make_unique<TempDir>();
        ::mkdir(LogDir().c_str(), 0755);
        ::setenv("CRONAL_LOG_DIR", LogDir().c_str(), 1);
        ::setenv("CRONAL_SETTINGS", SettingsPath().c_str(), 1);
        ::setenv("CRONALDRV_PATH", CRONALDRV_LIBRARY, 1);
        // Dialogs must fail, not wait for a user.
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
    }
    // Deletes the temporary folder, with the log and any settings file in it, after every test has
    // run.
    void TearDown() override { dir_.reset(); }

    static std::string Dir() { return dir_->Path(); }
    static std::string LogDir() { return Dir() + "/log"; }
    static std::string SettingsPath() { return Dir() + "/Settings.xml"; }

private:
    // Static, so the helpers above can reach the folder without an instance. It stays null until
    // SetUp runs.
    static inline std::unique_ptr<TempDir> dir_;
};

// Registered during static initialisation, before the tests run. Google Test takes ownership of
// the environment, and the variable exists only so that the call is made.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new DriverEnvironment);

TDispatch DispatchOf(ICronal_1_0& drv) {
    void* p = nullptr;
    // A refused interface fails the test through this expectation, but a TDispatch is still built
    // from whatever pointer came back.
    EXPECT_EQ(drv.QueryInterface(CRONAL_IID_DISPATCH, &p), CRONAL_S_OK);
    return TDispatch(static_cast<CronalDispatch*>(p));
}

// "02 LEN data CRC" for command data given as hex pairs.
std::string Frame(const std::string& dataHex) {
    std::vector<int> bytes;
    // Reads the pairs three characters apart, so the data must be two-digit hex pairs separated by
    // single blanks.
    for (size_t i = 0; i + 2 <= dataHex.size(); i += 3) bytes.push_back(std::stoi(dataHex.substr(i, 2), nullptr, 16));
    int crc = static_cast<int>(bytes.size());
    // The check byte is the length XORed with every data byte. For "10 FF": 2 ^ 0x10 ^ 0xFF =
    // 0xED, so the frame is "02 02 10 FF ED".
    for (int b : bytes) crc ^= b;
    char head[16];
    std::snprintf(head, sizeof head, "02 %02X ", static_cast<int>(bytes.size()));
    char tail[8];
    std::snprintf(tail, sizeof tail, " %02X", crc);
    return head + dataHex + tail;
}

// The bytes of hex pairs separated by blanks.
std::string HexToBytes(const std::string& hex) {
    std::string bytes;
    // Uses the same three-character stride as Frame, one char per pair. A trailing fragment
    // shorter than a pair is ignored.
    for (size_t i = 0; i + 2 <= hex.size(); i += 3) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

class DriverTest : public ::testing::Test {
protected:
    // Removes the settings file before each test, so a new object starts from the default set a
    // missing file gives rather than from an earlier test's save.
    void SetUp() override { std::remove(DriverEnvironment::SettingsPath().c_str()); }

    static TRef<ICronal_1_0> Create() { return CreateCronalDrv(); }

    // An object whose commands go to a port that refuses at once, with short time-outs.
    static TRef<ICronal_1_0> CreateOffline(const std::string& portName = ClosedTcpPortName()) {
        auto drv = Create();
        drv->put_PortName(portName);
        // One retry and a 50 ms byte time-out keep every failing command short.
        drv->put_RetryCount(1);
        drv->put_ByteTimeout(50);
        return drv;
    }

    static void EnableLog(ICronal_1_0& drv) { drv.put_LogEnabled(true); }

    // Initialised for every test on the shared log folder. Each test marks it and reads only what
    // followed.
    LogWatch log_{DriverEnvironment::LogDir()};
};

// ---- Creation, identity, the dispatch table ----

TEST_F(DriverTest, FreshObjectHoldsItsInitialValuesAndTheDefaultSettings) {
    auto drv = Create();
    EXPECT_EQ(drv->get_ResultCode(), 0);
    EXPECT_EQ(drv->get_ResultDescription(), "");
    EXPECT_EQ(drv->get_MinDumpPage(), 0);
    EXPECT_EQ(drv->get_MaxDumpPage(), 65535);
    EXPECT_EQ(drv->get_PageSize(), 512);
    EXPECT_EQ(drv->get_MacNumber(), 0);
    EXPECT_EQ(drv->get_DocTotal(), 0);
    EXPECT_EQ(drv->get_DeviceSerial(), "");
    EXPECT_EQ(drv->get_FragmentText(), "");
    EXPECT_FALSE(drv->get_IsActivated());
    EXPECT_EQ(drv->get_StatisticsCommandsSucceeded(), 0);
    // No settings file: the default set.
    EXPECT_EQ(drv->get_PortName(), "COM1");
    EXPECT_EQ(drv->get_BaudRate(), 9600);
    EXPECT_EQ(drv->get_RetryCount(), 3);
    EXPECT_EQ(drv->get_ByteTimeout(), 1000);
    EXPECT_EQ(drv->get_SignalDelay(), 20);
    EXPECT_EQ(drv->get_DeviceOnTime(), 1500);
    EXPECT_EQ(drv->get_DeviceOffTime(), 500);
    EXPECT_EQ(drv->get_ConnectionIndex(), 0);
    EXPECT_FALSE(drv->get_LogEnabled());
}

TEST_F(DriverTest, LibraryExportsOnlyTheFactoryAndTheFactoryKnowsItsNames) {
    // Opened with local symbols, so the lookups below search only this library. The two null
    // lookups show that internal C++ symbols are not exported by name.
    void* handle = ::dlopen(CRONALDRV_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    auto factory = reinterpret_cast<CronalCreateObjectFn>(::dlsym(handle, "CronalCreateObject"));
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(::dlsym(handle, "_ZN6cronal6LoggerEv"), nullptr);           // cronal::Logger()
    EXPECT_EQ(::dlsym(handle, "_ZN6cronal10TCronalDrv6CreateESt6vectorISt10shared_ptrINS_13ICrConnectionEESaIS4_EE"),
              nullptr);

    void* object = nullptr;
    // An unknown program id is refused as a class, and a known one with an unknown interface id is
    // refused as an interface. The out pointer stays null in both cases.
    EXPECT_EQ(factory("Addin.Other", CRONAL_IID_DISPATCH, &object), CRONAL_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(factory(CRONAL_PROGID, "{00000000-0000-0000-0000-000000000001}", &object), CRONAL_E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // The class id works as well as the program id, in any case.
    ASSERT_EQ(factory("{eabefe7a-5dda-44de-a937-0313404a42cb}", CRONAL_IID_DISPATCH, &object), CRONAL_S_OK);
    TDispatch dispatch(static_cast<CronalDispatch*>(object));
    // The object made through the class id answers through the dispatch with the default page size
    // of 512.
    EXPECT_EQ(dispatch.Get("PageSize").AsInt32(), 512);
}

// The members of ICronal_1_0 with their dispids.
const std::vector<std::pair<int32_t, const char*>> ExpectedMembers = {
    {-552, "AboutBox"}, {1, "ActivateBin"}, {2, "ActivateTxt"}, {3, "Buy"}, {4, "CancelDocument"}, {5, "CancelIO"},
    {6, "Charge"}, {7, "ClearResult"}, {8, "CloseArchive"}, {9, "CloseDay"}, {10, "CloseDocument"},
    {11, "CloseDocumentTxt"}, {12, "Connect"}, {13, "ConnectionCancelIO"}, {14, "ConnectionClose"},
    {15, "ConnectionOpen"}, {16, "ConnectionReset"}, {17, "ConnectionsReset"}, {18, "DateToString"},
    {19, "DateValuesToDate"}, {20, "DateValuesToString"}, {21, "Disconnect"}, {22, "Discount"}, {23, "Failed"},
    {24, "FindDevice"}, {25, "GetBaudRates"}, {26, "GetConnectionNames"}, {27, "GetConnectionParams"},
    {28, "GetErrorText"}, {29, "GetInterfaceType"}, {30, "GetSerialPort"}, {31, "InitArchive"}, {32, "LoadParams"},
    {33, "QueryPortNames"}, {34, "ReadActivation"}, {35, "ReadActivationTxt"}, {36, "ReadAnswer"},
    {37, "ReadCPSerial"}, {38, "ReadData"}, {39, "ReadDateDepartmentReport"}, {40, "ReadDateDepartmentReportTxt"},
    {41, "ReadDateReport"}, {42, "ReadDateReportTxt"}, {43, "ReadDayDepartmentReport"},
    {44, "ReadDayDepartmentReportTxt"}, {45, "ReadDayReport"}, {46, "ReadDayReportTxt"}, {47, "ReadDayResult"},
    {48, "ReadDayResultTxt"}, {49, "ReadDocument"}, {50, "ReadDocumentTxt"}, {51, "ReadDump"},
    {52, "ReadFullDateDepartmentReport"}, {53, "ReadFullDateDepartmentReportTxt"}, {54, "ReadFullDateReport"},
    {55, "ReadFullDateReportTxt"}, {56, "ReadFullDayDepartmentReport"}, {57, "ReadFullDayDepartmentReportTxt"},
    {58, "ReadFullDayReport"}, {59, "ReadFullDayReportTxt"}, {60, "ReadJournal"}, {61, "ReadJournalTxt"},
    {62, "ReadSerial"}, {63, "ReadSerialTxt"}, {64, "ReadShortDateDepartmentReport"},
    {65, "ReadShortDateDepartmentReportTxt"}, {66, "ReadShortDateReport"}, {67, "ReadShortDateReportTxt"},
    {68, "ReadShortDayDepartmentReport"}, {69, "ReadShortDayDepartmentReportTxt"}, {70, "ReadShortDayReport"},
    {71, "ReadShortDayReportTxt"}, {72, "ReadStatus1"}, {73, "ReadStatus2"}, {74, "ReadTextLine"},
    {75, "ReadVersion"}, {76, "RegOperation"}, {77, "ResetStatistics"}, {78, "RetBuy"}, {79, "RetSale"},
    {80, "Sale"}, {81, "SaveParams"}, {82, "SendCommand"}, {83, "SerialClose"}, {84, "SerialFlush"},
    {85, "SerialOpen"}, {86, "SerialPurge"}, {87, "SerialRead"}, {88, "SerialReadDTR"}, {89, "SerialReadRTS"},
    {90, "SerialReset"}, {91, "SerialSetTimeouts"}, {92, "SerialWrite"}, {93, "SerialWriteDTR"},
    {94, "SerialWriteRTS"}, {95, "SetDefaults"}, {96, "SetDeviceMode"}, {97, "SetPowerMode"},
    {98, "ShowDelaysDlg"}, {99, "ShowProperties"}, {100, "StornoBuy"}, {101, "StornoOperation"},
    {102, "StornoRetBuy"}, {103, "StornoRetSale"}, {104, "StornoSale"}, {105, "StringToDate"}, {106, "Succeeded"},
    {107, "TestArchive"}, {108, "UpdatePortNames"}, {109, "WriteData"}, {110, "WriteErrorCode"},
    {111, "WriteInterfaceParams"}, {112, "WriteSerial"}, {113, "WriteText"},
    {114, "Answer"}, {115, "AnswerHex"}, {116, "BaudRate"}, {117, "BuyTotal"}, {118, "ByteTimeout"},
    {119, "CapBaudRate"}, {120, "CapSignalDelay"}, {121, "CommandTimeout"}, {122, "ConnectionIndex"},
    {123, "ConnectionName"}, {124, "ConnectionText"}, {125, "CPSerial"}, {126, "DayNumber"}, {127, "DeviceOffTime"},
    {128, "DeviceOnTime"}, {129, "DeviceSerial"}, {130, "DeviceVersion"}, {131, "DocDate"}, {132, "DocTotal"},
    {133, "DocType"}, {134, "DumpData"}, {135, "DumpDataHex"}, {136, "Flags"}, {137, "FragmentCode"},
    {138, "FragmentText"}, {139, "IsActivated"}, {140, "IsArcOpened"}, {141, "IsDayOpened"}, {142, "IsDocOpened"},
    {143, "IsFailure"}, {144, "IsRepOpened"}, {145, "LogEnabled"}, {146, "MacNumber"}, {147, "MacValue"},
    {148, "MaxDumpPage"}, {149, "MinDumpPage"}, {150, "PageSize"}, {151, "PortName"}, {152, "PortNames"},
    {153, "ResultCode"}, {154, "ResultDescription"}, {155, "RetBuyTotal"}, {156, "RetryCount"},
    {157, "RetSaleTotal"}, {158, "RxData"}, {159, "RxDataHex"}, {160, "SaleTotal"}, {161, "SerialOpened"},
    {162, "SignalDelay"}, {163, "StatisticsCommandsFailed"}, {164, "StatisticsCommandsSucceeded"},
    {165, "StatisticsRetryCount"}, {166, "TxData"}, {167, "TxDataHex"},
    // Added after the specified members.
    {168, "CommandAcknowledged"}, {169, "LoadParamsError"}};

// The ten writable properties by dispid: BaudRate, ByteTimeout, CommandTimeout, ConnectionIndex,
// DeviceOffTime, DeviceOnTime, LogEnabled, PortName, RetryCount and SignalDelay. Every other
// property must come back read-only.
const std::set<int32_t> WritableProperties = {116, 118, 121, 122, 127, 128, 145, 151, 156, 162};

std::string Upper(std::string s) {
    // The cast to unsigned char keeps std::toupper defined for bytes above 0x7F, such as those of
    // UTF-8 text.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST_F(DriverTest, DispatchNamesEveryMemberByItsDispidInAnyCase) {
    auto drv = Create();
    TDispatch dispatch = DispatchOf(*drv);
    const std::vector<CronalMemberInfo> members = dispatch.Members();
    // The member table must match ExpectedMembers entry for entry and in the same order, not just
    // as a set.
    ASSERT_EQ(members.size(), ExpectedMembers.size());
    for (size_t i = 0; i < members.size(); ++i) {
        const auto& [dispid, name] = ExpectedMembers[i];
        SCOPED_TRACE(name);
        EXPECT_EQ(members[i].dispid, dispid);
        EXPECT_STREQ(members[i].name, name);
        EXPECT_EQ(dispatch.DispId(name), dispid);
        EXPECT_EQ(dispatch.DispId(Upper(name)), dispid);
        // In ExpectedMembers every dispid from 114 up is a property and every lower one, including
        // AboutBox's -552, is a method, so a single comparison decides the kind.
        const bool property = dispid >= 114;
        EXPECT_EQ(members[i].kind, property ? CRONAL_MEMBER_PROPERTY : CRONAL_MEMBER_METHOD);
        EXPECT_EQ(members[i].writable != 0, WritableProperties.count(dispid) == 1);
    }
    int32_t dispid = 0;
    // Calls through the raw table so that the status for an unknown name is checked directly.
    EXPECT_EQ(dispatch.Get()->vtbl->GetIDsOfNames(dispatch.Get(), "NoSuchMember", &dispid), CRONAL_E_UNKNOWNNAME);
}

// Every member answers a late-bound call with arguments of its parameter types: methods with a
// result or an automation error, getters with their value, setters with the value read.
TEST_F(DriverTest, EveryMemberAnswersALateBoundCall) {
    const std::string port = ClosedTcpPortName();
    // Commands go to a port that refuses at once, so members that talk to the device fail quickly
    // instead of waiting.
    auto drv = CreateOffline(port);
    TDispatch dispatch = DispatchOf(*drv);
    for (const CronalMemberInfo& member : dispatch.Members()) {
        SCOPED_TRACE(member.name);
        std::vector<TVariant> args;
        for (int32_t i = 0; i < member.paramCount; ++i) {
            // One neutral value per parameter type. CRONAL_VT_I8 gets 1 rather than 0.
            switch (member.paramTypes[i]) {
                case CRONAL_VT_BOOL: args.emplace_back(false); break;
                case CRONAL_VT_I4: args.emplace_back(int32_t{0}); break;
                case CRONAL_VT_I8: args.emplace_back(int64_t{1}); break;
                case CRONAL_VT_R8: args.emplace_back(0.0); break;
                case CRONAL_VT_TEXT: args.emplace_back(""); break;
                case CRONAL_VT_BYTES: args.push_back(TVariant::Bytes("")); break;
                case CRONAL_VT_DATE: args.push_back(TVariant::Date(40344.5)); break;
                // An unknown parameter type ends the test here, because FAIL returns from the test
                // body.
                default: FAIL() << "parameter type " << member.paramTypes[i];
            }
            // Output parameters are passed as empty variants for the driver to fill.
            if (member.paramFlags[i] & CRONAL_PARAM_OUT) args.back() = TVariant();
        }
        // Properties are read and methods are called. Writable properties are then written back
        // with the value just read, so each setter gets a value of its own type.
        const int32_t flags = member.kind == CRONAL_MEMBER_PROPERTY ? CRONAL_DISPATCH_PROPERTYGET : CRONAL_DISPATCH_METHOD;
        try {
            TVariant result = dispatch.Invoke(member.dispid, flags, args);
            // One type per member, whatever the value: text is always text, bytes always bytes.
            if (member.valueType != CRONAL_VT_EMPTY) {
                EXPECT_EQ(result.Type(), member.valueType);
            }
            // Put goes by name, which the previous test showed maps to the same dispid.
            if (member.writable) dispatch.Put(member.name, result);
        } catch (const EAutomationError& e) {
            // Only a call the driver refuses for its own reasons, never the dispatch.
            EXPECT_EQ(e.Status(), CRONAL_E_EXCEPTION) << e.what();
        }
        // SetDefaults and LoadParams put the default port back; keep the commands off it.
        drv->put_ConnectionIndex(0);
        // Putting index 0 first makes the port name apply to the serial connection before the name
        // is set again.
        drv->put_PortName(port);
        drv->put_RetryCount(1);
        drv->put_ByteTimeout(50);
    }
}

TEST_F(DriverTest, DispatchConvertsArgumentsOrRefusesThem) {
    auto drv = CreateOffline();
    TDispatch d = DispatchOf(*drv);
    // Text holding a number is converted to the integer property.
    d.Put("BaudRate", "19200");  // text holding a number
    EXPECT_EQ(drv->get_BaudRate(), 19200);
    d.Put("ByteTimeout", 70.4);  // a double, rounded
    EXPECT_EQ(drv->get_ByteTimeout(), 70);
    // The integer 0 sets the boolean property to false.
    d.Put("LogEnabled", int32_t{0});
    EXPECT_FALSE(drv->get_LogEnabled());

    struct Case {
        const char* what;
        std::function<void()> call;
        int32_t status;
    };
    const std::vector<Case> cases = {
        {"text that is no number", [&] { d.Call("Sale", {"abc", 1.0, 1.0}); }, CRONAL_E_TYPEMISMATCH},
        {"too few arguments", [&] { d.Call("Sale", {int32_t{1}}); }, CRONAL_E_BADPARAMCOUNT},
        {"read-only property", [&] { d.Put("ResultCode", int32_t{1}); }, CRONAL_E_MEMBERNOTFOUND},
        {"wider than 32 bits", [&] { d.Put("BaudRate", int64_t{1} << 40); }, CRONAL_E_OVERFLOW},
        {"negative serial", [&] { d.Call("WriteSerial", {int64_t{-5}}); }, CRONAL_E_OVERFLOW},
        {"unknown dispid", [&] { std::vector<TVariant> none; d.Invoke(999, CRONAL_DISPATCH_METHOD, none); },
         CRONAL_E_MEMBERNOTFOUND},
    };
    // Leaves -100 in ResultCode, so the checks after the loop can show that refused dispatch calls
    // record no result of their own.
    drv->Discount(100000000);  // a failure to keep
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            // A call that returns without throwing fails its case.
            ADD_FAILURE() << "no error";
        } catch (const EAutomationError& e) {
            EXPECT_EQ(e.Status(), c.status) << e.what();
            EXPECT_NE(std::string(e.what()), "");
        }
    }
    // After all the refusals, the earlier result is still there, and the BaudRate put of 2^40 did
    // not change the rate.
    EXPECT_EQ(drv->get_ResultCode(), -100);
    EXPECT_EQ(drv->get_BaudRate(), 19200);
}

// ---- Results ----

TEST_F(DriverTest, FailuresBecomeResultCodesWithTheirDescriptionsAndLogLines) {
    // The silent port accepts a connection but never answers. A command that passes its checks
    // therefore ends in -1 rather than being refused when the port opens.
    SilentTcpPort silent;
    auto drv = CreateOffline(silent.PortName());
    EnableLog(*drv);
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        int32_t code;
        std::string description;
        std::string logLine;
    };
    // The log line for -100 carries no number, while the lines for 106, 107 and -1 begin with
    // their code.
    const std::vector<Case> cases = {
        {"plain failure", [&] { return drv->Discount(100000000); }, -100, "Invalid parameter value",
         "[ERROR] Invalid parameter value"},
        {"parameter check", [&] { return drv->Sale(1, 100000, 1); }, 106,
         "Неверное значение параметра \"Quantity\".", "[ERROR] 106 Неверное значение параметра \"Quantity\"."},
        {"baud rate of the device", [&] { return drv->WriteInterfaceParams(14400, 5); }, 107,
         "Неверное значение скорости обмена", "[ERROR] 107 Неверное значение скорости обмена"},
        {"no answer", [&] { return drv->ReadStatus1(); }, -1, "Нет связи с устройством",
         "[ERROR] -1 Нет связи с устройством"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log_.Mark();
        // The returned code, ResultCode and ResultDescription must agree, and the log must hold
        // the matching error line.
        EXPECT_EQ(c.call(), c.code);
        EXPECT_EQ(drv->get_ResultCode(), c.code);
        EXPECT_EQ(drv->get_ResultDescription(), c.description);
        EXPECT_TRUE(Contains(log_.Since(), c.logLine)) << log_.Since();
    }
    // After ClearResult the code is 0 and the description is the no-errors text, not empty.
    drv->ClearResult();
    EXPECT_EQ(drv->get_ResultCode(), 0);
    EXPECT_EQ(drv->get_ResultDescription(), "Ошибок нет");
}

// A port that cannot be opened says why: one that nobody serves (or another program holds) is no link
// for now, one that does not exist is a failure to fix.
TEST_F(DriverTest, PortThatCannotBeOpenedSaysWhy) {
    const std::string closed = ClosedTcpPortName();
    auto drv = CreateOffline(closed);
    // A refused connection counts as no link, -1, and since nothing was sent CommandAcknowledged
    // stays false.
    EXPECT_EQ(drv->ReadStatus1(), -1);
    EXPECT_EQ(drv->get_ResultDescription(),
              "Невозможно открыть порт \"" + closed + "\": соединение отклонено (сервер не запущен или занят)");
    EXPECT_FALSE(drv->get_CommandAcknowledged()) << "nothing was sent";
    drv->put_PortName("/dev/cronal-no-such-port");
    // A device path that does not exist is a failure with -100 rather than no link, and the
    // description repeats the path.
    EXPECT_EQ(drv->ReadStatus1(), -100);
    EXPECT_EQ(drv->get_ResultDescription(),
              "Невозможно открыть порт \"/dev/cronal-no-such-port\": нет такого устройства (/dev/cronal-no-such-port)");
}

// Text a host reads is always text: bytes that are not UTF-8 (a port name set in another encoding)
// are replaced, not handed out as a byte string.
TEST_F(DriverTest, TextPropertiesAreTextWhateverTheirBytes) {
    auto drv = Create();
    TDispatch dispatch = DispatchOf(*drv);
    // Sets the name through the dispatch as a byte string holding a 0xFF byte, which is not valid
    // UTF-8.
    dispatch.Put("PortName", TVariant::Bytes("/dev/tty\xFFX"));
    TVariant name = dispatch.Get("PortName");
    EXPECT_EQ(name.Type(), CRONAL_VT_TEXT);
    // The 0xFF byte comes back as EF BF BD, the UTF-8 form of the Unicode replacement character.
    EXPECT_EQ(name.AsString(), "/dev/tty\xEF\xBF\xBDX");
    EXPECT_EQ(drv->get_PortName(), "/dev/tty\xFFX") << "the C++ interface keeps the bytes";
    // FragmentText, by contrast, is typed as bytes even when it is empty.
    EXPECT_EQ(dispatch.Get("FragmentText").Type(), CRONAL_VT_BYTES);
}

// Every argument that travels in a byte or a 16-bit field reaches the check with the value the
// host gave: one past the field (or below 0) is refused with 106 naming it, nothing reaches the
// port, and the trace line shows the value as given. A value at the field's edge goes out.
TEST_F(DriverTest, NarrowArgumentsOutsideTheirFieldAreRefusedUncut) {
    // The silent port keeps every byte it receives, so the loop can show that no refused call
    // wrote anything.
    SilentTcpPort silent;
    auto drv = CreateOffline(silent.PortName());
    EnableLog(*drv);
    TDispatch d = DispatchOf(*drv);
    const std::string date = "150600100930";
    const std::string day1 = "01060010", day2 = "15060010";

    // The control: the largest department goes out in its byte (the port never answers).
    ASSERT_EQ(drv->Sale(255, 1, 1), -1) << drv->get_ResultDescription();
    // The expected bytes are the command data framed with its length and check byte by Frame, then
    // turned into raw bytes.
    ASSERT_EQ(silent.Received(), HexToBytes(Frame("10 FF 00 00 10 00 00 00 00 01 00")));

    struct Case {
        const char* what;
        std::function<int32_t()> call;
        std::string label;
        std::string bound;  // value and limit as the text gives them
        std::string trace;  // the call as the trace line shows it
    };
    // Each over-limit value shows that it reached the check uncut. Cut to its field, 300, 261,
    // 0x110, 0x1012C and 70000 would read as 44, 5, 0x10, 300 and 4464, all of which would pass.
    const std::vector<Case> cases = {
        // Department of the operations.
        {"sale", [&] { return drv->Sale(256, 1, 1); }, "Department", "256 > 255", "Sale(256, 1.000, 1.00)"},
        {"sale, 300 is no 44", [&] { return drv->Sale(300, 1, 1); }, "Department", "300 > 255",
         "Sale(300, 1.000, 1.00)"},
        {"buy", [&] { return drv->Buy(-1, 1, 1); }, "Department", "-1 < 0", "Buy(-1, 1.000, 1.00)"},
        {"sale return", [&] { return drv->RetSale(256, 1, 1); }, "Department", "256 > 255",
         "RetSale(256, 1.000, 1.00)"},
        {"buy return", [&] { return drv->RetBuy(256, 1, 1); }, "Department", "256 > 255",
         "RetBuy(256, 1.000, 1.00)"},
        {"storno sale", [&] { return drv->StornoSale(256, 1, 1); }, "Department", "256 > 255",
         "StornoSale(256, 1.000, 1.00)"},
        {"storno buy", [&] { return drv->StornoBuy(256, 1, 1); }, "Department", "256 > 255",
         "StornoBuy(256, 1.000, 1.00)"},
        {"storno sale return", [&] { return drv->StornoRetSale(256, 1, 1); }, "Department", "256 > 255",
         "StornoRetSale(256, 1.000, 1.00)"},
        {"storno buy return", [&] { return drv->StornoRetBuy(-1, 1, 1); }, "Department", "-1 < 0",
         "StornoRetBuy(-1, 1.000, 1.00)"},
        {"operation department", [&] { return drv->RegOperation(0x10, 256, 1, 1); }, "Department", "256 > 255",
         "RegOperation(16, 256, 1.000, 1.00)"},
        {"storno operation department", [&] { return drv->StornoOperation(0x10, 256, 1, 1); }, "Department",
         "256 > 255", "StornoOperation(16, 256, 1.000, 1.00)"},
        // Operation codes: 0x110 is no sale.
        {"operation code", [&] { return drv->RegOperation(0x110, 1, 1, 1); }, "Code", "272 > 255",
         "RegOperation(272, 1, 1.000, 1.00)"},
        {"operation code below 0", [&] { return drv->RegOperation(-1, 1, 1, 1); }, "Code", "-1 < 0",
         "RegOperation(-1, 1, 1.000, 1.00)"},
        {"storno operation code", [&] { return drv->StornoOperation(256, 1, 1, 1); }, "Code", "256 > 255",
         "StornoOperation(256, 1, 1.000, 1.00)"},
        {"operation code, late-bound", [&] { return d.Call("RegOperation", {0x110, 1, 1.0, 1.0}).AsInt32(); },
         "Code", "272 > 255", "RegOperation(272, 1, 1.000, 1.00)"},
        // Free text.
        {"text code", [&] { return drv->WriteText(256, 1, "a"); }, "Code", "256 > 255", "WriteText(256, 1, 'a')"},
        {"text department", [&] { return drv->WriteText(0, 256, "a"); }, "Department", "256 > 255",
         "WriteText(0, 256, 'a')"},
        {"text department below 0", [&] { return drv->WriteText(0, -1, "a"); }, "Department", "-1 < 0",
         "WriteText(0, -1, 'a')"},
        // Operator of the closings: 261 is no 5.
        {"day closing", [&] { return drv->CloseDay(date, 261); }, "Operator", "261 > 255",
         "CloseDay('" + date + "', 261)"},
        {"day closing, operator below 0", [&] { return drv->CloseDay(date, -1); }, "Operator", "-1 < 0",
         "CloseDay('" + date + "', -1)"},
        {"document closing", [&] { return drv->CloseDocument(date, 256); }, "Operator", "256 > 255",
         "CloseDocument('" + date + "', 256)"},
        {"document closing in text", [&] { return drv->CloseDocumentTxt(date, 256); }, "Operator", "256 > 255",
         "CloseDocumentTxt('" + date + "', 256)"},
        {"day closing, late-bound", [&] { return d.Call("CloseDay", {date, 261}).AsInt32(); }, "Operator",
         "261 > 255", "CloseDay('" + date + "', 261)"},
        // Report codes.
        {"report by dates", [&] { return drv->ReadDateReport(256, day1, day2); }, "Code", "256 > 255",
         "ReadDateReport(256, '" + day1 + "', '" + day2 + "')"},
        {"report by dates in text", [&] { return drv->ReadDateReportTxt(-1, day1, day2); }, "Code", "-1 < 0",
         "ReadDateReportTxt(-1, '" + day1 + "', '" + day2 + "')"},
        {"report by days", [&] { return drv->ReadDayReport(256, 1, 2); }, "Code", "256 > 255",
         "ReadDayReport(256, 1, 2)"},
        {"department report by days", [&] { return drv->ReadDayDepartmentReportTxt(256, 1, 2, 1); }, "Code",
         "256 > 255", "ReadDayDepartmentReportTxt(256, 1, 2, 1)"},
        // Department of the department reports.
        {"department report by dates", [&] { return drv->ReadDateDepartmentReport(0, day1, day2, 256); },
         "Department", "256 > 255", "ReadDateDepartmentReport(0, '" + day1 + "', '" + day2 + "', 256)"},
        {"full department report by dates", [&] { return drv->ReadFullDateDepartmentReportTxt(day1, day2, 256); },
         "Department", "256 > 255", "ReadFullDateDepartmentReportTxt('" + day1 + "', '" + day2 + "', 256)"},
        {"short department report by days", [&] { return drv->ReadShortDayDepartmentReport(1, 2, -1); },
         "Department", "-1 < 0", "ReadShortDayDepartmentReport(1, 2, -1)"},
        // Day numbers of the reports by days: 0x1012C is no 300.
        {"first day", [&] { return drv->ReadDayReport(6, 65536, 2); }, "Day1", "65536 > 65535",
         "ReadDayReport(6, 65536, 2)"},
        {"last day", [&] { return drv->ReadFullDayReport(1, 0x1012C); }, "Day2", "65836 > 65535",
         "ReadFullDayReport(1, 65836)"},
        {"first day below 0", [&] { return drv->ReadShortDayReportTxt(-1, 2); }, "Day1", "-1 < 0",
         "ReadShortDayReportTxt(-1, 2)"},
        {"last day of a department report", [&] { return drv->ReadFullDayDepartmentReportTxt(1, 65536, 1); },
         "Day2", "65536 > 65535", "ReadFullDayDepartmentReportTxt(1, 65536, 1)"},
        {"first day of a department report", [&] { return drv->ReadDayDepartmentReport(2, 65536, 1, 1); }, "Day1",
         "65536 > 65535", "ReadDayDepartmentReport(2, 65536, 1, 1)"},
        // Control tape and day results.
        {"control tape day", [&] { return drv->ReadJournal(65536); }, "DayNumber", "65536 > 65535",
         "ReadJournal(65536)"},
        {"control tape day in text", [&] { return drv->ReadJournalTxt(-1); }, "DayNumber", "-1 < 0",
         "ReadJournalTxt(-1)"},
        {"day result code", [&] { return drv->ReadDayResult(0x101, 2); }, "Code", "257 > 255",
         "ReadDayResult(257, 2)"},
        {"day result day", [&] { return drv->ReadDayResult(1, 0x10002); }, "DayNumber", "65538 > 65535",
         "ReadDayResult(1, 65538)"},
        {"day result in text, code", [&] { return drv->ReadDayResultTxt(-1, 2); }, "Code", "-1 < 0",
         "ReadDayResultTxt(-1, 2)"},
        {"day result in text, day", [&] { return drv->ReadDayResultTxt(1, 65536); }, "DayNumber",
         "65536 > 65535", "ReadDayResultTxt(1, 65536)"},
        // Activation: day 70000 is no day 4464, and the activation cannot be undone.
        {"activation day", [&] { return drv->ActivateBin(date, 1, 2, 3, 70000, 10, "ККМ"); }, "DayNumber",
         "70000 > 65535", "ActivateBin('" + date + "',1,2,3,70000,10,'ККМ')"},
        {"activation day below 0", [&] { return drv->ActivateTxt(date, 1, 2, 3, -1, 10, "ККМ"); }, "DayNumber",
         "-1 < 0", "ActivateTxt('" + date + "',1,2,3,-1,10,'ККМ')"},
        {"activation text length", [&] { return drv->ActivateBin(date, 1, 2, 3, 0, 256, "ККМ"); }, "TextLength",
         "256 > 255", "ActivateBin('" + date + "',1,2,3,0,256,'ККМ')"},
        {"activation text length in text", [&] { return drv->ActivateTxt(date, 1, 2, 3, 0, 266, "ККМ"); },
         "TextLength", "266 > 255", "ActivateTxt('" + date + "',1,2,3,0,266,'ККМ')"},
        {"activation day, late-bound",
         [&] { return d.Call("ActivateBin", {date, 1, 2, 3, 70000, 10, "ККМ"}).AsInt32(); }, "DayNumber",
         "70000 > 65535", "ActivateBin('" + date + "',1,2,3,70000,10,'ККМ')"},
        // Service commands.
        {"interface time-out", [&] { return drv->WriteInterfaceParams(9600, 0x10A); }, "Timeout", "266 > 255",
         "WriteInterfaceParams(9600,266)"},
        {"interface time-out below 0", [&] { return drv->WriteInterfaceParams(9600, -1); }, "Timeout", "-1 < 0",
         "WriteInterfaceParams(9600,-1)"},
        {"error code", [&] { return drv->WriteErrorCode(0x182); }, "Code", "386 > 255", "WriteErrorCode(386)"},
        {"error code below 0", [&] { return drv->WriteErrorCode(-1); }, "Code", "-1 < 0", "WriteErrorCode(-1)"},
        {"archive test code", [&] { return drv->TestArchive(256); }, "Code", "256 > 255", "TestArchive(256)"},
        {"dump page", [&] { return drv->ReadDump(65536); }, "номера страницы", "65536 > 65535", "ReadDump(65536)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log_.Mark();
        // Counts what the port already holds, including the control frame, so that any new byte
        // after the call shows up.
        const size_t sentBefore = silent.Received().size();
        EXPECT_EQ(c.call(), 106) << drv->get_ResultDescription();
        EXPECT_EQ(drv->get_ResultCode(), 106);
        // The description joins the quoted parameter label with the bound text, either "value >
        // limit" or "value < 0".
        EXPECT_EQ(drv->get_ResultDescription(), "Неверное значение параметра \"" + c.label + "\". " + c.bound);
        EXPECT_EQ(silent.Received().size(), sentBefore) << "bytes reached the port";
        // The trace result line shows each argument as the host gave it. Spacing between arguments
        // differs from member to member, so each case carries its own form.
        EXPECT_TRUE(Contains(log_.Since(), "[TRACE] TCronalDrv." + c.trace + "=106\r\n")) << log_.Since();
    }
}

TEST_F(DriverTest, AccessorsThrowAutomationErrorsAndLeaveResultCodeAlone) {
    auto drv = CreateOffline();
    // Puts a failure in ResultCode first, so the end of the test can show that accessor errors
    // leave it in place.
    drv->Discount(100000000);
    ASSERT_EQ(drv->get_ResultCode(), -100);
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string message;
    };
    TDispatch d = DispatchOf(*drv);
    // The date cases have an empty message, so only their status is checked.
    const std::vector<Case> cases = {
        {"connection index 7", [&] { drv->put_ConnectionIndex(7); }, "Invalid connection index, 7"},
        {"the same through the dispatch", [&] { d.Put("ConnectionIndex", int32_t{-1}); }, "Invalid connection index, -1"},
        {"interface type of index 9", [&] { drv->GetInterfaceType(9); }, "Invalid connection index, 9"},
        {"30 February", [&] { drv->DateValuesToDate(30, 2, 2010, 0, 0, 0, 0); }, ""},
        {"a date that is no date", [&] { drv->StringToDate("31xx20101200"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "no automation error";
        } catch (const EAutomationError& e) {
            if (!c.message.empty()) {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
            EXPECT_EQ(e.Status(), CRONAL_E_EXCEPTION);
        }
    }
    // The refused ConnectionIndex puts left the index at 0, and the earlier result survived every
    // thrown error.
    EXPECT_EQ(drv->get_ResultCode(), -100);
    EXPECT_EQ(drv->get_ResultDescription(), "Invalid parameter value");
    EXPECT_EQ(drv->get_ConnectionIndex(), 0);
}

TEST_F(DriverTest, ResultHelpersAnswerWithoutTouchingResultCode) {
    auto drv = CreateOffline();
    drv->Discount(100000000);
    // Each helper judges only the code it is given: 128 counts as success, while 2 and -1 count as
    // failures.
    EXPECT_TRUE(drv->Succeeded(128));
    EXPECT_FALSE(drv->Failed(128));
    EXPECT_TRUE(drv->Failed(-1));
    EXPECT_TRUE(drv->Failed(2));
    EXPECT_EQ(drv->GetErrorText(0), "Ошибок нет");
    EXPECT_EQ(drv->GetErrorText(-1), "Нет связи с устройством");
    EXPECT_EQ(drv->GetErrorText(-2), "Операция отменена");
    // GetErrorText gives the table's text for -100, not the "Invalid parameter value" that
    // Discount left in ResultDescription.
    EXPECT_EQ(drv->GetErrorText(-100), "Неизвестная ошибка");
    EXPECT_EQ(drv->GetErrorText(0x82), "Некорректное состояние ЭКЛЗ, ЭКЛЗ близка к заполнению");
    EXPECT_EQ(drv->get_ResultCode(), -100);
}

TEST_F(DriverTest, RatesAndConnectionsAreListedByIndex) {
    auto drv = CreateOffline();
    // The rates are joined by CR LF with none after the last one, while every connection name ends
    // with CR LF.
    EXPECT_EQ(drv->GetBaudRates(), "2400\r\n4800\r\n9600\r\n19200\r\n38400\r\n57600\r\n115200");
    EXPECT_EQ(drv->GetConnectionNames(),
              "Кабель RS232\r\nКабель LPT, I2C\r\nКабель RS232, ISP\r\nКабель FTDI RS232\r\nКабель FTDI I2C\r\n");
    // Interface types for indexes 0 to 4: 1 for the two cables whose names include I2C, 0 for the
    // others.
    const int32_t types[] = {0, 1, 0, 0, 1};
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(drv->GetInterfaceType(i), types[i]) << i;

    // By index, without making the connection current.
    EXPECT_EQ(drv->GetConnectionParams(1), 0);
    // GetConnectionParams(1) filled in the connection name but left the current index at 0.
    EXPECT_EQ(drv->get_ConnectionName(), "Кабель LPT, I2C");
    EXPECT_EQ(drv->get_ConnectionIndex(), 0);
    // There are five connections, 0 to 4, so 5 is refused with -100 and a description that names
    // it.
    EXPECT_EQ(drv->GetConnectionParams(5), -100);
    EXPECT_EQ(drv->get_ResultDescription(), "Invalid connection index, 5");
    EXPECT_EQ(drv->QueryPortNames(0), 0);

    // The capabilities follow the current connection: index 0 offers the baud rate, and index 1
    // offers the signal delay.
    EXPECT_TRUE(drv->get_CapBaudRate());
    EXPECT_FALSE(drv->get_CapSignalDelay());
    drv->put_ConnectionIndex(1);
    EXPECT_FALSE(drv->get_CapBaudRate());
    EXPECT_TRUE(drv->get_CapSignalDelay());
}

TEST_F(DriverTest, DatesTravelAsTwelveDigitsWithTheFullYear) {
    auto drv = CreateOffline();
    // The arguments are day, month, year, hour and minute, followed by two more that the string
    // forms leave out.
    const OleDate date = drv->DateValuesToDate(15, 6, 2010, 9, 30, 0, 0);
    EXPECT_EQ(drv->DateToString(date), "150620100930");
    EXPECT_EQ(drv->DateValuesToString(15, 6, 2010, 9, 30, 75, 5000), "150620100930");  // seconds ignored
    EXPECT_DOUBLE_EQ(drv->StringToDate("150620100930"), date);
    // Commands want the year within the century: the full year is refused.
    EXPECT_EQ(drv->CloseDay(drv->DateToString(date), 1), 106);
    EXPECT_EQ(drv->get_ResultDescription(), "Неверное значение параметра \"Date.Year\". 218 > 99");
}

TEST_F(DriverTest, SerialPassThroughWorksOnTheCurrentConnectionsPort) {
    SilentTcpPort silent;
    auto drv = CreateOffline(silent.PortName());
    // The port object belongs to the current connection, index 0 here, and names the silent port.
    TRef<ICronalSerialPort> port(drv->GetSerialPort());
    ASSERT_TRUE(port);
    EXPECT_EQ(port->GetPortName(), silent.PortName());

    EXPECT_FALSE(drv->get_SerialOpened());
    EXPECT_EQ(drv->SerialOpen(), 0);
    EXPECT_TRUE(drv->get_SerialOpened());
    EXPECT_TRUE(port->Opened());
    EXPECT_EQ(drv->SerialWrite(std::string("\x05\x00", 2)), 0);
    // Short read time-outs make the read below give up quickly.
    EXPECT_EQ(drv->SerialSetTimeouts(10, 0, 50, 0, 50), 0);
    std::string data = "old";
    // Nothing comes back, so the read returns -1 with the no-link description.
    EXPECT_EQ(drv->SerialRead(1, data), -1);
    EXPECT_EQ(drv->get_ResultDescription(), "Нет связи с устройством");
    EXPECT_EQ(drv->SerialClose(), 0);
    EXPECT_FALSE(port->Opened());

    // Through the dispatch the port travels as an interface in the variant.
    TDispatch d = DispatchOf(*drv);
    // Through the dispatch the port comes back as an interface variant that can be queried for
    // ICronalSerialPort.
    TVariant held = d.Call("GetSerialPort");
    ASSERT_EQ(held.Type(), CRONAL_VT_UNKNOWN);
    EXPECT_EQ(held.AsInterface<ICronalSerialPort>()->GetPortName(), silent.PortName());

    // An I2C connection has no serial port.
    drv->put_ConnectionIndex(1);
    EXPECT_THROW(drv->GetSerialPort(), EAutomationError);
    EXPECT_THROW(drv->get_SerialOpened(), EAutomationError);
    EXPECT_EQ(drv->SerialOpen(), -100);
    EXPECT_EQ(drv->get_ResultDescription(), "Invalid connection type");
}

// Without a platform that can show a window nothing is loaded and nothing waits: ShowProperties
// and AboutBox give -100 with the reason; ShowDelaysDlg raises the automation error and leaves
// ResultCode as it was.
TEST_F(DriverTest, DialogsWithoutADisplayFailWithAMessage) {
    struct Case {
        const char* Name;
        const char* Platform;  // QT_QPA_PLATFORM, nullptr: not set
    };
    const Case cases[] = {{"nothing set", nullptr}, {"xcb without DISPLAY", "xcb"},
                          {"wayland without WAYLAND_DISPLAY", "wayland"}, {"empty list", ";"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case sets the platform before the object is made and clears it at the end of the
        // iteration, so the next case starts without it.
        if (c.Platform != nullptr) ::setenv("QT_QPA_PLATFORM", c.Platform, 1);
        auto drv = CreateOffline();
        // A non-default on-time lets the test check that the failed dialogs did not reset the
        // settings.
        drv->put_DeviceOnTime(1200);
        EXPECT_EQ(drv->ShowProperties(), -100);
        const std::string reason = drv->get_ResultDescription();
        EXPECT_TRUE(Contains(reason, "Нет графического дисплея")) << reason;
        try {
            drv->ShowDelaysDlg(0);
            ADD_FAILURE() << "ShowDelaysDlg returned";
        } catch (const EAutomationError& e) {
            // ShowDelaysDlg throws with the same reason that ShowProperties stored.
            EXPECT_EQ(std::string(e.what()), reason);
        }
        EXPECT_EQ(drv->get_ResultCode(), -100);
        EXPECT_EQ(drv->get_ResultDescription(), reason);
        EXPECT_EQ(drv->get_DeviceOnTime(), 1200);
        drv->ClearResult();
        // Called after ClearResult, so the -100 checked next comes from AboutBox itself.
        drv->AboutBox();
        EXPECT_EQ(drv->get_ResultCode(), -100);
        ::unsetenv("QT_QPA_PLATFORM");
    }
}

TEST_F(DriverTest, DialogsWithoutTheirLibraryFailWithAMessage) {
    const std::string lib = std::string(CRONALDRV_LIBRARY);
    // The dialogs library is looked for in the same folder as the driver library.
    const std::string ui = lib.substr(0, lib.rfind('/') + 1) + "libCronalDrvUi.so";
    if (::access(ui.c_str(), F_OK) == 0) GTEST_SKIP() << "the dialogs library is built";
    ::setenv("DISPLAY", ":99", 1);
    // With DISPLAY named, the failure must come from the missing library, not from the lack of a
    // display. DISPLAY is cleared again right after the call.
    auto drv = CreateOffline();
    const int32_t code = drv->ShowProperties();
    ::unsetenv("DISPLAY");
    EXPECT_EQ(code, -100);
    EXPECT_TRUE(Contains(drv->get_ResultDescription(), "libCronalDrvUi.so")) << drv->get_ResultDescription();
}

// A display named but not there, or a platform Qt does not have: the dialogs library says so
// before Qt starts, and the host goes on (Qt would end the process).
TEST_F(DriverTest, DialogsOnADisplayThatIsNotThereFailWithAMessage) {
    const std::string lib = std::string(CRONALDRV_LIBRARY);
    const std::string ui = lib.substr(0, lib.rfind('/') + 1) + "libCronalDrvUi.so";
    if (::access(ui.c_str(), F_OK) != 0) GTEST_SKIP() << "a headless build: no dialogs library";
    struct Case {
        const char* Name;
        const char* Variable;
        const char* Value;
        const char* Reason;
    };
    const Case cases[] = {
        {"no X server", "DISPLAY", ":65000", "нет связи с дисплеем X11 \":65000\""},
        {"no such platform", "QT_QPA_PLATFORM", "nosuchplatform", "нет модуля платформы Qt \"nosuchplatform\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ::setenv(c.Variable, c.Value, 1);
        // Each variable is set before the object is made and cleared at the end of its iteration.
        auto drv = CreateOffline();
        EXPECT_EQ(drv->ShowProperties(), -100);
        EXPECT_TRUE(Contains(drv->get_ResultDescription(), c.Reason)) << drv->get_ResultDescription();
        ::unsetenv(c.Variable);
    }
}

// ---- Trace ----

TEST_F(DriverTest, EveryCallIsTracedBeforeAndAfter) {
    auto drv = CreateOffline();
    // Marked before logging is switched on, so the banner and the Set_LogEnabled line are
    // captured.
    log_.Mark();
    EnableLog(*drv);
    drv->Sale(1, 2.5, 100);
    drv->Failed(5);
    drv->WriteInterfaceParams(14400, 5);
    // SetPowerMode traces under the name SetDevicePower, and only its result line is expected.
    drv->SetPowerMode(0);
    drv->ClearResult();
    drv->get_BaudRate();
    drv->put_BaudRate(4800);
    drv->get_DeviceSerial();
    drv->get_IsFailure();
    drv->get_IsRepOpened();
    drv->get_ConnectionName();
    drv->get_Answer();
    drv->get_CommandAcknowledged();
    drv->GetBaudRates();
    drv->ActivateBin("150600100930", 123, 1234567890, 1, 1, 5, "ABC");
    drv->CancelIO();
    bool state = true;
    drv->SerialReadDTR(state);
    // The refused put writes its first line only, which the final check relies on.
    EXPECT_THROW(drv->put_ConnectionIndex(7), EAutomationError);
    const std::string text = log_.Since();

    // The GetBaudRates line is matched only up to the second rate, because the line separators in
    // the list appear in the encoded form shown. The first WriteInterfaceParams line has a blank
    // after the comma and its result line has none.
    const std::vector<std::string> expected = {
        // the banner of logging switched on
        "[DEBUG] " + std::string(61, '*') + "\r\n",
        "[DEBUG] " + std::string(12, ' ') + "ВЕЛТА-К: Драйвер ЭКЛЗ\r\n",
        "[DEBUG] " + std::string(15, ' ') + "Версия драйвера: 1.0.0.0\r\n",
        "[DEBUG] " + std::string(61, '*') + "\r\n",
        "[TRACE] TCronalDrv.Set_LogEnabled(1)\r\n",
        "[TRACE] TCronalDrv.Sale(1, 2.500, 100.00)\r\n",
        "[TRACE] TCronalDrv.Sale(1, 2.500, 100.00)=-1\r\n",
        "[TRACE] TCronalDrv.Failed(5)\r\n",
        "[TRACE] TCronalDrv.Failed(5)='1'\r\n",
        "[TRACE] TCronalDrv.WriteInterfaceParams(14400, 5)\r\n",
        "[TRACE] TCronalDrv.WriteInterfaceParams(14400,5)=107\r\n",
        "[TRACE] TCronalDrv.SetDevicePower(0)=0\r\n",
        "[TRACE] TCronalDrv.ClearResult.Begin\r\n",
        "[TRACE] TCronalDrv.ClearResult.End\r\n",
        "[TRACE] TCronalDrv.Get_BaudRate\r\n",
        "[TRACE] TCronalDrv.Get_BaudRate=9600\r\n",
        "[TRACE] TCronalDrv.Set_BaudRate\r\n",
        "[TRACE] TCronalDrv.Set_BaudRate(4800)\r\n",
        "[TRACE] TCronalDrv.Get_Serial\r\n",
        "[TRACE] TCronalDrv.Get_Serial=''\r\n",
        "[TRACE] TCronalDrv.Get_IsFailure0\r\n",
        "[TRACE] TCronalDrv.Get_IsRepOpened0\r\n",
        "[TRACE] TCronalDrv.Get_ConnectionName=\"\"\r\n",
        "[TRACE] TCronalDrv.Get_Answer=\r\n",
        "[TRACE] TCronalDrv.Get_CommandAcknowledged=0\r\n",
        "[TRACE] TCronalDrv.GetBaudRates='2400'#$0D''#$0A'4800",
        "[TRACE] TCronalDrv.ActivateBin('150600100930',123,1234567890,1,1,5,'ABC')=-1\r\n",
        "[TRACE] TCronalDrv.CancelIO.Begin\r\n",
        "[TRACE] TCronalDrv.CancelIO.End\r\n",
        "[TRACE] TCronalDrv.SerialReadDTR\r\n",
        "[TRACE] TCronalDrv.SerialReadDTR(0)=0\r\n",
        "[TRACE] TCronalDrv.Set_ConnectionIndex\r\n",
    };
    size_t from = 0;
    for (const std::string& line : expected) {
        const size_t at = text.find(line, from);
        EXPECT_NE(at, std::string::npos) << "missing or out of order: " << line;
        // Each line is searched from where the previous one matched, which checks the order. A
        // missing line leaves the position unchanged, so the lines after it are still checked.
        if (at != std::string::npos) from = at;
    }
    // An accessor that fails writes no second line.
    EXPECT_FALSE(Contains(text, "Set_ConnectionIndex(7)"));
}

// The members the object writes out from the member table trace the call with each argument in
// its type's form: integers, quantities with three decimals, amounts with two, text quoted, byte
// strings in hex, 64-bit numbers in full.
TEST_F(DriverTest, ForwardedCallsTraceTheirArguments) {
    auto drv = CreateOffline();
    log_.Mark();
    EnableLog(*drv);
    struct Case {
        std::function<void(ICronal_1_0&)> call;
        std::string trace;  // the first line; the second adds "=<result>"
    };
    const std::vector<Case> cases = {
        {[](ICronal_1_0& d) { d.ReadStatus1(); }, "ReadStatus1"},
        {[](ICronal_1_0& d) { d.Buy(3, 1.25, 10.5); }, "Buy(3, 1.250, 10.50)"},
        {[](ICronal_1_0& d) { d.RegOperation(1, 2, 0.5, 7); }, "RegOperation(1, 2, 0.500, 7.00)"},
        {[](ICronal_1_0& d) { d.Charge(1.5); }, "Charge(1.50)"},
        {[](ICronal_1_0& d) { d.CloseDay("0101201200", 4); }, "CloseDay('0101201200', 4)"},
        {[](ICronal_1_0& d) { d.ReadDateDepartmentReport(1, "010120", "020120", 2); },
         "ReadDateDepartmentReport(1, '010120', '020120', 2)"},
        {[](ICronal_1_0& d) { d.ReadShortDateReport("010120", "020120"); }, "ReadShortDateReport('010120', '020120')"},
        {[](ICronal_1_0& d) { d.ReadFullDayReport(5, 6); }, "ReadFullDayReport(5, 6)"},
        {[](ICronal_1_0& d) { d.SendCommand("0A0B"); }, "SendCommand('0A0B')"},
        {[](ICronal_1_0& d) { d.WriteText(1, 2, "line"); }, "WriteText(1, 2, 'line')"},
        {[](ICronal_1_0& d) { d.WriteSerial(12345678901ULL); }, "WriteSerial(12345678901)"},
        {[](ICronal_1_0& d) { d.SerialWrite(std::string("\x01\xAB", 2)); }, "SerialWrite(01 AB)"},
        {[](ICronal_1_0& d) { d.GetInterfaceType(0); }, "GetInterfaceType(0)"},
    };
    // All the calls run first, and the log is searched afterwards.
    for (const Case& c : cases) c.call(*drv);
    const std::string text = log_.Since();
    size_t from = 0;
    for (const Case& c : cases) {
        const std::string first = "[TRACE] TCronalDrv." + c.trace + "\r\n";
        const size_t at = text.find(first, from);
        EXPECT_NE(at, std::string::npos) << "missing or out of order: " << c.trace;
        if (at == std::string::npos) continue;
        // The next search starts past the call's own first line, so the result line found must
        // come after it.
        from = at + first.size();
        // Only the part up to "=" is matched, because the results differ from call to call.
        const size_t result = text.find("[TRACE] TCronalDrv." + c.trace + "=", from);
        EXPECT_NE(result, std::string::npos) << "no result line after " << c.trace;
        if (result != std::string::npos) from = result;
    }
}

TEST_F(DriverTest, CreationDestructionAndEventSinkAreTraced) {
    SettingsFile file;
    // Logging is on in the file, so a new object traces from its creation and its Initialize line
    // is captured.
    file.LogEnabled = "1";
    file.Write(DriverEnvironment::SettingsPath());
    log_.Mark();
    auto drv = Create();
    EXPECT_TRUE(drv->get_LogEnabled());

    struct SinkState {
        int released = 0;
    } state;
    // The sink's release callback counts how many times the object lets go of it.
    CronalEventSink sink{&state, [](void*, const char*, const char*) {},
                         [](void* context) { static_cast<SinkState*>(context)->released++; }};
    TDispatch d = DispatchOf(*drv);
    EXPECT_EQ(d.Get()->vtbl->Advise(d.Get(), &sink), CRONAL_S_OK);
    // Advising null releases the current sink exactly once.
    EXPECT_EQ(d.Get()->vtbl->Advise(d.Get(), nullptr), CRONAL_S_OK);
    EXPECT_EQ(state.released, 1);
    // Advised again, the C sink is then displaced by the C++ connection point below.
    EXPECT_EQ(d.Get()->vtbl->Advise(d.Get(), &sink), CRONAL_S_OK);

    // The C++ connection point.
    struct Events : ICronalEvents {
        void LogEvent(const std::string&, const std::string&) override {}
    } events;
    void* p = nullptr;
    ASSERT_EQ(drv->QueryInterface(CRONAL_IID_CONNECTIONPOINT, &p), CRONAL_S_OK);
    TRef<ICronalConnectionPoint> point(static_cast<ICronalConnectionPoint*>(p));
    point->Advise(&events);
    EXPECT_EQ(state.released, 2);  // the C sink let go for the C++ one
    point->Unadvise();
    // Dropping the point, the dispatch and the object in turn lets the object go, and the Destroy
    // line shows that it did.
    point = TRef<ICronalConnectionPoint>();
    d = TDispatch();
    drv = TRef<ICronal_1_0>();

    const std::string text = log_.Since();
    const size_t init = text.find("[TRACE] TCronalDrv.Initialize\r\n");
    const size_t sinkChanged = text.find("[TRACE] TCronalDrv.EventSinkChanged\r\n");
    const size_t destroy = text.find("[TRACE] TCronalDrv.Destroy\r\n");
    EXPECT_NE(init, std::string::npos);
    EXPECT_NE(sinkChanged, std::string::npos);
    EXPECT_NE(destroy, std::string::npos);
    // Initialize must come before the sink change, and the sink change before Destroy.
    EXPECT_LT(init, sinkChanged);
    EXPECT_LT(sinkChanged, destroy);
}

// ---- Settings file ----

class SettingsTest : public DriverTest {
protected:
    static std::string Path() { return DriverEnvironment::SettingsPath(); }
    // Logging on in the process, so that what a load logs before it applies the file is seen.
    void LogOn() {
        // The object exists only to turn logging on. The tests rely on logging staying on after it
        // is gone, so that later loads can be seen in the log.
        auto drv = Create();
        drv->put_LogEnabled(true);
        log_.Mark();
    }
};

TEST_F(SettingsTest, MissingFileIsLoggedAndLeavesTheDefaults) {
    LogOn();
    auto drv = Create();
    const std::string text = log_.Since();
    // SetUp removed the file, so the new object logs the load error and keeps the defaults.
    EXPECT_TRUE(Contains(text, "[ERROR] Error loading parameters from file \"" + Path() + "\"\r\n")) << text;
    EXPECT_EQ(drv->get_PortName(), "COM1");
    EXPECT_FALSE(drv->get_LogEnabled());
}

TEST_F(SettingsTest, OnlyTheText0SwitchesLoggingOff) {
    // Only the text "0" turns logging off. An empty value, "true" and "1" all leave it on.
    const std::pair<const char*, bool> cases[] = {{"", true}, {"true", true}, {"1", true}, {"0", false}};
    for (const auto& [text, enabled] : cases) {
        SCOPED_TRACE(text);
        SettingsFile file;
        file.LogEnabled = text;
        file.Write(Path());
        auto drv = Create();
        EXPECT_EQ(drv->get_LogEnabled(), enabled);
    }
}

TEST_F(SettingsTest, ARefusedBaudRateGivesTheFullDefaultSet) {
    SettingsFile file;
    file.PortName = "/dev/ttyUSB7";
    file.BaudRate = "14400";
    file.ByteTimeout = "77";
    file.RetryCount = "9";
    file.ConnectionIndex = "2";
    file.LogEnabled = "1";
    file.Write(Path());
    LogOn();
    // One refused element drops the whole file, LogEnabled "1" included, and the log gives both
    // the generic line and the baud rate reason.
    auto drv = Create();
    EXPECT_EQ(drv->get_PortName(), "COM1");
    EXPECT_EQ(drv->get_BaudRate(), 9600);
    EXPECT_EQ(drv->get_ByteTimeout(), 1000);
    EXPECT_EQ(drv->get_RetryCount(), 3);
    EXPECT_EQ(drv->get_ConnectionIndex(), 0);
    EXPECT_FALSE(drv->get_LogEnabled());
    const std::string text = log_.Since();
    EXPECT_TRUE(Contains(text, "[ERROR] Error loading parameters from file \"" + Path() + "\"\r\n"));
    EXPECT_TRUE(Contains(text, "[ERROR] Invalid baudrate value (14400)\r\n")) << text;
}

TEST_F(SettingsTest, AnElementThatIsNoIntegerGivesTheFullDefaultSet) {
    SettingsFile file;
    file.PortName = "/dev/ttyUSB7";
    // An empty SignalDelay is not an integer, so even the valid port name is dropped.
    file.SignalDelay = "";
    file.Write(Path());
    auto drv = Create();
    EXPECT_EQ(drv->get_PortName(), "COM1");
}

TEST_F(SettingsTest, ConnectionIndex9StopsApplyingAfterLogEnabled) {
    auto drv = Create();
    // Non-default values are set first, so the checks can tell which file values were applied.
    drv->put_PortName("keep-me");
    drv->put_BaudRate(4800);
    drv->put_LogEnabled(false);
    SettingsFile file;
    file.LogEnabled = "1";
    file.ConnectionIndex = "9";
    file.PortName = "other";
    file.BaudRate = "19200";
    file.Write(Path());
    log_.Mark();
    // LoadParams still returns 0. LogEnabled from the file took effect, while the refused index
    // stopped the port and rate from being applied, so they keep the values set above.
    EXPECT_EQ(drv->LoadParams(), 0);
    EXPECT_TRUE(drv->get_LogEnabled());
    EXPECT_EQ(drv->get_ConnectionIndex(), 0);
    EXPECT_EQ(drv->get_PortName(), "keep-me");
    EXPECT_EQ(drv->get_BaudRate(), 4800);
    const std::string text = log_.Since();
    EXPECT_TRUE(Contains(text, "[ERROR] Ошибка при чтении параметров\r\n")) << text;
    EXPECT_TRUE(Contains(text, "[ERROR] Invalid connection index, 9\r\n")) << text;
}

// What the file could not give is said in LoadParamsError, naming the file, the element and its
// value, and the object talks over the defaults (the engine starts from them, so an index that stops
// the applying leaves no value of the engine's own, such as a power cycle of milliseconds).
TEST_F(SettingsTest, LoadParamsErrorNamesTheFileTheElementAndTheValue) {
    const std::string file = "Файл настроек \"" + Path() + "\": ";
    const std::string defaults = "; используются параметры по умолчанию";
    // A refused ConnectionIndex ends with this text instead of the defaults text.
    const std::string notApplied = "; этот и следующие параметры файла не применены";
    struct Case {
        const char* what;
        std::function<std::string()> content;  // empty function: no file
        std::string error;
    };
    // Builds a file with a non-default port and one change on top, so a failed load shows up as
    // the port going back to COM1.
    auto with = [](std::function<void(SettingsFile&)> change) {
        return [change] {
            SettingsFile f;
            f.PortName = "/dev/ttyUSB7";
            change(f);
            return f.Xml();
        };
    };
    // The unclosed case gives only the text up to the byte position, because the comparison below
    // checks a prefix.
    const std::vector<Case> cases = {
        {"no file", {}, ""},
        {"a good file", with([](SettingsFile&) {}), ""},
        {"baud rate not a number", with([](SettingsFile& f) { f.BaudRate = "fast"; }),
         file + "элемент BaudRate, значение \"fast\": не целое число" + defaults},
        {"baud rate beyond 32 bits", with([](SettingsFile& f) { f.BaudRate = "99999999999"; }),
         file + "элемент BaudRate, значение \"99999999999\": не целое число" + defaults},
        {"baud rate not offered", with([](SettingsFile& f) { f.BaudRate = "14400"; }),
         file + "элемент BaudRate, значение \"14400\": недопустимое значение (допустимы 2400, 4800, 9600, 19200, "
                "38400, 57600, 115200)" + defaults},
        {"power-on time too long", with([](SettingsFile& f) { f.DeviceOnTime = "2147483647"; }),
         file + "элемент DeviceOnTime, значение \"2147483647\": недопустимое значение (допустимо от 0 до 10000 мс)" +
             defaults},
        {"an element missing", [] { return std::string("<root><ConnectionParams/></root>"); },
         file + "нет элемента ConnectionIndex" + defaults},
        {"an empty file", [] { return std::string(); }, file + "файл пустой или в нем нет элементов XML" + defaults},
        {"an unclosed file", [] { return std::string("<root><ConnectionParams><PortName>COM2"); },
         file + "это не XML или XML с ошибкой (байт "},
        {"connection index 99", with([](SettingsFile& f) { f.ConnectionIndex = "99"; }),
         file + "элемент ConnectionIndex, значение \"99\": недопустимое значение (допустимо от 0 до 4)" + notApplied},
        {"connection index -1", with([](SettingsFile& f) { f.ConnectionIndex = "-1"; }),
         file + "элемент ConnectionIndex, значение \"-1\": недопустимое значение (допустимо от 0 до 4)" + notApplied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed first, so that the no-file case really has no file.
        std::remove(Path().c_str());
        if (c.content) WriteFile(Path(), c.content());
        auto drv = Create();
        const std::string error = drv->get_LoadParamsError();
        // Compares only the start of the error. The unclosed-file case relies on this, and an
        // empty expected text is checked in full just below.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
        if (c.error.empty()) {
            EXPECT_EQ(error, "");
        }
        // The dispatch property must give the same text as the C++ accessor.
        EXPECT_EQ(DispatchOf(*drv).Get("LoadParamsError").AsString(), error);
        if (!c.error.empty()) {
            // The defaults, never the engine's own starting values.
            EXPECT_EQ(drv->get_PortName(), "COM1");
            EXPECT_EQ(drv->get_ByteTimeout(), 1000);
            EXPECT_EQ(drv->get_SignalDelay(), 20);
            EXPECT_EQ(drv->get_DeviceOnTime(), 1500);
            EXPECT_EQ(drv->get_DeviceOffTime(), 500);
            EXPECT_EQ(drv->get_ConnectionIndex(), 0);
        }
    }

    // LoadParams reads the file again and says anew.
    SettingsFile bad;
    // An object made while this bad file is in place reports an error. The good file written next
    // lets LoadParams clear it.
    bad.BaudRate = "fast";
    bad.Write(Path());
    auto drv = Create();
    EXPECT_NE(drv->get_LoadParamsError(), "");
    SettingsFile good;
    good.Write(Path());
    EXPECT_EQ(drv->LoadParams(), 0);
    EXPECT_EQ(drv->get_LoadParamsError(), "");
}

TEST_F(SettingsTest, SavedFileHoldsTheTenElementsInOrderAndLoadsBack) {
    auto drv = Create();
    drv->put_PortName("tcp://127.0.0.1:7777");
    drv->put_BaudRate(115200);
    drv->put_ByteTimeout(250);
    drv->put_SignalDelay(7);
    drv->put_RetryCount(5);
    drv->put_DeviceOnTime(3000);
    drv->put_DeviceOffTime(100);
    drv->put_ConnectionIndex(2);
    drv->put_LogEnabled(true);
    // The port name, both times and the connection index all differ from the defaults, so the
    // reload shows each one was saved.
    EXPECT_EQ(drv->SaveParams(), 0);

    const std::string xml = ReadFile(Path());
    const char* order[] = {"<root>", "<ConnectionParams>", "<PortName>tcp://127.0.0.1:7777</PortName>",
                           "<BaudRate>115200</BaudRate>", "<ByteTimeout>250</ByteTimeout>",
                           "<SignalDelay>7</SignalDelay>", "<RetryCount>5</RetryCount>",
                           "<LogEnabled>1</LogEnabled>", "<DeviceOnTime>3000</DeviceOnTime>",
                           "<DeviceOffTime>100</DeviceOffTime>", "<CommandTimeout>1</CommandTimeout>",
                           "<ConnectionIndex>2</ConnectionIndex>", "</ConnectionParams>", "</root>"};
    size_t from = 0;
    for (const char* element : order) {
        const size_t at = xml.find(element, from);
        EXPECT_NE(at, std::string::npos) << element << " in\n" << xml;
        // Each element is searched from where the previous one matched, which checks the order of
        // all fourteen tags.
        if (at != std::string::npos) from = at;
    }
    // Written whole through a temporary file: nothing else is left in the folder.
    for (const auto& entry : std::filesystem::directory_iterator(DriverEnvironment::Dir()))
        EXPECT_TRUE(entry.path().filename() == "Settings.xml" || entry.path().filename() == "log") << entry.path();

    // The first object is released before a second one loads the saved file.
    drv = TRef<ICronal_1_0>();
    auto again = Create();
    EXPECT_EQ(again->get_PortName(), "tcp://127.0.0.1:7777");
    EXPECT_EQ(again->get_BaudRate(), 115200);
    EXPECT_EQ(again->get_ByteTimeout(), 250);
    EXPECT_EQ(again->get_SignalDelay(), 7);
    EXPECT_EQ(again->get_RetryCount(), 5);
    EXPECT_EQ(again->get_DeviceOnTime(), 3000);
    EXPECT_EQ(again->get_DeviceOffTime(), 100);
    EXPECT_EQ(again->get_ConnectionIndex(), 2);
    EXPECT_TRUE(again->get_LogEnabled());
}

TEST_F(SettingsTest, CommandTimeoutIsNeverSavedNorLoaded) {
    auto drv = Create();
    drv->put_CommandTimeout(5000);
    EXPECT_EQ(drv->SaveParams(), 0);
    // The file holds 1 for CommandTimeout whatever the property holds.
    EXPECT_TRUE(Contains(ReadFile(Path()), "<CommandTimeout>1</CommandTimeout>"));
    drv->put_CommandTimeout(700);
    EXPECT_EQ(drv->LoadParams(), 0);
    // LoadParams leaves the value set before it untouched.
    EXPECT_EQ(drv->get_CommandTimeout(), 700);
}

TEST_F(SettingsTest, DeviceOnTime20000IsTakenButRefusesToSave) {
    auto drv = Create();
    EXPECT_EQ(drv->SaveParams(), 0);
    const std::string before = ReadFile(Path());
    drv->put_LogEnabled(true);
    // The property accepts 20000, although the settings file only allows 0 to 10000.
    drv->put_DeviceOnTime(20000);
    EXPECT_EQ(drv->get_DeviceOnTime(), 20000);
    log_.Mark();
    EXPECT_EQ(drv->SaveParams(), 0);
    // SaveParams still returns 0 and leaves the file as it was. The failure shows only in the log.
    EXPECT_EQ(ReadFile(Path()), before);
    const std::string text = log_.Since();
    EXPECT_TRUE(Contains(text, "[ERROR] Ошибка при записи параметров\r\n")) << text;
    EXPECT_TRUE(Contains(text, "[ERROR] Неверное время включения устройства, 20000\r\n")) << text;
}

TEST_F(SettingsTest, AFileThatCannotBeWrittenIsLogged) {
    const std::string blocker = DriverEnvironment::Dir() + "/blocker";
    // A plain file where a folder is needed makes the save fail.
    WriteFile(blocker, "a file, not a folder");
    const std::string path = blocker + "/Settings.xml";
    ::setenv("CRONAL_SETTINGS", path.c_str(), 1);
    auto drv = Create();
    drv->put_LogEnabled(true);
    log_.Mark();
    EXPECT_EQ(drv->SaveParams(), 0);
    ::setenv("CRONAL_SETTINGS", Path().c_str(), 1);
    // The settings path is restored before the blocker is removed, so later tests use the usual
    // file.
    std::remove(blocker.c_str());
    EXPECT_TRUE(Contains(log_.Since(), "[ERROR] Error saving parameters to file \"" + path + "\"\r\n")) << log_.Since();
}

TEST_F(SettingsTest, SetDefaultsResetsTheEngineButWritesNothing) {
    auto drv = Create();
    drv->put_PortName("elsewhere");
    drv->put_BaudRate(57600);
    drv->put_CommandTimeout(5000);
    drv->put_ConnectionIndex(2);
    drv->put_LogEnabled(true);
    EXPECT_EQ(drv->SetDefaults(), 0);
    EXPECT_EQ(drv->get_PortName(), "COM1");
    EXPECT_EQ(drv->get_BaudRate(), 9600);
    EXPECT_EQ(drv->get_CommandTimeout(), 1);
    EXPECT_EQ(drv->get_ConnectionIndex(), 0);
    EXPECT_FALSE(drv->get_LogEnabled());
    // SetUp removed the file, and SetDefaults did not write a new one.
    EXPECT_NE(::access(Path().c_str(), F_OK), 0);
}

}  // namespace
