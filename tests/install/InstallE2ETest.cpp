// The installation as a user gets it: `cmake --install` into a temporary DESTDIR, then the installed
// programs, driver, pkg-config file and Python module used from there against the emulator, with
// nothing of the build tree in reach (no CRONALDRV_PATH, a home of their own).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/Emulator.h"
#include "tests/support/Process.h"

#include "CronalVersion.h"

using cronal::test::ReadFile;
using cronal::test::TempDir;
using cronal::test::WriteFile;
using cronal::test::RunProgram;
using cronal::test::TEmulator;
using cronal::test::TRunResult;

namespace fs = std::filesystem;

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test starts from a fresh installation: SetUp installs the build with prefix /usr into
// dest_, so every file lands under dest_/usr, and home_ serves as the user's home.
class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        // DESTDIR places the files under the temporary folder while the paths recorded inside them
        // stay those of /usr.
        TRunResult r = RunProgram({CMAKE_COMMAND, "--install", CRONAL_BUILD_DIR, "--prefix", "/usr"},
                                  {{"DESTDIR", dest_.Path()}});
        ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
        usr_ = dest_.Path() + "/usr";
        libdir_ = usr_ + "/" CRONAL_LIBDIR;
    }

    // The environment of a user of the installation: a home of their own and no overrides.
    std::vector<std::pair<std::string, std::string>> UserEnv() const {
        // Every variable that could point at the build tree or a developer's own files is listed
        // with an empty value.
        return {{"HOME", home_.Path()},         {"XDG_CONFIG_HOME", ""},   {"XDG_STATE_HOME", ""},
                {"CRONAL_SETTINGS", ""},        {"CRONAL_LOG_DIR", ""},    {"CRONALTST_SETTINGS", ""},
                {"CRONALDRV_PATH", ""},         {"LD_LIBRARY_PATH", ""},   {"PYTHONPATH", ""}};
    }
    // Runs the installed cronal, never the build tree's, with the user's environment.
    TRunResult Installed(const std::vector<std::string>& args) const {
        std::vector<std::string> full = {usr_ + "/bin/cronal"};
        full.insert(full.end(), args.begin(), args.end());
        return RunProgram(full, UserEnv());
    }
    // Every file of the installation with its size and time, to see that nothing is written there.
    std::set<std::string> Snapshot() const {
        std::set<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(dest_.Path())) {
            // The error_code form keeps a file that cannot be read from throwing. Anything that is
            // not a regular file counts as size 0.
            std::error_code ec;
            auto size = e.is_regular_file() ? e.file_size() : 0;
            auto time = fs::last_write_time(e.path(), ec).time_since_epoch().count();
            // Path, size and time go into one string, so comparing two sets shows added, removed
            // or changed files.
            files.insert(e.path().string() + " " + std::to_string(size) + " " + std::to_string(time));
        }
        return files;
    }

    TempDir dest_, home_;
    std::string usr_, libdir_;
};

std::string Describe(const TRunResult& r) { return "exit " + std::to_string(r.ExitCode) + "\n" + r.Out + r.Err; }

TEST_F(InstallTest, TheLayoutHasEveryFile) {
    const char* files[] = {
        "bin/cronal",
        "bin/eklz-emu",
        CRONAL_LIBDIR "/libCronalDrv.so.1",
        CRONAL_LIBDIR "/libCronalDrv.so",
        CRONAL_LIBDIR "/pkgconfig/cronaldrv.pc",
        "include/cronal/Cronal.h",
        "include/cronal/CronalAbi.h",
        "lib/python3/dist-packages/cronal.py",
        "share/man/man1/cronal.1.gz",
        "share/man/man1/eklz-emu.1.gz",
        "share/bash-completion/completions/cronal",
        "lib/udev/rules.d/60-cronal-ftdi.rules",
        "share/doc/cronal/copyright",
        "share/doc/cronal/changelog.gz",
    };
    // Each path is relative to the installation's /usr.
    for (const char* file : files) EXPECT_TRUE(fs::exists(usr_ + "/" + file)) << file;
    // The library's name for the loader, and the link for linking hosts.
    EXPECT_EQ(fs::read_symlink(libdir_ + "/libCronalDrv.so").string(), "libCronalDrv.so.1");
    // readelf -d lists the dynamic section; the soname must name the versioned file that the link
    // points to.
    TRunResult r = RunProgram({"/bin/sh", "-c", "readelf -d " + libdir_ + "/libCronalDrv.so.1"});
    EXPECT_TRUE(Has(r.Out, "Library soname: [libCronalDrv.so.1]")) << r.Out;
    // The front end finds the driver relative to itself, never in the build tree.
    r = RunProgram({"/bin/sh", "-c", "readelf -d " + usr_ + "/bin/cronal"});
    EXPECT_TRUE(Has(r.Out, "[$ORIGIN/../" CRONAL_LIBDIR "]")) << r.Out;
    EXPECT_FALSE(Has(r.Out, CRONAL_BUILD_DIR)) << r.Out;
    // The udev rule for FTDI devices must hand them to the dialout group.
    EXPECT_TRUE(Has(ReadFile(usr_ + "/lib/udev/rules.d/60-cronal-ftdi.rules"), "GROUP=\"dialout\""));
}

TEST_F(InstallTest, TheInstalledCronalRunsAgainstTheEmulatorAndNeverWritesIntoTheInstallation) {
    TRunResult r = Installed({"--version"});
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_EQ(r.Out, "cronal " CRONAL_VERSION_TEXT "\n");

    r = Installed({"--help"});
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    // Each subcommand must appear as an entry indented by two spaces and followed by a space, the
    // form Section in the command docs test reads.
    for (const char* sub : {"status", "check", "archive", "register", "tape", "interface", "app-settings", "dump"})
        EXPECT_TRUE(Has(r.Out, std::string("\n  ") + sub + " ")) << sub << "\n" << r.Out;

    // Taken before anything runs against the emulator, so any write the later commands make into
    // the installation shows up in the comparison at the end.
    const std::set<std::string> before = Snapshot();
    TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp, {"--preset"});
    // The emulator serves the preset device on TCP, and its address goes in as --port.
    r = Installed({"--port", emu.Where(), "check"});
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_TRUE(Has(r.Out, "Ошибок не обнаружено.")) << r.Out;
    EXPECT_TRUE(Has(r.Out, "Номер ЭКЛЗ  : 0001234567")) << r.Out;

    // Settings, the driver's log and the program's settings go to the user's folders.
    r = Installed({"--port", emu.Where(), "settings", "--log", "on", "--save"});
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    const std::string config = home_.Path() + "/.config/cronal/";
    EXPECT_TRUE(Has(ReadFile(config + "Settings.xml"), "<LogEnabled>1</LogEnabled>"));
    // No --port here: the port saved by the previous command must be used.
    r = Installed({"status"});  // the saved port
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    const std::string logDir = home_.Path() + "/.local/state/cronal/Log";
    ASSERT_TRUE(fs::exists(logDir));
    bool driverLog = false;
    // At least one file in the log folder must start with CronalDrv_.
    for (const auto& e : fs::directory_iterator(logDir))
        driverLog = driverLog || e.path().filename().string().rfind("CronalDrv_", 0) == 0;
    EXPECT_TRUE(driverLog) << "the installed driver, not the build tree's, wrote the log";
    r = Installed({"app-settings", "--company", "ЦТО"});
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_TRUE(Has(ReadFile(config + "CronalTst.xml"), "<CompanyName>ЦТО</CompanyName>"));

    EXPECT_EQ(Snapshot(), before) << "the installation was written to";
}

TEST_F(InstallTest, PkgConfigBuildsAHostThatLoadsTheDriver) {
    const std::string host = home_.Path() + "/host";
    // The host program is built from this source against the installed header and library only.
    WriteFile(host + ".cpp", R"(// A host of the installed driver: creates the object through the factory it links and
// reads status 1 of the device at the port given.
#include <cronal/Cronal.h>
#include <cstdio>
int main(int argc, char** argv) {
    void* object = nullptr;
    if (CronalCreateObject(CRONAL_PROGID, CRONAL_IID_ICRONAL_1_0, &object) != CRONAL_S_OK) return 3;
    cronal::TRef<cronal::ICronal_1_0> drv(static_cast<cronal::ICronal_1_0*>(object));
    drv->put_PortName(argv[1]);
    int32_t rc = drv->ReadStatus1();
    std::printf("%d %s\n", rc, drv->get_DeviceSerial().c_str());
    return rc == 0 ? 0 : 1;
}
)");
    auto env = UserEnv();
    // pkg-config reads the installed .pc file through PKG_CONFIG_PATH.
    env.push_back({"PKG_CONFIG_PATH", libdir_ + "/pkgconfig"});
    TRunResult flags = RunProgram({"/bin/sh", "-c", "pkg-config --cflags --libs cronaldrv"}, env);
    ASSERT_EQ(flags.ExitCode, 0) << Describe(flags);
    EXPECT_TRUE(Has(flags.Out, "-lCronalDrv")) << flags.Out;
    // The flags must name paths under the DESTDIR folder.
    EXPECT_TRUE(Has(flags.Out, dest_.Path())) << "the flags point into the installation: " << flags.Out;
    TRunResult built = RunProgram({"/bin/sh", "-c",
                                   std::string(CRONAL_CXX) + " -std=c++17 -o " + host + " " + host +
                                       ".cpp $(pkg-config --cflags --libs cronaldrv)"},
                                  env);
    ASSERT_EQ(built.ExitCode, 0) << Describe(built);

    TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp, {"--preset"});
    // Replaces the last entry, PKG_CONFIG_PATH: to run, the host needs the loader to find the
    // installed library instead.
    env.back() = {"LD_LIBRARY_PATH", libdir_};
    TRunResult r = RunProgram({host, emu.Where()}, env);
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    // Result 0 and the preset device's serial.
    EXPECT_EQ(r.Out, "0 1234567\n");
}

TEST_F(InstallTest, ThePythonHostRunsFromTheInstalledModule) {
    TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp, {"--preset"});
    auto env = UserEnv();
    // The module comes from the installed dist-packages, and the library from the installed
    // libdir.
    env.push_back({"PYTHONPATH", usr_ + "/lib/python3/dist-packages"});
    env.push_back({"LD_LIBRARY_PATH", libdir_});
    TRunResult r = RunProgram({PYTHON3_PATH, "-c",
                               "import sys, cronal\n"
                               "d = cronal.CronalDrv()\n"
                               "d.PortName = sys.argv[1]\n"
                               "print(cronal.__file__.startswith(sys.argv[2]), d.ReadStatus1(), d.DeviceSerial)\n",
                               emu.Where(), usr_},
                              env);
    // True shows the module was loaded from under usr_, followed by the result 0 and the serial.
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_EQ(r.Out, "True 0 1234567\n");
}

}  // namespace
