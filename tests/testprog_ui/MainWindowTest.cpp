// The main window: the page tree of both interface modes, the interface switched in "Параметры"
// and kept over a restart, the tree lock while the generator runs, the listed controls kept over a
// restart, the connection settings refused while a job runs, and the about box.
#include <fstream>

#include <QDialog>
#include <QListWidget>
#include <QRadioButton>
#include <QSplitter>
#include <QTimer>

#include "common/ModuleInfo.h"
#include "tests/testprog_ui/GuiTestUtil.h"

using namespace guitest;

namespace {

// The texts of the tree, one line per node, children indented by two blanks.
std::vector<std::string> TreeLines(QTreeWidget* tree) {
    std::vector<std::string> lines;
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        lines.push_back(std::string(depth * 2, ' ') + item->text(0).toStdString());
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i), 0);
    return lines;
}

std::vector<std::string> Expected(bool simple, TCrModel& model) {
    std::vector<std::string> lines = {"Сервис",          "  Проверка ЭКЛЗ",     "  Чтение дампа",
                                      "  Отчет по дампу", "  Отчет по ЭКЛЗ",    "Команды",
                                      "  Состояние"};
    if (!simple) lines.push_back("  Архив");
    for (const char* caption : {"Регистрация", "Документ по номеру КПК", "Создание документов", "Контрольная лента",
                                "Запись параметров", "Проверка связи"})
        lines.push_back(std::string("  ") + caption);
    if (!simple) {
        lines.push_back("Все команды");
        for (TCrCommand* command : model.AllCommands()) lines.push_back("  " + command->GetCaption());
    }
    return lines;
}

// Runs `act` on the modal dialog once it is open.
void OnModalDialog(std::function<void(QDialog*)> act) {
    QTimer::singleShot(0, [act] {
        ASSERT_TRUE(WaitUntil([] { return qobject_cast<QDialog*>(QApplication::activeModalWidget()) != nullptr; }));
        act(qobject_cast<QDialog*>(QApplication::activeModalWidget()));
    });
}

// Presses Ctrl+<key> in the window, made the active window first (as it is after a dialog), and
// runs `act` on the modal dialog that opens.
void CtrlKeyDialog(QWidget& window, Qt::Key key, std::function<void(QDialog*)> act) {
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    OnModalDialog(std::move(act));
    QTest::keyClick(&window, key, Qt::ControlModifier);
}

}  // namespace

TEST_F(GuiTest, TreeOfBothInterfaceModes) {
    for (bool simple : {true, false}) {
        SCOPED_TRACE(simple ? "simple" : "full");
        Settings().SimpleInterface = simple;
        TfmMain& main = OpenMain();
        EXPECT_EQ(TreeLines(main.Tree()), Expected(simple, main.Model()));
        ASSERT_NE(main.CurrentPage(), nullptr);
        EXPECT_EQ(main.CurrentPage()->Caption(), "Проверка ЭКЛЗ") << "the device check is shown at start";
        EXPECT_EQ(main.Tree()->currentItem()->text(0), "Проверка ЭКЛЗ");
        EXPECT_EQ(main.windowTitle().toStdString(), "Тест ЭКЛЗ  " + cronal::ModuleVersion());

        // Rebuilding makes no second set of console pages.
        size_t pages = main.Pages().Items().size();
        main.BuildTree();
        main.BuildTree();
        EXPECT_EQ(main.Pages().Items().size(), pages);
        EXPECT_EQ(TreeLines(main.Tree()), Expected(simple, main.Model()));
        CloseMain();
    }
}

TEST_F(GuiTest, InterfaceModeFromTheDialogRebuildsTheTreeAndSurvivesARestart) {
    TfmMain& main = OpenMain();
    ASSERT_EQ(Node("Все команды"), nullptr);

    // "По умолчанию" and "Отмена" store nothing.
    Settings().CompanyName = "ЦТО";
    CtrlKeyDialog(main, Qt::Key_P, [](QDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Параметры");
        dialog->findChild<QRadioButton*>("rbFullInterface")->setChecked(true);
        QTest::mouseClick(dialog->findChild<QPushButton*>("btnDefaults"), Qt::LeftButton);
        EXPECT_TRUE(dialog->findChild<QRadioButton*>("rbSimpleInterface")->isChecked());
        EXPECT_EQ(dialog->findChild<QLineEdit*>("edtCompanyName")->text(), "");
        QTest::mouseClick(dialog->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    });
    EXPECT_EQ(Settings().CompanyName, "ЦТО");
    EXPECT_TRUE(Settings().SimpleInterface);
    EXPECT_EQ(Node("Все команды"), nullptr);

    CtrlKeyDialog(main, Qt::Key_P, [](QDialog* dialog) {
        dialog->findChild<QRadioButton*>("rbFullInterface")->setChecked(true);
        QTest::mouseClick(dialog->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    });
    EXPECT_NE(Node("Все команды"), nullptr) << "the tree is rebuilt at once";
    EXPECT_NE(Node("Архив"), nullptr);

    // A restart reads the settings file anew.
    CloseMain();
    ReleaseSettings();
    EXPECT_FALSE(Settings().SimpleInterface);
    OpenMain();
    EXPECT_NE(Node("Все команды"), nullptr);
    EXPECT_EQ(Main().CurrentPage()->Caption(), "Проверка ЭКЛЗ");
}

TEST_F(GuiTest, TreeRefusesToChangePagesWhileTheGeneratorRuns) {
    TfmMain& main = OpenMain();
    TAppPage* status = Select("Состояние");
    ASSERT_NE(status, nullptr);
    ASSERT_EQ(status->Caption(), "Состояние");

    GeneratorRunning = true;
    EXPECT_EQ(Select("Регистрация"), status);
    QTest::keyClick(main.Tree(), Qt::Key_Down);
    QTest::keyClick(main.Tree(), Qt::Key_Home);
    Settle();
    EXPECT_EQ(main.CurrentPage(), status);
    EXPECT_EQ(main.Tree()->currentItem()->text(0), "Состояние");
    // Nor does rebuilding the tree leave the page.
    main.BuildTree();
    EXPECT_EQ(main.CurrentPage(), status);
    EXPECT_EQ(main.Tree()->currentItem()->text(0), "Состояние");

    GeneratorRunning = false;
    EXPECT_EQ(Select("Регистрация")->Caption(), "Регистрация");
    // A root node empties the page area.
    EXPECT_EQ(Select("Команды"), nullptr);
}

TEST_F(GuiTest, ListedControlsComeBackAfterARestart) {
    struct Case {
        const char* page;
        const char* control;
        const char* value;
    } cases[] = {
        {"Архив", "cbTextLength", "1"},
        {"Архив", "dtpDate", "05.06.2011 00:00"},
        {"Архив", "edtTaxID", "770123"},
        {"Архив", "edtEcrSerial", "42"},
        {"Архив", "edtRegID", "99"},
        {"Архив", "edtEcrName", "Касса 2"},
        {"Архив", "edtDayNumber", "5"},
        {"Регистрация", "cbOperation", "3"},
        {"Регистрация", "dtpDate", "07.08.2012 00:00"},
        {"Регистрация", "dtpTime", "01.01.2000 13:45"},
        {"Регистрация", "edtAmount", "2.500"},
        {"Регистрация", "edtDepartment", "4"},
        {"Регистрация", "edtDiscountAmount", "0.10"},
        {"Регистрация", "edtOperator", "7"},
        {"Регистрация", "edtQuantity", "3.000"},
        {"Регистрация", "edtText", "Спасибо"},
        {"Регистрация", "edtTextDepartment", "2"},
        {"Контрольная лента", "edtDayNumber", "3"},
        {"Контрольная лента", "edtFirstDay", "2"},
        {"Контрольная лента", "edtLastDay", "4"},
        {"Контрольная лента", "rbDayRange", "1"},
        {"Документ по номеру КПК", "edtMacNumber", "9"},
        {"Запись параметров", "cbBaudRate", "4"},
        {"Запись параметров", "edtTimeout", "12"},
        {"Проверка связи", "chbStopOnError", "0"},
    };
    Settings().SimpleInterface = false;
    TfmMain& main = OpenMain();
    for (const auto& c : cases) {
        TAppPage* page = main.FindPage(c.page);
        ASSERT_NE(page, nullptr) << c.page;
        QWidget* control = Field<QWidget>(page, c.control);
        ASSERT_NE(control, nullptr);
        ASSERT_NE(ValueOf(control), c.value) << c.page << " " << c.control << " starts elsewhere";
        SetValue(control, c.value);
    }
    auto* splitter = main.findChild<QSplitter*>();
    splitter->setSizes({321, 600});

    CloseMain();
    TfmMain& again = OpenMain();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.control);
        EXPECT_EQ(ValueOf(Field<QWidget>(again.FindPage(c.page), c.control)), c.value);
    }
    EXPECT_EQ(again.findChild<QSplitter*>()->sizes().value(0), 321) << "the tree's width";
}

TEST_F(GuiTest, ConnectionSettingsAreRefusedWhileAJobRuns) {
    StartEmu();
    TfmMain& main = OpenMain();
    auto* properties = Field<QPushButton>(&main, "btnProperties");
    TAppPage* link = Select("Проверка связи");
    QTest::mouseClick(Button(link, "Начать"), Qt::LeftButton);
    ASSERT_TRUE(link->JobRunning());
    EXPECT_FALSE(properties->isEnabled());

    // The menu's way in (Ctrl+C, Ctrl+P) is refused with a message and changes nothing.
    main.ShowProperties();
    main.EditAppSettings();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Выполняется операция. Дождитесь ее окончания или прервите ее.");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    QTest::mouseClick(Button(link, "Прервать"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !link->JobRunning(); }));
    EXPECT_TRUE(properties->isEnabled());

    // Now the driver's page is asked for: shown (and closed here) when the driver's dialogs can be
    // shown, else refused; either way the result panel shows the call's result like any other.
    errors.clear();
    Select("Состояние");
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
    });
    closer.start(50);
    QTest::mouseClick(properties, Qt::LeftButton);
    closer.stop();
    ICrDevicePtr device = Device();
    QString expected = QString("%1, %2").arg(device->ResultCode()).arg(QString::fromStdString(device->ResultDescription()));
    EXPECT_EQ(ResultText(), expected);
    EXPECT_TRUE(errors.empty());
}

TEST_F(GuiTest, AboutBoxShowsTheProgramAndItsVersion) {
    TfmMain& main = OpenMain();
    std::string title, line;
    OnModalDialog([&](QDialog* about) {
        title = about->windowTitle().toStdString();
        line = about->findChild<QListWidget*>()->item(0)->text().toStdString();
        EXPECT_EQ(about->findChild<QLabel*>("lblTitle")->text(), "Тест ЭКЛЗ");
        QTest::mouseClick(about->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    });
    main.ShowAbout();
    EXPECT_EQ(title, "О программе");
    EXPECT_EQ(line, "Версия программы: " + cronal::ModuleVersion());
}

// A driver settings file with a bad value: the window says which, once, and the program goes on
// with the defaults.
TEST_F(GuiTest, ABadDriverSettingsFileIsSaidOnce) {
    const char* path = std::getenv("CRONAL_SETTINGS");
    ASSERT_NE(path, nullptr);
    {
        std::ofstream out(path, std::ios::binary);
        out << "<?xml version=\"1.0\"?>\n<root><ConnectionParams><ConnectionIndex>0</ConnectionIndex>"
               "<BaudRate>fast</BaudRate>"
               "</ConnectionParams></root>\n";
    }
    struct TRemove {
        std::string path;
        ~TRemove() { std::remove(path.c_str()); }
    } cleanup{path};
    OpenMain();
    Device()->BaudRate();  // the driver reads its file when it is created
    ASSERT_TRUE(WaitUntil([&] { return !errors.empty(); }));
    Settle(50);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("fast"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(path), std::string::npos) << errors[0];
    Device()->BaudRate();
    Settle(50);
    EXPECT_EQ(errors.size(), 1u) << "said once";
}
