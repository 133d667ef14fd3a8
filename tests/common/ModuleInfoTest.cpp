// Module helpers: the version compiled in, and the name and folder of the module holding the code.
#include "common/ModuleInfo.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tests/support/TempDir.h"

#include "CronalVersion.h"

namespace cronal {
namespace {

TEST(ModuleInfoTest, VersionHasFourNumbers) {
    EXPECT_TRUE(std::regex_match(ModuleVersion(), std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << ModuleVersion();
    EXPECT_EQ(ModuleVersion().substr(0, ModuleVersion().find('.')), std::to_string(CRONAL_VERSION_MAJOR));
}

TEST(ModuleInfoTest, InAProgramTheModuleIsTheProgram) {
    std::string exe = std::filesystem::canonical("/proc/self/exe").string();
    EXPECT_EQ(ExeDir(), exe.substr(0, exe.rfind('/') + 1));
    EXPECT_EQ(ModuleDir(), ExeDir());
    EXPECT_EQ(ModuleName(), "common_moduleinfo_test");
}

TEST(ModuleInfoTest, InASharedLibraryTheModuleIsTheLibrary) {
    void* lib = dlopen(CRONAL_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using Probe = void (*)(std::string*, std::string*);
    auto probe = reinterpret_cast<Probe>(dlsym(lib, "CronalProbeModule"));
    ASSERT_NE(probe, nullptr) << dlerror();
    std::string name, dir;
    probe(&name, &dir);
    EXPECT_EQ(name, "CronalProbe");  // libCronalProbe.so without "lib" and ".so"
    std::string path = std::filesystem::canonical(CRONAL_PROBE_PATH).string();
    EXPECT_EQ(dir, path.substr(0, path.rfind('/') + 1));
    dlclose(lib);
}

// Where programs and libraries write their settings and logs depends on where they live: a build
// tree keeps them beside the programs, an installation never does.
TEST(ModuleInfoTest, BuildTreesAndInstalledFolders) {
    test::TempDir tmp;
    const std::string build = tmp.Path() + "/build/";
    std::filesystem::create_directories(build + "lib");
    std::filesystem::create_directories(build + "stage/usr/bin");
    std::filesystem::create_directories(tmp.Path() + "/usr/local/bin");
    test::WriteFile(build + BuildTreeMarker, "x");
    std::filesystem::create_directories(tmp.Path() + "/fake/" + BuildTreeMarker);  // a folder, not the marker

    struct Case {
        std::string Dir;
        std::string Root;  // BuildTreeRoot
        bool Installed;
    };
    const Case cases[] = {
        {build, build, false},
        {build + "lib/", build, false},                  // the driver in the build tree
        {build + "lib", build, false},
        {build + "stage/usr/bin/", build, false},         // a staging folder inside the build tree
        {tmp.Path() + "/usr/local/bin/", "", true},       // a DESTDIR installation
        {tmp.Path() + "/fake/", "", false},
        {tmp.Path() + "/", "", false},                    // a folder of its own: beside the program
        {"/usr/bin/", "", true},
        {"/usr/sbin", "", true},
        {"/usr/lib/x86_64-linux-gnu/", "", true},
        {"/usr/local/lib/", "", true},
        {"/usr/libexec/cronal/", "", true},
        {"/opt/kassa/app/", "", false},
        {"/opt/kassa/bin/", "", true},
        {"/opt/library/", "", false},                     // "library" is not "lib"
        {"", "", false},
        {"relative/bin/", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildTreeRoot(c.Dir), c.Root) << c.Dir;
        EXPECT_EQ(IsInstalledDir(c.Dir), c.Installed) << c.Dir;
    }
}

TEST(ModuleInfoTest, TestsRunInTheirBuildTree) {
    EXPECT_FALSE(BuildTreeRoot(ExeDir()).empty()) << ExeDir();
    EXPECT_FALSE(IsInstalledDir(ExeDir()));
}

}  // namespace
}  // namespace cronal
