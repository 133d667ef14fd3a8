// The parameter set and its file on their own: the checked setters, what makes a file fail to
// load (and that a failure gives the whole default set), and how the file is written.
#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "common/Errors.h"
#include "common/LogFile.h"
#include "driver/object/DeviceParams.h"
#include "tests/object/ObjectTestUtil.h"

namespace {

using namespace cronal;
using namespace cronal::test;

// Each case starts from a fresh default set. A case with empty error text must return without
// throwing. Any other case must throw an Exception with exactly that text. So 2400 and 115200 are
// taken and 14400 is refused, and the on-time range takes both 0 and 10000 but not 10001 or -1.
TEST(DeviceParamsTest, CheckedSettersTakeTheirRangeAndRefuseTheRest) {
    struct Case {
        const char* what;
        std::function<void(TDeviceParams&)> set;
        std::string error;  // empty: taken
    };
    const std::vector<Case> cases = {
        {"2400", [](TDeviceParams& p) { p.SetBaudRate(2400); }, ""},
        {"115200", [](TDeviceParams& p) { p.SetBaudRate(115200); }, ""},
        {"14400", [](TDeviceParams& p) { p.SetBaudRate(14400); }, "Invalid baudrate value (14400)"},
        {"0 baud", [](TDeviceParams& p) { p.SetBaudRate(0); }, "Invalid baudrate value (0)"},
        {"on 0", [](TDeviceParams& p) { p.SetDeviceOnTime(0); }, ""},
        {"on 10000", [](TDeviceParams& p) { p.SetDeviceOnTime(10000); }, ""},
        {"on 10001", [](TDeviceParams& p) { p.SetDeviceOnTime(10001); }, "Неверное время включения устройства, 10001"},
        {"on -1", [](TDeviceParams& p) { p.SetDeviceOnTime(-1); }, "Неверное время включения устройства, -1"},
        {"off 10000", [](TDeviceParams& p) { p.SetDeviceOffTime(10000); }, ""},
        {"off 20000", [](TDeviceParams& p) { p.SetDeviceOffTime(20000); },
         "Неверное время выключения устройства, 20000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TDeviceParams params;
        // The copy made before the setter runs lets the catch block check, through TDeviceParams
        // equality, that a refused value left every field as it was.
        const TDeviceParams before = params;
        try {
            c.set(params);
            // Getting here means the setter returned, which only the cases that expect acceptance
            // may do.
            EXPECT_TRUE(c.error.empty()) << "taken";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.error);
            EXPECT_EQ(params, before);  // a refused value changes nothing
        }
    }
}

// Each test gets its own temporary folder and its own settings path. The log folder is shared by
// the whole suite and is made once.
class ParamsFileTest : public ::testing::Test {
protected:
    // This runs before any fixture object is built, so logDir_ already points to a folder when
    // log_ below is constructed from its path.
    static void SetUpTestSuite() {
        // The log of this test program, switched on once for the whole run.
        logDir_ = new TempDir();
        ::setenv("CRONAL_LOG_DIR", logDir_->Path().c_str(), 1);
        Logger().SetEnabled(true);
    }
    static void TearDownTestSuite() {
        Logger().SetEnabled(false);
        delete logDir_;
    }
    // Points CRONAL_SETTINGS at a file in this test's own folder. FileName, Load and Save then all
    // use path_, and no test sees another test's file.
    void SetUp() override {
        path_ = dir_.Path() + "/Settings.xml";
        ::setenv("CRONAL_SETTINGS", path_.c_str(), 1);
    }

    // A parameter set that differs from the defaults everywhere.
    static TDeviceParams Sample() {
        // The baud rate and the two times go through the checked setters, so Sample itself would
        // throw if any of them fell outside its range.
        TDeviceParams p;
        p.PortName = "/dev/ttyUSB1";
        p.SetBaudRate(38400);
        p.RetryCount = 7;
        p.ByteTimeout = 300;
        p.SignalDelay = 40;
        p.ConnectionIndex = 3;
        p.SetDeviceOnTime(2000);
        p.SetDeviceOffTime(800);
        p.LogEnabled = true;
        return p;
    }

    // Inline static, so it needs no definition outside the class. It stays null until
    // SetUpTestSuite creates the folder.
    static inline TempDir* logDir_ = nullptr;
    TempDir dir_;
    std::string path_;
    // Initialised for every test from the suite's log folder. Mark and Since then bound the lines
    // each case checks.
    LogWatch log_{logDir_->Path()};
};

TEST_F(ParamsFileTest, AFileThatFailsAnywhereLoadsAsTheFullDefaultSet) {
    // Only the port name and retry count differ from the defaults. The variants below each change
    // one more element to a value that must fail.
    SettingsFile good;
    good.PortName = "/dev/ttyUSB1";
    good.RetryCount = "7";
    struct Case {
        const char* what;
        std::string content;
        std::string message;  // the log's second line
        std::string warning;  // what Load returns, after "Файл настроек \"<path>\": "
    };
    std::string noRetry = good.Xml();
    // Erases the whole RetryCount line. The length erased is the indented line with the value 7
    // and its newline, so this depends on good.RetryCount being "7" and on Xml writing that
    // indentation.
    noRetry.erase(noRetry.find("    <RetryCount>"), std::string("    <RetryCount>7</RetryCount>\n").size());
    SettingsFile notInt = good;
    notInt.ByteTimeout = "12a";
    SettingsFile wide = good;
    wide.SignalDelay = "99999999999";
    SettingsFile offTime = good;
    offTime.DeviceOffTime = "-5";
    SettingsFile longValue = good;
    // The value is "9600", 100 zeros and a tab, 105 characters in all. The warning shows only its
    // first 40 characters, "9600" and 36 zeros, followed by "...".
    longValue.BaudRate = "9600" + std::string(100, '0') + "\t";
    // In the "an element missing" case the two texts differ: the log reports the empty text that
    // failed integer conversion, while the returned warning names the absent element. Cases with
    // an empty message check only the generic log line.
    const std::vector<Case> cases = {
        {"not XML", "this is not xml", "", "файл пустой или в нем нет элементов XML"},
        {"broken XML", "<root><ConnectionParams></root>", "", "это не XML или XML с ошибкой (байт 26)"},
        {"unclosed", "<root><ConnectionParams>", "", "это не XML или XML с ошибкой (байт 23)"},
        {"empty", "", "", "файл пустой или в нем нет элементов XML"},
        {"another root", "<settings><ConnectionParams/></settings>", "Element \"root\" not found",
         "нет элемента root"},
        {"no ConnectionParams", "<root><Other/></root>", "Element \"ConnectionParams\" not found",
         "нет элемента ConnectionParams"},
        {"an element missing", noRetry, "\"\" не является целым числом", "нет элемента RetryCount"},
        {"not an integer", notInt.Xml(), "\"12a\" не является целым числом",
         "элемент ByteTimeout, значение \"12a\": не целое число"},
        {"wider than 32 bits", wide.Xml(), "\"99999999999\" не является целым числом",
         "элемент SignalDelay, значение \"99999999999\": не целое число"},
        {"refused by a checked setter", offTime.Xml(), "Неверное время выключения устройства, -5",
         "элемент DeviceOffTime, значение \"-5\": недопустимое значение (допустимо от 0 до 10000 мс)"},
        {"a long value is cut", longValue.Xml(), "",
         "элемент BaudRate, значение \"9600" + std::string(36, '0') + "...\": не целое число"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path_, c.content);
        // Each load starts from a set that differs everywhere, so a load that applied some
        // elements before failing would leave a field off its default and break the equality
        // below.
        TDeviceParams params = Sample();
        // Marked before Load, so Since returns only the lines this load wrote.
        log_.Mark();
        const std::string warning = params.Load();
        EXPECT_EQ(params, TDeviceParams());
        // Every failure shares the prefix that names the file and the suffix that says the
        // defaults are used. Only the middle part differs from case to case.
        EXPECT_EQ(warning, "Файл настроек \"" + path_ + "\": " + c.warning + "; используются параметры по умолчанию");
        const std::string text = log_.Since();
        EXPECT_TRUE(Contains(text, "[ERROR] Error loading parameters from file \"" + path_ + "\"\r\n")) << text;
        if (!c.message.empty()) {
            EXPECT_TRUE(Contains(text, "[ERROR] " + c.message + "\r\n")) << text;
        }
    }
    // No file at all is a first start: logged, but nothing to warn about.
    std::remove(path_.c_str());
    // With no file at all, Load returns an empty warning but still resets a non-default set to the
    // defaults.
    TDeviceParams params = Sample();
    EXPECT_EQ(params.Load(), "");
    EXPECT_EQ(params, TDeviceParams());
}

TEST_F(ParamsFileTest, ElementsAreFoundByNameInAnyOrder) {
    // The elements come in a different order from the one Save writes, ByteTimeout has blanks
    // around 300, and CommandTimeout is extra. The load must still equal Sample.
    WriteFile(path_,
              "<root><ConnectionParams>"
              "<ConnectionIndex>3</ConnectionIndex><DeviceOffTime>800</DeviceOffTime>"
              "<DeviceOnTime>2000</DeviceOnTime><CommandTimeout>1</CommandTimeout>"
              "<RetryCount>7</RetryCount><SignalDelay>40</SignalDelay><ByteTimeout> 300 </ByteTimeout>"
              "<BaudRate>38400</BaudRate><PortName>/dev/ttyUSB1</PortName>"
              "</ConnectionParams></root>");
    TDeviceParams params;
    params.LoadFromFile(path_);
    // LogEnabled is missing: a missing element reads as empty text, which is not "0".
    EXPECT_EQ(params, Sample());
}

TEST_F(ParamsFileTest, SaveWritesWholeFilesAndMakesTheFolder) {
    // Neither folder exists yet, so SaveToFile has to create both before it writes.
    const std::string nested = dir_.Path() + "/config/cronal/Settings.xml";
    Sample().SaveToFile(nested);
    TDeviceParams loaded;
    loaded.LoadFromFile(nested);
    EXPECT_EQ(loaded, Sample());

    // Saving over an existing file replaces it and leaves no temporary file beside it.
    TDeviceParams other;
    other.PortName = "COM2";
    // A second save over the same path. The listing after the reload shows that only Settings.xml
    // remains in the folder.
    other.SaveToFile(nested);
    loaded.LoadFromFile(nested);
    EXPECT_EQ(loaded.PortName, "COM2");
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path() + "/config/cronal")) {
        ++files;
        EXPECT_EQ(entry.path().filename(), "Settings.xml");
    }
    EXPECT_EQ(files, 1);
}

TEST_F(ParamsFileTest, TheSettingsOverrideNamesTheFile) {
    // SetUp set CRONAL_SETTINGS to path_, so FileName returns it, and Save and Load without a path
    // use that file.
    EXPECT_EQ(TDeviceParams::FileName(), path_);
    Sample().Save();
    TDeviceParams loaded;
    loaded.Load();
    EXPECT_EQ(loaded, Sample());
}

}  // namespace
