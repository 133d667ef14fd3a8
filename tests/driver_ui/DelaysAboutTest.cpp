// The delays dialog and the about box as the driver shows them (ShowDelaysDlg, AboutBox and the
// page's buttons): what OK, Отмена and По умолчанию leave in the driver, the owner window a host
// names, and the about box's lines.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <memory>

#include "driver/ui/PropertyFrame.h"
#include "tests/driver_ui/UiTestUtil.h"

#include "CronalVersion.h"

namespace {

using namespace cronal;
using namespace cronal::test;

// The fixture adds nothing of its own to DriverUiTest, whose driver drv_ every test here works
// through.
class DelaysAboutTest : public DriverUiTest {};

// Each case starts the driver at 1200/300, which is neither a typed value nor the 1500/500
// defaults. That way Отмена is seen to restore the driver's values: "defaults then Отмена" shows
// 1500/500 in the dialog yet leaves 1200/300.
TEST_F(DelaysAboutTest, OkCancelAndDefaultsOfTheDelaysDialog) {
    struct Case {
        const char* Name;
        int OnTyped, OffTyped;  // -1: left as shown
        bool Defaults;          // "По умолчанию" pressed after typing
        const char* Button;
        // What the driver must report once the dialog has closed.
        int32_t OnAfter, OffAfter;
    };
    const Case cases[] = {
        {"OK takes the edits", 2000, 700, false, "btnOK", 2000, 700},
        {"the whole range", 10000, 0, false, "btnOK", 10000, 0},
        {"Отмена keeps the driver's", 2000, 700, false, "btnCancel", 1200, 300},
        {"defaults then OK", 2000, 700, true, "btnOK", 1500, 500},
        {"defaults then Отмена", -1, -1, true, "btnCancel", 1200, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The times are reset before every case because OK in an earlier case leaves its values in
        // the driver.
        drv_->put_DeviceOnTime(1200);
        drv_->put_DeviceOffTime(300);
        drv_->Sale(1, 1, 1);  // a failed command, so that the dialog's own result shows
        // A nonzero code here makes the later check that the result code is 0 meaningful, since
        // only the dialog call can have cleared it.
        ASSERT_NE(drv_->get_ResultCode(), 0);
        // The first lambda opens the dialog with no owner window. The second lambda works the open
        // dialog and ends by clicking one of its buttons, so the modal call can return its code.
        const int32_t code = WithModal<int32_t>([&] { return drv_->ShowDelaysDlg(0); }, [&](QDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Параметры");
            auto* on = Control<QSpinBox>(dialog, "edtDeviceOnTime");
            auto* off = Control<QSpinBox>(dialog, "edtDeviceOffTime");
            EXPECT_EQ(on->value(), 1200);
            EXPECT_EQ(off->value(), 300);
            if (c.OnTyped >= 0) {
                // Clearing first makes the typed digits replace the shown value instead of joining
                // it.
                on->clear();
                QTest::keyClicks(on, QString::number(c.OnTyped));
            }
            if (c.OffTyped >= 0) {
                off->clear();
                QTest::keyClicks(off, QString::number(c.OffTyped));
            }
            // Pressed after any typing, so the boxes must show 1500/500 whatever was typed before.
            if (c.Defaults) {
                Click(dialog, "btnSetDefaults");
                EXPECT_EQ(on->value(), 1500);
                EXPECT_EQ(off->value(), 500);
            }
            Click(dialog, c.Button);
        });
        // OK and Отмена both return 0, so the button chosen is seen only in the driver's times.
        EXPECT_EQ(code, 0);
        EXPECT_EQ(drv_->get_ResultCode(), 0);
        EXPECT_EQ(drv_->get_DeviceOnTime(), c.OnAfter);
        EXPECT_EQ(drv_->get_DeviceOffTime(), c.OffAfter);
        EXPECT_EQ(Saved(), "");  // the dialog does not save the settings file
    }
}

TEST_F(DelaysAboutTest, TheDelaysDialogsTexts) {
    WithModal<int32_t>([&] { return drv_->ShowDelaysDlg(0); }, [&](QDialog& dialog) {
        const std::pair<const char*, const char*> texts[] = {
            {"Label2", "Выключение"},
            {"stDeviceOffTime",
             "Время выключения устройства - это время, за которое устройство\nотключится после снятия с него "
             "питания. Это время определяется\nемкостью конденсаторов устройства."},
            {"lblDeviceOffTime", "Время выключения устройства, мс.:"},
            {"Label3", "Включение"},
            {"stDeviceOnTime",
             "Время включения устройства - это время, за которое устройство\nперейдет в рабочий режим или в режим "
             "загрузчика."},
            {"lblDeviceOnTime", "Время включения устройства, мс.:"}};
        // The label's object name is streamed into the failure message, so a mismatch names the
        // label at fault.
        for (const auto& [name, text] : texts) EXPECT_EQ(Control<QLabel>(dialog, name)->text(), text) << name;
        // Both boxes take 0 to 10000, the limits that the "the whole range" case types in.
        for (const char* name : {"edtDeviceOnTime", "edtDeviceOffTime"}) {
            EXPECT_EQ(Control<QSpinBox>(dialog, name)->minimum(), 0) << name;
            EXPECT_EQ(Control<QSpinBox>(dialog, name)->maximum(), 10000) << name;
        }
        EXPECT_EQ(Control<QPushButton>(dialog, "btnSetDefaults")->text(), "По умолчанию");
        EXPECT_TRUE(Control<QPushButton>(dialog, "btnOK")->isDefault());
        EXPECT_EQ(Control<QPushButton>(dialog, "btnCancel")->text(), "Отмена");
        // Closing the dialog lets the modal call return.
        Click(dialog, "btnCancel");
    });
}

// ParentWnd names the owner by its window id; without one the dialog has no owner here (no
// window of the host is active).
TEST_F(DelaysAboutTest, TheOwnerIsTheWindowTheHostNames) {
    // The host is shown before its winId is read, so the id passed as ParentWnd belongs to a
    // visible window.
    QWidget host;
    host.setWindowTitle("host");
    host.show();
    struct Case {
        const char* Name;
        int32_t ParentWnd;
        QWidget* Owner;
    };
    // The window id is narrowed to int32_t because ParentWnd is an int32_t; 0 passes no owner.
    const Case cases[] = {{"named", static_cast<int32_t>(host.winId()), &host}, {"none", 0, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WithModal<int32_t>([&] { return drv_->ShowDelaysDlg(c.ParentWnd); }, [&](QDialog& dialog) {
            EXPECT_EQ(dialog.parentWidget(), c.Owner);
            Click(dialog, "btnCancel");
        });
    }
}

// The page opens the delays dialog through the driver, owned by the page's own window.
TEST_F(DelaysAboutTest, ThePageOpensTheDelaysDialogOverItself) {
    // The page is built directly over the driver here, not opened through ShowProperties.
    TPropertyFrame frame(*drv_);
    frame.show();
    // Clicking btnDelays runs the modal dialog, so this lambda returns only after the dialog has
    // closed; its bool result goes unchecked.
    WithModal<bool>(
        [&] {
            Click(frame, "btnDelays");
            return true;
        },
        [&](QDialog& dialog) {
            EXPECT_EQ(dialog.parentWidget(), &frame);
            // While the delays dialog is open the page is not idle; it is idle again once the
            // dialog has closed.
            EXPECT_FALSE(PageIdle(frame));
            Click(dialog, "btnSetDefaults");
            Click(dialog, "btnOK");
        });
    EXPECT_TRUE(PageIdle(frame));
    // Defaults followed by OK leave the dialog's defaults of 1500/500 in the driver.
    EXPECT_EQ(drv_->get_DeviceOnTime(), 1500);
    EXPECT_EQ(drv_->get_DeviceOffTime(), 500);
}

TEST_F(DelaysAboutTest, TheAboutBoxShowsTheDriversVersion) {
    // A failed command comes first, so the result code of 0 at the end shows that AboutBox reset
    // it.
    drv_->Sale(1, 1, 1);
    WithModal<bool>(
        [&] {
            drv_->AboutBox();
            return true;
        },
        [&](QDialog& box) {
            EXPECT_EQ(box.windowTitle(), "О программе");
            auto* name = Control<QLabel>(box, "NameLabel");
            EXPECT_EQ(name->text(), "Драйвер ЭКЛЗ");
            EXPECT_TRUE(name->font().bold());
            EXPECT_EQ(name->font().family(), "Arial");
            // The name is drawn in navy, RGB 0, 0, 128.
            EXPECT_EQ(name->palette().color(QPalette::WindowText), QColor(0, 0, 128));
            auto* versions = Control<QListWidget>(box, "lbVersion");
            // The list holds exactly one line; the version macro is joined to its prefix as
            // adjacent string literals.
            ASSERT_EQ(versions->count(), 1);
            EXPECT_EQ(versions->item(0)->text(), "Версия драйвера: " CRONAL_VERSION_TEXT);
            Click(box, "btnOK");
        });
    EXPECT_EQ(drv_->get_ResultCode(), 0);
}

}  // namespace
