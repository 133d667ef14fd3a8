// Under a locale whose decimal separator is a comma (Qt takes the user's locale when the program
// starts), the status lines keep their decimal point and decimal input is read with a point. Runs
// in the CTest entry tstui_russian_locale, which starts the tests under ru_RU.UTF-8; skipped
// elsewhere.
#include <clocale>

#include "tests/testprog_ui/GuiTestUtil.h"

using namespace guitest;

TEST_F(GuiTest, UnderARussianLocaleNumbersKeepTheirPoint) {
    if (std::string(std::localeconv()->decimal_point) != ",")
        GTEST_SKIP() << "needs a locale with a decimal comma (CTest: tstui_russian_locale)";
    StartEmu();
    OpenMain();
    TAppPage* status = Select("Состояние");
    Click(status, "Состояние по коду 1");
    EXPECT_EQ(Field<QPlainTextEdit>(status, "memInfo")->toPlainText().split('\n').value(0).toStdString(),
              "Итог документа : 49.90");

    TAppPage* registration = Select("Регистрация");
    Field<QLineEdit>(registration, "edtQuantity")->setText("1.500");
    Field<QLineEdit>(registration, "edtAmount")->setText("2.25");
    Click(registration, "Продажа");
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(ResultText(), "0, Ошибок нет");
    Click(status = Select("Состояние"), "Состояние по коду 1");
    EXPECT_EQ(Field<QPlainTextEdit>(status, "memInfo")->toPlainText().split('\n').value(0).toStdString(),
              "Итог документа : 2.25");
    Click(Select("Регистрация"), "Отменить документ");
}
