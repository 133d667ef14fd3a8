// The test program's settings file: defaults, round trip, the reading rules and the two log lines
// on every failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/TempDir.h"
#include "common/LogFile.h"
#include "testprog/AppSettings.h"
#include "testprog/FileUtils.h"

using cronal::test::ReadFile;
using cronal::test::TempDir;
using cronal::test::WriteFile;
using cronal::tst::TAppSettings;

namespace {

// Each test gets its own empty folder in dir_ for the settings file, while logDir_ is shared by
// the whole suite. Tests note the log's size before a call and then read only what was appended
// after it.
class AppSettingsTest : public ::testing::Test {
protected:
    // The log folder is created once and held through a static pointer so that it outlives every
    // test. TearDownTestSuite switches logging off before it deletes the folder.
    static void SetUpTestSuite() {
        // The program's log, switched on into a folder of this test run.
        logDir_ = new TempDir();
        setenv("CRONAL_LOG_DIR", logDir_->Path().c_str(), 1);
        cronal::Logger().SetEnabled(true);
    }
    static void TearDownTestSuite() {
        cronal::Logger().SetEnabled(false);
        delete logDir_;
    }
    std::string File(const std::string& name = "CronalTst.xml") const { return dir_.Path() + "/" + name; }
    // ReadFile gives an empty string while the daily file does not exist yet. A size taken then is
    // 0, so NewLog returns everything written since.
    static std::string Log() { return ReadFile(cronal::Logger().DailyFileName()); }
    static std::string NewLog(size_t from) { return Log().substr(from); }

    TempDir dir_;
    static TempDir* logDir_;
};

TempDir* AppSettingsTest::logDir_ = nullptr;

std::string Xml(const std::string& params) {
    return "<?xml version=\"1.0\"?>\n<root>\n  <Params>\n" + params + "  </Params>\n</root>\n";
}

}  // namespace

TEST_F(AppSettingsTest, SavedValuesComeBackInTheSpecifiedLayout) {
    TAppSettings s(File());
    // Quotes, an ampersand and Cyrillic text must come back unchanged through the XML round trip.
    s.CompanyName = "ООО \"Велта-К\" & партнёры";
    s.DirectorName = "Иванов И. И.";
    s.SimpleInterface = false;
    ASSERT_TRUE(s.Save());

    // The SimpleInterface search includes the following '<', so it matches only the value 0 with
    // its closing tag right after it.
    std::string text = ReadFile(File());
    size_t a = text.find("<CompanyName>"), b = text.find("<DirectorName>"), c = text.find("<SimpleInterface>0<");
    ASSERT_NE(text.find("<root>"), std::string::npos);
    ASSERT_NE(text.find("<Params>"), std::string::npos);
    ASSERT_TRUE(a != std::string::npos && b != std::string::npos && c != std::string::npos) << text;
    EXPECT_TRUE(a < b && b < c) << text;

    TAppSettings loaded(File());
    loaded.Load();
    EXPECT_EQ(loaded.CompanyName, s.CompanyName);
    EXPECT_EQ(loaded.DirectorName, s.DirectorName);
    EXPECT_FALSE(loaded.SimpleInterface);

    // Nothing but the file itself is left in the folder.
    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir_.Path())) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
}

TEST_F(AppSettingsTest, SimpleInterfaceIsTrueUnlessTheTextIsZero) {
    const struct {
        const char* element;
        bool expected;
    } cases[] = {
        {"<SimpleInterface>0</SimpleInterface>", false},
        {"<SimpleInterface>1</SimpleInterface>", true},
        {"<SimpleInterface>no</SimpleInterface>", true},
        {"<SimpleInterface></SimpleInterface>", true},
        {"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        WriteFile(File(), Xml(std::string("<CompanyName>X</CompanyName>") + c.element));
        TAppSettings s(File());
        // Starting from the opposite of the expected value proves that Load sets the field in
        // every case. Only the exact text 0 gives false; other text, empty text or a missing
        // element give true.
        s.SimpleInterface = !c.expected;
        s.Load();
        EXPECT_EQ(s.SimpleInterface, c.expected);
        EXPECT_EQ(s.CompanyName, "X");
    }
}

TEST_F(AppSettingsTest, UnreadableFileLeavesDefaultsAndLogsTwoLines) {
    const struct {
        const char* name;
        const char* content;  // nullptr: no file at all
    } cases[] = {
        {"missing", nullptr},
        {"not XML", "this is not XML"},
        {"no Params", "<?xml version=\"1.0\"?><root><Other/></root>"},
        {"other root", "<?xml version=\"1.0\"?><settings><Params/></settings>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // filesystem::remove does not throw when the file is absent. The missing case writes
        // nothing afterwards, so Load finds no file.
        std::filesystem::remove(File());
        if (c.content) WriteFile(File(), c.content);
        TAppSettings s(File());
        // Non-default values set before Load show that a failed Load resets every field to its
        // default: empty names and SimpleInterface true.
        s.CompanyName = "left over";
        s.DirectorName = "left over";
        s.SimpleInterface = false;
        size_t before = Log().size();
        s.Load();
        EXPECT_EQ(s.CompanyName, "");
        EXPECT_EQ(s.DirectorName, "");
        EXPECT_TRUE(s.SimpleInterface);
        std::string lines = NewLog(before);
        EXPECT_NE(lines.find("[ERROR] Error loading parameters from file \"" + File() + "\""), std::string::npos)
            << lines;
        // Exactly two newline characters appear in the appended text, the first line naming the
        // quoted path.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
    }
}

TEST_F(AppSettingsTest, FailedSaveLogsTwoLinesAndKeepsTheOldFile) {
    // The settings folder is a plain file: nothing can be created under it.
    WriteFile(File("blocker"), "x");
    // The parent of this path is a regular file, so nothing can be created under it. The unchanged
    // content of the blocker shows that Save did not write over it.
    TAppSettings s(File("blocker") + "/CronalTst.xml");
    size_t before = Log().size();
    EXPECT_FALSE(s.Save());
    std::string lines = NewLog(before);
    EXPECT_NE(lines.find("[ERROR] Error saving parameters to file \"" + s.FileName() + "\""), std::string::npos)
        << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
    EXPECT_EQ(ReadFile(File("blocker")), "x");
}

TEST_F(AppSettingsTest, FileNameComesFromTheEnvironmentOrTheBuildTree) {
    // The environment variable takes precedence. Once it is unset, the name falls back to the
    // build directory, compared in canonical form so that symbolic links do not spoil the match.
    setenv("CRONALTST_SETTINGS", File("given.xml").c_str(), 1);
    EXPECT_EQ(TAppSettings::DefaultFileName(), File("given.xml"));
    unsetenv("CRONALTST_SETTINGS");
    // Every program of the build tree (this test, cronal, CronalTst) shares the one file at its top.
    EXPECT_EQ(TAppSettings::DefaultFileName(),
              std::filesystem::canonical(CRONAL_BUILD_DIR).string() + "/CronalTst.xml");
}

// Where the program writes its own files: beside itself when it may, else the per-user folder.
TEST(ProgramOutputDirTest, BesideTheProgramOnlyWhenItMayWriteThere) {
    TempDir dir;
    TempDir config;
    const char* before = std::getenv("XDG_CONFIG_HOME");
    // The value is copied before setenv, which may invalidate the pointer getenv returned. It is
    // put back at the end so that later tests see the original environment.
    const std::string saved = before ? before : "";
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    const std::filesystem::path userDir = std::filesystem::path(config.Path()) / "cronal";
    std::filesystem::create_directories(dir.Path() + "/bin");
    // The user folder is XDG_CONFIG_HOME/cronal. An existing, writable folder named bin still
    // leads there, as do a missing folder and an empty path.
    struct Case {
        std::string exeDir;
        std::filesystem::path expected;
    } cases[] = {
        {dir.Path(), dir.Path()},                   // a folder of a program that is not installed
        {dir.Path() + "/bin", userDir},             // an installed program's folder
        {dir.Path() + "/missing", userDir},         // a folder that cannot be written
        {"", userDir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exeDir);
        EXPECT_EQ(cronal::tst::ProgramOutputDir(c.exeDir), c.expected);
    }
    EXPECT_TRUE(std::filesystem::is_directory(userDir)) << "made when missing";
    if (before) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}
