// Binding the real driver library: a program started where the driver cannot be found gets the
// two-line message with the places looked in and what was found there, and binds on a later call
// once the driver can be found, without a restart.
// One test in its own program: a bound library stays loaded for the life of the process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"
#include "common/Errors.h"
#include "testprog/CrDevice.h"

using namespace cronal::tst;

TEST(DriverBinding, NotRegisteredUntilTheLibraryCanBeFound) {
    cronal::test::TempDir dir;
    setenv("CRONAL_SETTINGS", (dir.Path() + "/Settings.xml").c_str(), 1);
    setenv("CRONAL_LOG_DIR", dir.Path().c_str(), 1);
    const std::string heading = "Драйвер ЭКЛЗ не зарегистрирован.\r\nНеобходимо установить драйвер ЭКЛЗ\r\n"
                                "Библиотека драйвера не загружена. Места поиска: ";
    const std::string broken = dir.Path() + "/broken/libCronalDrv.so";
    std::filesystem::create_directory(dir.Path() + "/broken");
    cronal::test::WriteFile(broken, "not a library");
    struct Case {
        std::string path;  // CRONALDRV_PATH
        std::string says;  // what the message says of that place
    } cases[] = {
        {dir.Path(), dir.Path() + "/libCronalDrv.so (CRONALDRV_PATH): нет файла; "},  // a folder without it
        {dir.Path() + "/missing.so", dir.Path() + "/missing.so (CRONALDRV_PATH): нет файла; "},
        {broken, broken + " (CRONALDRV_PATH): " + broken + ": "},  // the loader's own words follow
    };

    TCrDevice client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        setenv("CRONALDRV_PATH", c.path.c_str(), 1);
        try {
            client.ClearResult();
            FAIL() << "bound without a driver";
        } catch (const cronal::Exception& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind(heading, 0), 0u) << text;
            EXPECT_NE(text.find(c.says), std::string::npos) << text;
            EXPECT_NE(text.find("(рядом с программой): нет файла"), std::string::npos) << text;
            EXPECT_NE(text.find("libCronalDrv.so (пути загрузчика: LD_LIBRARY_PATH"), std::string::npos) << text;
        }
        EXPECT_FALSE(client.DriverCreated());
    }

    setenv("CRONALDRV_PATH", CRONALDRV_LIB, 1);
    client.ClearResult();
    EXPECT_TRUE(client.DriverCreated());
    EXPECT_EQ(client.ResultDescription(), "Ошибок нет");
    EXPECT_EQ(client.PageSize(), 512);
}
