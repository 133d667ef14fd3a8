// The main of the GUI tests: a QApplication on the offscreen platform (unless the caller chose one),
// the core's hand-off bound to its event loop, and a folder of its own for the process's settings,
// form storage and logs. No graphical display is used, so the driver never shows its own dialogs.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"
#include "testprog/ui/EventLoopSync.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    cronal::test::TempDir home;
    const std::string dir = home.Path();
    std::filesystem::create_directories(dir + "/config");
    std::filesystem::create_directories(dir + "/runtime");
    std::filesystem::permissions(dir + "/runtime", std::filesystem::perms::owner_all);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir + "/runtime").c_str(), 1);
    setenv("CRONALTST_SETTINGS", (dir + "/CronalTst.xml").c_str(), 1);
    setenv("CRONAL_SETTINGS", (dir + "/Settings.xml").c_str(), 1);
    setenv("CRONAL_LOG_DIR", (dir + "/log").c_str(), 1);
    setenv("CRONALDRV_PATH", CRONALDRV_LIB, 1);

    QApplication app(argc, argv);
    QApplication::setOrganizationName("cronal");
    QApplication::setApplicationName("CronalTst");
    cronal::tst::BindSynchronizeToEventLoop();
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    cronal::tst::UnbindSynchronize();
    return result;
}
