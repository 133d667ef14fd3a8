// The widget tests run offscreen in one QApplication, as a host with Qt of its own would have it;
// the driver is the real libCronalDrv.so, which loads libCronalDrvUi.so beside it.
#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("CRONALDRV_PATH", CRONALDRV_LIBRARY, 1);
    // Qt wants a private runtime folder; without one it warns on every run.
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        char dir[] = "/tmp/cronal-ui-runtime-XXXXXX";
        if (::mkdtemp(dir) != nullptr) ::setenv("XDG_RUNTIME_DIR", dir, 1);
    }
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr &&
        std::string(runtime).rfind("/tmp/cronal-ui-runtime-", 0) == 0) {
        std::error_code ec;
        std::filesystem::remove_all(runtime, ec);
    }
    return result;
}
