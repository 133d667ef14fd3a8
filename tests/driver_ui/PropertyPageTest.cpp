// The driver's property page against the real driver and the emulator: the controls and what
// they show for each cable, the device actions ("Проверка связи", "Поиск устройства",
// "Записать скорость"), "По умолчанию", and the frame's OK, Применить and Отмена, also through
// ShowProperties as a host calls it, with other threads of the host calling the same object.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <atomic>
#include <memory>
#include <thread>

#include "driver/ui/PropertyFrame.h"
#include "tests/support/Emulator.h"
#include "tests/driver_ui/UiTestUtil.h"

namespace {

using namespace cronal;
using namespace cronal::test;

QStringList Items(const QComboBox& combo) {
    QStringList items;
    for (int i = 0; i < combo.count(); ++i) items << combo.itemText(i);
    return items;
}

QStringList MemoLines(const QObject& root) {
    auto* memo = root.findChild<QPlainTextEdit*>("Memo");
    return memo != nullptr ? memo->toPlainText().split('\n', Qt::SkipEmptyParts) : QStringList();
}

class PropertyPageTest : public DriverUiTest {
protected:
    // The frame over the driver, shown without a modal loop of its own.
    std::unique_ptr<TPropertyFrame> Open() {
        auto frame = std::make_unique<TPropertyFrame>(*drv_);
        frame->show();
        return frame;
    }
    std::unique_ptr<TEmulator> Emulator(const std::string& transport, const std::vector<std::string>& extra) {
        return std::make_unique<TEmulator>(EKLZ_EMU_PATH, TEmulator::TransportNamed(transport), extra);
    }
    // Short waits for a silent line: one try of 200 ms.
    static void QuickTimeouts(const QObject& root) {
        Control<QSpinBox>(root, "edtByteTimeout")->setValue(200);
        Control<QSpinBox>(root, "edtRetryCount")->setValue(1);
    }
};

// ---- What the page shows ----

TEST_F(PropertyPageTest, TheControlsTheirCaptionsAndRanges) {
    auto frame = Open();
    EXPECT_EQ(frame->windowTitle(), "Свойства: Драйвер ЭКЛЗ");
    struct Caption {
        const char* Name;
        const char* Text;
    };
    const Caption labels[] = {{"lblConnection", "Интерфейс:"},     {"lblPort", "Порт:"},
                              {"lblBaudRate", "Скорость:"},         {"lblSignalDelay", "Задержка, мксек.:"},
                              {"lblByteTimeout", "Таймаут приема байта, мс.:"},
                              {"lblRetryCount", "Количество попыток:"}};
    for (const Caption& c : labels) EXPECT_EQ(Control<QLabel>(*frame, c.Name)->text(), c.Text) << c.Name;
    const Caption buttons[] = {{"btnConnect", "Проверка связи"},    {"btnSetBaudRate", "Записать скорость"},
                               {"btnSearch", "Поиск устройства"},   {"btnDelays", "Параметры ЭКЛЗ..."},
                               {"btnAbout", "О драйвере..."},       {"btnSetDefaults", "По умолчанию"},
                               {"btnOK", "OK"},                     {"btnCancel", "Отмена"},
                               {"btnApply", "Применить"}};
    for (const Caption& c : buttons) EXPECT_EQ(Control<QPushButton>(*frame, c.Name)->text(), c.Text) << c.Name;
    EXPECT_EQ(Control<QCheckBox>(*frame, "chbLogEnabled")->text(), "Лог включен");
    EXPECT_EQ(Control<QSpinBox>(*frame, "edtByteTimeout")->toolTip(), "Таймаут приема байта");
    EXPECT_EQ(Control<QPushButton>(*frame, "btnSetBaudRate")->toolTip(), "Записывает скорость ЭКЛЗ по интерфейсу RS232");
    EXPECT_FALSE(Control<QToolButton>(*frame, "btnRefresh")->icon().isNull());
    EXPECT_TRUE(Control<QPlainTextEdit>(*frame, "Memo")->isReadOnly());

    struct Range {
        const char* Name;
        int Minimum, Maximum, Value;
    };
    const Range ranges[] = {{"edtSignalDelay", 0, 32767, 20}, {"edtByteTimeout", 0, 32767, 1000},
                            {"edtRetryCount", 1, 100, 3}};
    for (const Range& r : ranges) {
        auto* spin = Control<QSpinBox>(*frame, r.Name);
        EXPECT_EQ(spin->minimum(), r.Minimum) << r.Name;
        EXPECT_EQ(spin->maximum(), r.Maximum) << r.Name;
        EXPECT_EQ(spin->value(), r.Value) << r.Name;
    }
}

TEST_F(PropertyPageTest, TheFiveConnectionsAndTheSpeedsOfTheDriver) {
    drv_->put_BaudRate(19200);
    drv_->put_LogEnabled(true);
    auto frame = Open();
    auto* connections = Control<QComboBox>(*frame, "cbConnection");
    EXPECT_EQ(Items(*connections), QStringList({"Кабель RS232", "Кабель LPT, I2C", "Кабель RS232, ISP",
                                                "Кабель FTDI RS232", "Кабель FTDI I2C"}));
    EXPECT_EQ(connections->currentIndex(), 0);
    EXPECT_TRUE(connections->isEnabled());
    auto* rates = Control<QComboBox>(*frame, "cbBaudRate");
    EXPECT_EQ(Items(*rates), QStringList({"2400", "4800", "9600", "19200", "38400", "57600", "115200"}));
    EXPECT_EQ(rates->currentText(), "19200");
    EXPECT_TRUE(Control<QCheckBox>(*frame, "chbLogEnabled")->isChecked());
}

// The speed is for the serial cables, the signal delay for the I2C ones; each cable lists its
// own ports.
TEST_F(PropertyPageTest, EachCableEnablesItsOwnSettings) {
    struct Case {
        int Index;
        bool Speed, Delay;
    };
    const Case cases[] = {{1, false, true}, {0, true, false}, {2, true, false}, {3, true, false}, {4, false, true}};
    auto frame = Open();
    auto* connections = Control<QComboBox>(*frame, "cbConnection");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Index);
        connections->setCurrentIndex(c.Index);
        EXPECT_EQ(Control<QComboBox>(*frame, "cbBaudRate")->isEnabled(), c.Speed);
        EXPECT_EQ(Control<QLabel>(*frame, "lblBaudRate")->isEnabled(), c.Speed);
        EXPECT_EQ(Control<QSpinBox>(*frame, "edtSignalDelay")->isEnabled(), c.Delay);
        EXPECT_EQ(Control<QLabel>(*frame, "lblSignalDelay")->isEnabled(), c.Delay);
        if (c.Index == 1) {
            auto* ports = Control<QComboBox>(*frame, "cbPort");
            EXPECT_EQ(Items(*ports), QStringList({"378h, LPT1", "278h, LPT2"}));
            EXPECT_EQ(ports->currentText(), "378h, LPT1");
            EXPECT_TRUE(ports->isEnabled());
        }
    }
    // Nothing is stored by looking.
    EXPECT_EQ(drv_->get_ConnectionIndex(), 0);
    EXPECT_EQ(Saved(), "");
}

// A port typed in by hand (here a TCP serial server) is not in the system's list; the page keeps
// showing it for its cable, so that storing the page does not move the driver to another port.
// Another cable's list starts at its first port.
TEST_F(PropertyPageTest, TheDriversOwnPortStaysWhenItIsNotListed) {
    drv_->put_PortName("tcp://127.0.0.1:4001");
    auto frame = Open();
    auto* ports = Control<QComboBox>(*frame, "cbPort");
    auto* connections = Control<QComboBox>(*frame, "cbConnection");
    EXPECT_EQ(ports->currentText(), "tcp://127.0.0.1:4001");
    EXPECT_TRUE(ports->isEnabled());

    connections->setCurrentIndex(1);
    EXPECT_EQ(ports->currentText(), "378h, LPT1");
    connections->setCurrentIndex(0);
    EXPECT_EQ(ports->currentText(), "tcp://127.0.0.1:4001");

    Click(*frame, "btnApply");
    EXPECT_EQ(drv_->get_PortName(), "tcp://127.0.0.1:4001");
    EXPECT_TRUE(SavedHas("PortName", "tcp://127.0.0.1:4001")) << Saved();

    // The refresh button reads the list again and keeps the choice.
    Click(*frame, "btnRefresh");
    EXPECT_EQ(ports->currentText(), "tcp://127.0.0.1:4001");
}

TEST_F(PropertyPageTest, DefaultsChangeTheControlsNotTheDriver) {
    drv_->put_ConnectionIndex(1);
    drv_->put_BaudRate(57600);
    drv_->put_SignalDelay(45);
    drv_->put_ByteTimeout(250);
    drv_->put_RetryCount(7);
    drv_->put_LogEnabled(true);
    auto frame = Open();
    Click(*frame, "btnSetDefaults");

    EXPECT_EQ(Control<QComboBox>(*frame, "cbConnection")->currentIndex(), 0);
    EXPECT_EQ(Control<QComboBox>(*frame, "cbBaudRate")->currentText(), "9600");
    EXPECT_TRUE(Control<QComboBox>(*frame, "cbBaudRate")->isEnabled());
    EXPECT_FALSE(Control<QSpinBox>(*frame, "edtSignalDelay")->isEnabled());
    EXPECT_EQ(Control<QSpinBox>(*frame, "edtSignalDelay")->value(), 20);
    EXPECT_EQ(Control<QSpinBox>(*frame, "edtByteTimeout")->value(), 1000);
    EXPECT_EQ(Control<QSpinBox>(*frame, "edtRetryCount")->value(), 3);
    EXPECT_FALSE(Control<QCheckBox>(*frame, "chbLogEnabled")->isChecked());

    EXPECT_EQ(drv_->get_ConnectionIndex(), 1);
    EXPECT_EQ(drv_->get_BaudRate(), 57600);
    EXPECT_EQ(drv_->get_SignalDelay(), 45);
    EXPECT_EQ(drv_->get_ByteTimeout(), 250);
    EXPECT_EQ(drv_->get_RetryCount(), 7);
    EXPECT_TRUE(drv_->get_LogEnabled());
    EXPECT_EQ(Saved(), "");

    // Stored, the defaults reach the driver and the file.
    Click(*frame, "btnApply");
    EXPECT_EQ(drv_->get_ConnectionIndex(), 0);
    EXPECT_EQ(drv_->get_BaudRate(), 9600);
    EXPECT_EQ(drv_->get_RetryCount(), 3);
    EXPECT_FALSE(drv_->get_LogEnabled());
    EXPECT_TRUE(SavedHas("RetryCount", "3")) << Saved();
}

// ---- The device actions ----

TEST_F(PropertyPageTest, LinkCheckWritesVersionSerialAndTimeThenDisconnects) {
    auto emulator = Emulator("tcp", {"--preset"});
    drv_->put_PortName(emulator->Where());
    auto frame = Open();
    QuickTimeouts(*frame);
    Click(*frame, "btnConnect");
    ASSERT_TRUE(WaitPageIdle(*frame));
    QStringList lines = MemoLines(*frame);
    ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], "Версия ЭКЛЗ: EK10.03.21");
    EXPECT_EQ(lines[1], "Номер ЭКЛЗ: 0001234567");
    EXPECT_TRUE(lines[2].startsWith("Время выполнения: ")) << lines[2].toStdString();
    EXPECT_FALSE(drv_->get_SerialOpened());
    // The page was stored first.
    EXPECT_EQ(drv_->get_ByteTimeout(), 200);
    EXPECT_TRUE(SavedHas("ByteTimeout", "200")) << Saved();
    EXPECT_TRUE(Control<QPushButton>(*frame, "btnConnect")->isEnabled());

    // The emulator stops answering (its power is off): the result line, then the time.
    ASSERT_EQ(emulator->Control("power off").rfind("OK", 0), 0u);
    Click(*frame, "btnConnect");
    ASSERT_TRUE(WaitPageIdle(*frame));
    lines = MemoLines(*frame);
    ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], "-1, Нет связи с устройством");
    EXPECT_TRUE(lines[1].startsWith("Время выполнения: ")) << lines[1].toStdString();
    EXPECT_FALSE(drv_->get_SerialOpened());
}

TEST_F(PropertyPageTest, SearchFindsTheDeviceAtItsSpeed) {
    // On a pseudo-terminal the emulator hears only its own speed.
    auto emulator = Emulator("pty", {"--baud", "38400", "--preset"});
    drv_->put_PortName(emulator->Where());
    drv_->put_BaudRate(9600);
    auto frame = Open();
    QuickTimeouts(*frame);
    Click(*frame, "btnSearch");
    ASSERT_TRUE(WaitPageIdle(*frame));
    const QStringList lines = MemoLines(*frame);
    ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], "Устройство найдено на скорости 38400");
    EXPECT_TRUE(lines[1].startsWith("Время выполнения: "));
    EXPECT_EQ(drv_->get_BaudRate(), 38400);
    EXPECT_EQ(Control<QComboBox>(*frame, "cbBaudRate")->currentText(), "38400");
    EXPECT_EQ(Control<QComboBox>(*frame, "cbPort")->currentText().toStdString(), emulator->Where());
}

TEST_F(PropertyPageTest, SearchWithNothingOnTheLineSaysSoAndKeepsTheSettings) {
    SilentTcpPort silent;
    drv_->put_PortName(silent.PortName());
    drv_->put_BaudRate(4800);
    auto frame = Open();
    QuickTimeouts(*frame);
    Click(*frame, "btnSearch");
    ASSERT_TRUE(WaitPageIdle(*frame));
    const QStringList lines = MemoLines(*frame);
    ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], "Устройство не найдено");
    EXPECT_EQ(drv_->get_BaudRate(), 4800);
    EXPECT_EQ(drv_->get_PortName(), silent.PortName());
}

// "Записать скорость" sends the new speed at the old one. Accepted, the driver and the settings
// file take the new speed, and the device answers there; refused, both keep the old one and the
// device still answers at it. The same speed again is still sent.
TEST_F(PropertyPageTest, WritingTheSpeedMovesDriverAndFileOnlyWhenTheDeviceAccepts) {
    struct Case {
        const char* Name;
        std::vector<std::string> Faults;
        const char* NewRate;
        QString Result;
        int32_t RateAfter;
    };
    const Case cases[] = {
        {"accepted", {}, "19200", "Параметры успешно установлены", 19200},
        {"refused", {"--fault", "error:2"}, "19200", "2, Некорректное состояние ЭКЛЗ", 9600},
        {"same speed", {}, "9600", "Параметры успешно установлены", 9600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> options = {"--preset"};
        options.insert(options.end(), c.Faults.begin(), c.Faults.end());
        auto emulator = Emulator("pty", options);
        ::unlink(SettingsPath().c_str());
        drv_->put_PortName(emulator->Where());
        drv_->put_BaudRate(9600);
        auto frame = Open();
        QuickTimeouts(*frame);
        auto* rates = Control<QComboBox>(*frame, "cbBaudRate");
        rates->setCurrentIndex(rates->findText(c.NewRate));
        Click(*frame, "btnSetBaudRate");
        ASSERT_TRUE(WaitPageIdle(*frame));
        const QStringList lines = MemoLines(*frame);
        ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
        EXPECT_TRUE(lines[0].startsWith(c.Result)) << lines[0].toStdString();
        EXPECT_EQ(emulator->FramesReceived(0x02), 1);
        EXPECT_EQ(drv_->get_BaudRate(), c.RateAfter);
        EXPECT_TRUE(SavedHas("BaudRate", std::to_string(c.RateAfter))) << Saved();
        EXPECT_EQ(rates->currentText().toStdString(), std::to_string(c.RateAfter));

        // The driver and the device talk at the same speed afterwards.
        Click(*frame, "btnConnect");
        ASSERT_TRUE(WaitPageIdle(*frame));
        EXPECT_EQ(MemoLines(*frame).value(0), "Версия ЭКЛЗ: EK10.03.21");
    }
}

// Closing the frame while an exchange waits on a silent line ends the exchange and then closes.
TEST_F(PropertyPageTest, ClosingDuringAnActionCancelsIt) {
    SilentTcpPort silent;
    drv_->put_PortName(silent.PortName());
    auto frame = Open();
    Control<QSpinBox>(*frame, "edtByteTimeout")->setValue(30000);
    Control<QSpinBox>(*frame, "edtRetryCount")->setValue(3);
    Click(*frame, "btnConnect");
    ASSERT_FALSE(PageIdle(*frame));
    EXPECT_FALSE(Control<QPushButton>(*frame, "btnOK")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(*frame, "btnApply")->isEnabled());
    frame->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->isVisible(); }, 60000));
    EXPECT_EQ(MemoLines(*frame).value(0), "-2, Операция отменена");
    EXPECT_TRUE(PageIdle(*frame));
}

// ---- Through ShowProperties, as a host opens the page ----

TEST_F(PropertyPageTest, OkAndApplyStoreThePageCancelStoresNothing) {
    struct Case {
        const char* Button;
        bool Stored;
        bool ClosesFrame;
    };
    const Case cases[] = {{"btnOK", true, true}, {"btnApply", true, false}, {"btnCancel", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Button);
        ::unlink(SettingsPath().c_str());
        drv_->put_RetryCount(3);
        drv_->put_ConnectionIndex(0);
        const int32_t code = WithModal<int32_t>([&] { return drv_->ShowProperties(); }, [&](QDialog& frame) {
            EXPECT_EQ(frame.windowTitle(), "Свойства: Драйвер ЭКЛЗ");
            Control<QSpinBox>(frame, "edtRetryCount")->setValue(9);
            Control<QComboBox>(frame, "cbConnection")->setCurrentIndex(1);
            Click(frame, c.Button);
            EXPECT_EQ(frame.isVisible(), !c.ClosesFrame);
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(drv_->get_ResultCode(), 0);
        EXPECT_EQ(drv_->get_RetryCount(), c.Stored ? 9 : 3);
        EXPECT_EQ(drv_->get_ConnectionIndex(), c.Stored ? 1 : 0);
        EXPECT_EQ(SavedHas("RetryCount", "9"), c.Stored) << Saved();
    }
}

// Widgets live on the host's GUI thread only: asked for from another thread, the dialogs refuse
// with a message instead of taking the host down.
TEST_F(PropertyPageTest, DialogsAskedForOffTheGuiThreadAreRefused) {
    int32_t code = 0;
    std::string reason;
    std::string delaysError;
    std::thread other([&] {
        code = drv_->ShowProperties();
        reason = drv_->get_ResultDescription();
        try {
            drv_->ShowDelaysDlg(0);
        } catch (const std::exception& e) {
            delaysError = e.what();
        }
    });
    other.join();
    EXPECT_EQ(code, -100);
    EXPECT_EQ(reason, "Диалоги драйвера можно открыть только из потока интерфейса программы");
    EXPECT_EQ(delaysError, reason);
}

// The dialog waits for the object like every call while another thread exchanges; while it is
// open, its own actions (on the page's worker) and the host's other threads reach the object.
TEST_F(PropertyPageTest, ThePageSharesTheObjectWithTheHostsOtherThreads) {
    auto emulator = Emulator("tcp", {"--preset", "--fault", "delay:800:1"});
    drv_->put_PortName(emulator->Where());
    std::atomic<bool> slowCallDone{false};
    std::thread slow([&] {
        EXPECT_EQ(drv_->ReadVersion(), 0);
        slowCallDone = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return emulator->FramesReceived(0x2A) == 1; }, 10000));

    std::atomic<bool> otherCallDone{false};
    std::thread other;
    const int32_t code = WithModal<int32_t>([&] { return drv_->ShowProperties(); }, [&](QDialog& frame) {
        EXPECT_TRUE(slowCallDone);
        Click(frame, "btnConnect");
        ASSERT_TRUE(WaitPageIdle(frame));
        EXPECT_EQ(MemoLines(frame).value(0), "Версия ЭКЛЗ: EK10.03.21");

        other = std::thread([&] {
            EXPECT_EQ(drv_->ReadSerial(), 0);
            otherCallDone = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return otherCallDone.load(); }, 10000));
        Click(frame, "btnCancel");
    });
    if (other.joinable()) other.join();
    slow.join();
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(drv_->get_SerialOpened());
}

}  // namespace
