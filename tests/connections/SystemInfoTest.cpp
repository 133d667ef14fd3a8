// The port list, over a fake /sys/class/tty and /dev built in a temporary folder.
#include "driver/connections/SystemInfo.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TempDir.h"

namespace cronal {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

class SystemInfoTest : public ::testing::Test {
protected:
    std::string Sys() const { return dir.Path() + "/sys"; }
    std::string Dev() const { return dir.Path() + "/dev"; }

    // A tty as the kernel shows it: a folder, a device link when hardware is behind it, the
    // UART type for serial-core ports, and the node in /dev.
    void AddTty(const std::string& name, bool device, const char* uartType = nullptr, bool node = true) {
        fs::create_directories(Sys() + "/" + name);
        if (device) fs::create_directories(Sys() + "/" + name + "/device");
        if (uartType) WriteFile(Sys() + "/" + name + "/type", std::string(uartType) + "\n");
        fs::create_directories(Dev());
        if (node) WriteFile(Dev() + "/" + name, "");
    }

    TempDir dir;
};

TEST_F(SystemInfoTest, ListsPortsWithHardwareSortedByKindAndNumber) {
    AddTty("ttyUSB1", true);
    AddTty("ttyS10", true, "4");
    AddTty("ttyACM0", true);
    AddTty("ttyS2", true, "4");
    AddTty("ttyS1", true, "0");            // placeholder: no UART found
    AddTty("ttyUSB0", true);
    AddTty("ttyAMA0", true);
    AddTty("tty0", false);                 // virtual console
    AddTty("console", false);
    AddTty("ttyUSB7", true, nullptr, false);  // gone from /dev

    auto list = TSystemInfo::GetPortList(Sys(), Dev());
    std::vector<std::string> names;
    for (const auto& port : list) names.push_back(port.Name);
    std::vector<std::string> expected = {Dev() + "/ttyS2",   Dev() + "/ttyS10",  Dev() + "/ttyUSB0",
                                         Dev() + "/ttyUSB1", Dev() + "/ttyACM0", Dev() + "/ttyAMA0"};
    EXPECT_EQ(names, expected);
    ASSERT_EQ(list.size(), expected.size());
    EXPECT_EQ(list[1].Kind, 0);
    EXPECT_EQ(list[1].Number, 10);
    EXPECT_EQ(list[3].Kind, 1);
    EXPECT_EQ(list[5].Kind, 3);

    EXPECT_EQ(TSystemInfo::GetPortNames(Sys(), Dev()),
              Dev() + "/ttyS2\r\n" + Dev() + "/ttyS10\r\n" + Dev() + "/ttyUSB0\r\n" + Dev() + "/ttyUSB1\r\n" +
                  Dev() + "/ttyACM0\r\n" + Dev() + "/ttyAMA0\r\n");
}

TEST_F(SystemInfoTest, NoPortsGiveAnEmptyListAndEmptyText) {
    AddTty("tty1", false);
    EXPECT_TRUE(TSystemInfo::GetPortList(Sys(), Dev()).empty());
    EXPECT_EQ(TSystemInfo::GetPortNames(Sys(), Dev()), "");
    EXPECT_EQ(TSystemInfo::GetPortNames(dir.Path() + "/missing", Dev()), "");
}

}  // namespace
}  // namespace cronal
