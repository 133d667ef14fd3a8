// Module helpers: the version compiled in, and the name and folder of the module holding the code.
#include "common/ModuleInfo.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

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

}  // namespace
}  // namespace cronal
