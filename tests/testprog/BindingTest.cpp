// Binding the real driver library: a program started where the driver cannot be found gets the
// two-line message, and binds on a later call once the driver can be found, without a restart.
// One test in its own program: a bound library stays loaded for the life of the process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../common/TempDir.h"
#include "common/Errors.h"
#include "testprog/CrDevice.h"

using namespace cronal::tst;

TEST(DriverBinding, NotRegisteredUntilTheLibraryCanBeFound) {
    cronal::testing::TempDir dir;
    setenv("CRONAL_SETTINGS", (dir.Path() + "/Settings.xml").c_str(), 1);
    setenv("CRONAL_LOG_DIR", dir.Path().c_str(), 1);
    setenv("CRONALDRV_PATH", dir.Path().c_str(), 1);  // a folder without the library

    TCrDevice client;
    try {
        client.ClearResult();
        FAIL() << "bound without a driver";
    } catch (const cronal::Exception& e) {
        EXPECT_STREQ(e.what(), "Драйвер ЭКЛЗ не зарегистрирован.\r\nНеобходимо установить драйвер ЭКЛЗ");
    }
    EXPECT_FALSE(client.DriverCreated());

    setenv("CRONALDRV_PATH", CRONALDRV_LIB, 1);
    client.ClearResult();
    EXPECT_TRUE(client.DriverCreated());
    EXPECT_EQ(client.ResultDescription(), "Ошибок нет");
    EXPECT_EQ(client.PageSize(), 512);
}
