// Format writes numbers with a decimal point also when the process runs under a locale whose
// separator is a comma (as a Qt program does once it has taken the user's locale), and leaves that
// locale as it found it.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/Format.h"

using cronal::Format;

namespace {

// Switches the process to ru_RU.UTF-8 from the build tree's locale folder; restores "C" after.
class RussianLocale : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("LOCPATH", CRONAL_TEST_LOCPATH, 1);
        if (std::setlocale(LC_ALL, "ru_RU.UTF-8") == nullptr) GTEST_SKIP() << "ru_RU.UTF-8 could not be made";
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        ASSERT_STREQ(probe, "1,5") << "the locale in force writes a decimal comma";
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

}  // namespace

TEST_F(RussianLocale, NumbersKeepTheDecimalPoint) {
    struct Case {
        std::string text, expected;
    } cases[] = {
        {Format("Итог документа : %.2f", 1234.5), "Итог документа : 1234.50"},
        {Format("%.3f", 0.25), "0.250"},
        {Format("%g", 2.5), "2.5"},
        {Format("%d %s", 1000000, "ок"), "1000000 ок"},
        // Longer than the stack buffer.
        {Format("%300.1f", 1.5).substr(297), "1.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);

    char after[16];
    std::snprintf(after, sizeof after, "%.1f", 1.5);
    EXPECT_STREQ(after, "1,5") << "the process's locale is left as it was";
}
