// The command console pages and the document generator page through the real driver against the
// emulator: the "Все команды" captions in catalogue order, the grid with its separator rows, a run
// that colours "Результат" and reports the whole frame sent, a value out of range shown in red
// without a message box, a loop ended by "Прервать", a cancel from another page shown red, the
// report printed to a PDF file, the check boxes kept per page; the generator's counts, its stop
// that cuts the exchange and keeps the counts, a device that cannot take documents, the locked
// tree and the stored controls.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTextEdit>

#include "tests/testprog_ui/GuiTestUtil.h"
#include "testprog/console/CrModel.h"
#include "testprog/ui/fmuCommand.h"

#include <QPrinter>

using namespace guitest;

namespace {

// Separator rows store this marker before their caption as the row key. A separator's key
// therefore never equals a parameter's name, even when the captions read the same.
const QString Marker = QString::fromUtf8(SeparatorMarker);

// One grid row: `key` is column 0's UserRole data, `name` its text, and `value` the text of column
// 1.
struct TRow {
    QString key;
    QString name;
    QString value;
};

// Reads the rows top to bottom; the expectation tables are compared in this order.
std::vector<TRow> Rows(QTableWidget* grid) {
    std::vector<TRow> rows;
    for (int r = 0; r < grid->rowCount(); ++r)
        rows.push_back({grid->item(r, 0)->data(Qt::UserRole).toString(), grid->item(r, 0)->text(),
                        grid->item(r, 1)->text()});
    return rows;
}

// Returns the first row whose column 0 text equals `name`, or -1 when none does.
int RowOf(QTableWidget* grid, const QString& name) {
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 0)->text() == name) return r;
    return -1;
}

class ConsoleTest : public GuiTest {
protected:
    // Selects the page by its tree caption. The null check is an EXPECT, so the caller's own
    // ASSERT stops the test while the caption still appears in the message.
    TfmCommand* OpenCommand(const QString& caption) {
        auto* page = qobject_cast<TfmCommand*>(Select(caption));
        EXPECT_NE(page, nullptr) << caption.toStdString();
        return page;
    }
    QTableWidget* Grid(TAppPage* page) { return Field<QTableWidget>(page, "grdParams"); }
    // The result row is found by caption because its position depends on the command's inputs: row
    // 5 for the sale, row 1 for the status request.
    QTableWidgetItem* Result(TAppPage* page) {
        QTableWidget* grid = Grid(page);
        int row = RowOf(grid, "Результат");
        EXPECT_GE(row, 0);
        return grid->item(row, 1);
    }
    QString Report(TAppPage* page) { return Field<QTextEdit>(page, "memReport")->toPlainText(); }
    // Clicks and waits for the run (the page's runner) to end.
    void RunPage(TAppPage* page, const QString& button = "Выполнить") {
        QTest::mouseClick(Button(page, button), Qt::LeftButton);
        // The click only starts the run. The page reports JobRunning until the run ends, and the
        // short Settle comes before the test reads the page.
        ASSERT_TRUE(WaitUntil([page] { return !page->JobRunning(); }));
        Settle(10);
    }
};

// The result colours: dark green after a successful run, red after a device error, a value out of
// range or a cancelled exchange.
const QColor Green(Qt::darkGreen);
const QColor Red(Qt::red);

}  // namespace

// ---- Все команды ----

TEST_F(ConsoleTest, AllCommandsCaptionsFollowTheCatalogue) {
    Settings().SimpleInterface = false;
    OpenMain();
    QTreeWidgetItem* all = Node("Все команды");
    ASSERT_NE(all, nullptr);
    // A separate model supplies the catalogue. The tree's children must match its AllCommands in
    // count and in order, with the ENQ entry ahead of the numbered commands.
    TCrModel model;
    std::vector<TCrCommand*> entries = model.AllCommands();
    ASSERT_EQ(all->childCount(), static_cast<int>(entries.size()));
    for (int i = 0; i < all->childCount(); ++i)
        EXPECT_EQ(all->child(i)->text(0).toStdString(), entries[i]->GetCaption()) << "row " << i;
    EXPECT_EQ(all->child(0)->text(0), "ENQ, Получение последнего ответа");
    EXPECT_EQ(all->child(1)->text(0), "0x01 - Активизация");
}

TEST_F(ConsoleTest, SaleGridHasItsSeparatorRowsAndReadOnlyCaptions) {
    Settings().SimpleInterface = false;
    OpenMain();
    TfmCommand* page = OpenCommand("0x10 - Продажа");
    ASSERT_NE(page, nullptr);
    QTableWidget* grid = Grid(page);
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), "Параметр");
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), "Значение");
    // Separator rows span both columns and have an empty value. Captions are never editable, and
    // among the values only the inputs are. Every row is 25 high.
    struct Expected {
        QString key, name, value;
        bool separator, editable;
    } expected[] = {
        {Marker + "Входные параметры", "Входные параметры", "", true, false},
        {"код отдела", "код отдела", "1", false, true},
        {"количество", "количество", "1000", false, true},
        {"сумма", "сумма", "1", false, true},
        {Marker + "Выходные параметры", "Выходные параметры", "", true, false},
        {"Результат", "Результат", "", false, false},
    };
    std::vector<TRow> rows = Rows(grid);
    ASSERT_EQ(rows.size(), std::size(expected));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& e = expected[i];
        EXPECT_EQ(rows[i].key, e.key);
        EXPECT_EQ(rows[i].name, e.name);
        EXPECT_EQ(rows[i].value, e.value);
        int row = static_cast<int>(i);
        EXPECT_EQ(grid->columnSpan(row, 0), e.separator ? 2 : 1);
        EXPECT_FALSE(grid->item(row, 0)->flags() & Qt::ItemIsEditable);
        EXPECT_EQ(bool(grid->item(row, 1)->flags() & Qt::ItemIsEditable), e.editable);
        EXPECT_EQ(grid->rowHeight(row), 25);
    }
    // Before any run, Результат is bold, Прервать is disabled and the labels show a zero count and
    // an empty time.
    EXPECT_TRUE(Result(page)->font().bold());
    EXPECT_FALSE(Button(page, "Прервать")->isEnabled());
    EXPECT_EQ(Field<QLabel>(page, "lblCount")->text(), "Выполнено повторов: 0");
    EXPECT_EQ(Field<QLabel>(page, "lblTime")->text(), "Прошло: ");

    // A group-less command without visible inputs has no input separator.
    TfmCommand* status = OpenCommand("0x07 - Запрос состояния 1");
    ASSERT_NE(status, nullptr);
    // Without visible inputs, the grid starts at the output separator, followed by Результат and
    // then the outputs.
    std::vector<TRow> statusRows = Rows(Grid(status));
    ASSERT_FALSE(statusRows.empty());
    EXPECT_EQ(statusRows[0].key, Marker + "Выходные параметры");
    EXPECT_EQ(statusRows[1].name, "Результат");
    EXPECT_EQ(statusRows[2].name, "итог документа");
}

// One run sends one frame with command code 10 and turns Результат green. The repeat count goes to
// 1 and the time shows as hh:mm:ss.
TEST_F(ConsoleTest, ARunColoursTheResultAndReportsTheWholeFrame) {
    StartEmu();
    Settings().SimpleInterface = false;
    OpenMain();
    TfmCommand* page = OpenCommand("0x10 - Продажа");
    ASSERT_NE(page, nullptr);
    RunPage(page);
    EXPECT_EQ(Result(page)->text(), "0, Ошибок нет");
    EXPECT_EQ(Result(page)->foreground().color(), Green);
    EXPECT_EQ(Frames()["10"], 1);
    EXPECT_EQ(Field<QLabel>(page, "lblCount")->text(), "Выполнено повторов: 1");
    EXPECT_TRUE(Field<QLabel>(page, "lblTime")->text().startsWith("Прошло: 00:00:"));
    EXPECT_TRUE(errors.empty());

    QStringList report = Report(page).split('\n');
    EXPECT_TRUE(report.contains("0x10 - Продажа"));
    EXPECT_TRUE(report.contains("Входные параметры:"));
    EXPECT_TRUE(report.contains("Протокол"));
    // The frame as the driver sent it: STX, length, the command bytes and the check byte.
    QString sent = "-> " + TxText();
    EXPECT_TRUE(sent.startsWith("-> 02 0B 10 01 00 00 10 00 00 00 00 00 01 ")) << sent.toStdString();
    // One "->" token plus the 14 bytes of the frame.
    EXPECT_EQ(sent.split(' ').size(), 1 + 14);
    // The report holds the very line the driver sent, and at least one received line.
    EXPECT_TRUE(report.contains(sent)) << Report(page).toStdString();
    EXPECT_TRUE(std::any_of(report.begin(), report.end(), [](const QString& l) { return l.startsWith("<- 02 "); }));

    // A device error: red, and no outputs in the report.
    ASSERT_EQ(Control("fault error:3").substr(0, 2), "OK");
    TfmCommand* status = OpenCommand("0x07 - Запрос состояния 2");
    RunPage(status);
    EXPECT_TRUE(Result(status)->text().startsWith("3, ")) << Result(status)->text().toStdString();
    EXPECT_EQ(Result(status)->foreground().color(), Red);
    EXPECT_FALSE(Report(status).contains("Выходные параметры:"));
    EXPECT_TRUE(errors.empty()) << "a failed run shows no message box";
}

// The range check runs before anything is sent: Result holds the message, no 02 frame is counted
// after the reset, and no "-> " line reaches the report.
TEST_F(ConsoleTest, AValueOutOfRangeIsShownRedAndNothingIsSent) {
    StartEmu();
    Settings().SimpleInterface = false;
    OpenMain();
    TfmCommand* page = OpenCommand("0x02 - Установка параметров");
    ASSERT_NE(page, nullptr);
    QTableWidget* grid = Grid(page);
    int row = RowOf(grid, "таймаут");
    ASSERT_GE(row, 0);
    grid->item(row, 1)->setText("300");
    // Resetting the counters first makes Frames() count only what this run sends.
    ASSERT_EQ(Control("counters reset").substr(0, 2), "OK");
    RunPage(page);
    EXPECT_EQ(Result(page)->text(), "Неверное значение параметра \"таймаут\". 300 > 255");
    EXPECT_EQ(Result(page)->foreground().color(), Red);
    EXPECT_TRUE(errors.empty()) << "no message box";
    EXPECT_EQ(Frames()["02"], 0) << "nothing is sent";
    EXPECT_FALSE(Report(page).contains("-> ")) << "no exchange is reported";

    // The value run is kept by the model; a value typed but not run is not.
    int department = -1;
    TfmCommand* sale = OpenCommand("0x10 - Продажа");
    department = RowOf(Grid(sale), "код отдела");
    Grid(sale)->item(department, 1)->setText("7");
    OpenCommand("0x02 - Установка параметров");
    EXPECT_EQ(Grid(page)->item(RowOf(Grid(page), "таймаут"), 1)->text(), "300");
    sale = OpenCommand("0x10 - Продажа");
    EXPECT_EQ(Grid(sale)->item(department, 1)->text(), "1");
}

// With chbRepeat checked, the page keeps running until Прервать is clicked. While it runs,
// Выполнить is disabled and Прервать enabled, and the count is read as the last word of lblCount.
TEST_F(ConsoleTest, ALoopRunsUntilStopped) {
    StartEmu();
    Settings().SimpleInterface = false;
    OpenMain();
    TfmCommand* page = OpenCommand("0x07 - Запрос состояния 1");
    ASSERT_NE(page, nullptr);
    Field<QCheckBox>(page, "chbRepeat")->setChecked(true);
    QTest::mouseClick(Button(page, "Выполнить"), Qt::LeftButton);
    EXPECT_TRUE(page->JobRunning());
    EXPECT_FALSE(Button(page, "Выполнить")->isEnabled());
    EXPECT_TRUE(Button(page, "Прервать")->isEnabled());
    QLabel* count = Field<QLabel>(page, "lblCount");
    ASSERT_TRUE(WaitUntil([count] { return count->text().section(' ', -1).toInt() >= 3; }));
    QTest::mouseClick(Button(page, "Прервать"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([page] { return !page->JobRunning(); }));
    Settle(50);
    EXPECT_TRUE(Button(page, "Выполнить")->isEnabled());
    EXPECT_FALSE(Button(page, "Прервать")->isEnabled());
    int shown = count->text().section(' ', -1).toInt();
    EXPECT_GE(shown, 3);
    EXPECT_GE(Frames()["07"], shown - 1) << "every execution was sent";
    Settle(300);
    EXPECT_EQ(count->text().section(' ', -1).toInt(), shown) << "nothing runs after the stop";
    EXPECT_TRUE(errors.empty());
}

TEST_F(ConsoleTest, AnExchangeCutByAnotherPagesCancelIsShownRed) {
    StartEmu();
    Settings().SimpleInterface = false;
    OpenMain();
    // Each answer takes a while, so that both pages wait on the one driver object.
    ASSERT_EQ(Control("fault delay:400:1000").substr(0, 2), "OK");
    TfmCommand* loop = OpenCommand("0x07 - Запрос состояния 1");
    Field<QCheckBox>(loop, "chbRepeat")->setChecked(true);
    QTest::mouseClick(Button(loop, "Выполнить"), Qt::LeftButton);
    TfmCommand* other = OpenCommand("0x07 - Запрос состояния 2");
    Field<QCheckBox>(other, "chbRepeat")->setChecked(true);
    QTest::mouseClick(Button(other, "Выполнить"), Qt::LeftButton);
    // The wait gives both loops time to start, so both are running when the second one is stopped.
    Settle(1000);
    ASSERT_TRUE(loop->JobRunning());
    ASSERT_TRUE(other->JobRunning());
    QTest::mouseClick(Button(other, "Прервать"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([other] { return !other->JobRunning(); }));
    Settle(1500);
    // The cancel cut whichever exchange was in progress. When it was the other page's own, that
    // page shows -2 in red and the first loop goes on; when it was the first loop's, that loop
    // ends there and shows -2 in red instead of looking finished.
    if (loop->JobRunning()) {
        EXPECT_EQ(other->Command().ResultCode, -2);
        EXPECT_TRUE(Result(other)->text().startsWith("-2, ")) << Result(other)->text().toStdString();
        EXPECT_EQ(Result(other)->foreground().color(), Red);
        // The first loop outlived the cut, so it is stopped here and the test ends with no run
        // left.
        QTest::mouseClick(Button(loop, "Прервать"), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([loop] { return !loop->JobRunning(); }));
    } else {
        EXPECT_EQ(loop->Command().ResultCode, -2);
        EXPECT_TRUE(Result(loop)->text().startsWith("-2, ")) << Result(loop)->text().toStdString();
        EXPECT_EQ(Result(loop)->foreground().color(), Red);
    }
    EXPECT_TRUE(errors.empty());
}

// Skips where pdftotext is missing. The report is printed through a replaced printer chooser into
// a PDF file, which is then read back as text.
TEST_F(ConsoleTest, PrintWritesTheReportToAPdfFile) {
    if (QStandardPaths::findExecutable("pdftotext").isEmpty()) GTEST_SKIP() << "pdftotext is not installed";
    StartEmu();
    Settings().SimpleInterface = false;
    OpenMain();
    TfmCommand* page = OpenCommand("0x10 - Продажа");
    ASSERT_NE(page, nullptr);
    RunPage(page);
    std::string pdf = dir_.Path() + "/report.pdf";
    QString title;
    // ChoosePrinter is static, so the original is kept and put back right after each click, before
    // the ASSERT that could end the test.
    auto saved = TfmCommand::ChoosePrinter;
    // The replacement records the document name the page gave the printer and redirects the print
    // into a PDF file. Returning true lets the print go ahead.
    TfmCommand::ChoosePrinter = [&](QWidget*, QPrinter& printer) {
        title = printer.docName();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        return true;
    };
    QTest::mouseClick(Button(page, "Распечатать"), Qt::LeftButton);
    TfmCommand::ChoosePrinter = saved;
    EXPECT_EQ(title, "Результат");
    // The file is checked as soon as mouseClick returns, so printing has finished by then.
    ASSERT_TRUE(QFile::exists(QString::fromStdString(pdf)));

    QProcess text;
    text.start("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    QString printed = QString::fromUtf8(text.readAllStandardOutput());
    QProcess info;
    info.start("pdfinfo", {QString::fromStdString(pdf)});
    ASSERT_TRUE(info.waitForFinished(30000));
    QString infoText = QString::fromUtf8(info.readAllStandardOutput());
    // pdfinfo must report at least one page and the title Результат that was given as the document
    // name.
    EXPECT_TRUE(infoText.contains(QRegularExpression("Pages:\\s+[1-9]"))) << infoText.toStdString();
    EXPECT_TRUE(infoText.contains(QRegularExpression("Title:\\s+Результат"))) << infoText.toStdString();
    for (const QString& line : {QString("0x10 - Продажа"), QString("Результат:"), QString("0, Ошибок нет"),
                                QString("Протокол"), "-> " + TxText()}) {
        // simplified collapses the spacing that -layout adds, so runs of whitespace on both sides
        // compare as single blanks.
        QString compact = printed.simplified();
        EXPECT_TRUE(compact.contains(line.simplified())) << line.toStdString() << "\n" << printed.toStdString();
    }
    errors.clear();

    // A cancelled print dialog prints nothing.
    std::remove(pdf.c_str());
    // Returning false plays a cancelled dialog, so the file removed just before must not reappear.
    TfmCommand::ChoosePrinter = [](QWidget*, QPrinter&) { return false; };
    QTest::mouseClick(Button(page, "Распечатать"), Qt::LeftButton);
    TfmCommand::ChoosePrinter = saved;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf)));
}

// Both check boxes are stored per page and restored after the main window closes and opens again.
// Another command's page keeps its own unchecked state.
TEST_F(ConsoleTest, CheckBoxesPersistPerPage) {
    Settings().SimpleInterface = false;
    OpenMain();
    TfmCommand* sale = OpenCommand("0x10 - Продажа");
    Field<QCheckBox>(sale, "chbRepeat")->setChecked(true);
    Field<QCheckBox>(sale, "chbBreakOnError")->setChecked(true);
    CloseMain();
    OpenMain();
    sale = OpenCommand("0x10 - Продажа");
    EXPECT_TRUE(Field<QCheckBox>(sale, "chbRepeat")->isChecked());
    EXPECT_TRUE(Field<QCheckBox>(sale, "chbBreakOnError")->isChecked());
    TfmCommand* buy = OpenCommand("0x11 - Покупка");
    EXPECT_FALSE(Field<QCheckBox>(buy, "chbRepeat")->isChecked());
    EXPECT_FALSE(Field<QCheckBox>(buy, "chbBreakOnError")->isChecked());
}

// ---- Создание документов ----

namespace {

// Helpers for the generator page. The counts are parsed from label text, where toInt yields 0 for
// text that is not a number.
class GeneratorTest : public GuiTest {
protected:
    TAppPage* Open() {
        TAppPage* page = Select("Создание документов");
        EXPECT_NE(page, nullptr);
        return page;
    }
    static void SetSpin(TAppPage* page, const char* name, int value) { Field<QSpinBox>(page, name)->setValue(value); }
    static QString Status(TAppPage* page) { return Field<QLineEdit>(page, "edtStatus")->text(); }
    static int Receipts(TAppPage* page) { return Field<QLabel>(page, "lblReceiptCount")->text().toInt(); }
    static int Days(TAppPage* page) { return Field<QLabel>(page, "lblDayCount")->text().toInt(); }
};

}  // namespace

// Each control is checked against its default as ValueOf reports it, and against its caption where
// it has one, then changed. After reopening the main window, every control must show its changed
// value.
TEST_F(GeneratorTest, ControlsHaveTheirDefaultsAndPersist) {
    OpenMain();
    TAppPage* page = Open();
    ASSERT_NE(page, nullptr);
    struct Case {
        const char* name;
        QString text;      // the control's caption, when it has one
        QString value;     // the default, as ValueOf gives it
        QString changed;   // a value to store
    } cases[] = {
        {"cbReceiptType", "", "0", "3"},
        {"chbRandomReceiptType", "Случайный тип чека", "0", "1"},
        {"seDepartment", "", "1", "7"},
        {"chbRandomDepartment", "Случайный отдел", "0", "1"},
        {"edtQuantity", "", "1.000", "2.5"},
        {"chbRandomQuantity", "Случайное количество", "0", "1"},
        {"edtAmount", "", "1.23", "4.56"},
        {"chbRandomAmount", "Случайная cумма", "0", "1"},
        {"chbDiscount", "Скидка:", "1", "0"},
        {"edtDiscount", "", "0.12", "0.5"},
        {"chbRandomDiscount", "Случайная скидка", "0", "1"},
        {"chbCharge", "Надбавка:", "1", "0"},
        {"edtCharge", "", "0.12", "0.7"},
        {"chbRandomCharge", "Случайная надбавка", "0", "1"},
        {"seTextLineCount", "", "1", "3"},
        {"chbRandomTextLineCount", "Случайное количество строк", "0", "1"},
        {"seOperationCount", "", "1", "4"},
        {"chbRandomOperationCount", "Случайное количество операций", "0", "1"},
        {"seReceiptCount", "", "10", "5"},
        {"chbRandomReceiptCount", "Случайное количество чеков", "0", "1"},
        {"chbCloseDay", "Закрывать смену", "1", "0"},
        {"seDayCount", "", "10", "6"},
        {"chbUnlimitedDayCount", "Бесконечное количество смен", "0", "1"},
    };
    for (const auto& c : cases) {
        QWidget* w = Field<QWidget>(page, c.name);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(ValueOf(w), c.value) << c.name;
        // Only the cases with a caption are cast to QAbstractButton.
        if (!c.text.isEmpty()) {
            EXPECT_EQ(qobject_cast<QAbstractButton*>(w)->text(), c.text);
        }
        SetValue(w, c.changed);
    }
    auto* type = Field<QComboBox>(page, "cbReceiptType");
    QStringList items;
    for (int i = 0; i < type->count(); ++i) items << type->itemText(i);
    // The receipt types in the order the combo box lists them.
    EXPECT_EQ(items, QStringList({"продажа", "покупка", "возврат продажи", "возврат покупки"}));
    EXPECT_EQ(Field<QSpinBox>(page, "seDepartment")->maximum(), 255);
    EXPECT_EQ(Field<QSpinBox>(page, "seReceiptCount")->minimum(), 1);
    EXPECT_FALSE(Button(page, "Прервать")->isEnabled());

    CloseMain();
    OpenMain();
    page = Open();
    for (const auto& c : cases) EXPECT_EQ(ValueOf(Field<QWidget>(page, c.name)), c.changed) << c.name;
}

// Two receipts a day for three days: 2 × 3 = 6 receipts, matched by six 19 frames, and three 09
// frames, one per day.
TEST_F(GeneratorTest, TwoReceiptsForThreeDaysEndDone) {
    StartEmu();
    OpenMain();
    TAppPage* page = Open();
    SetSpin(page, "seReceiptCount", 2);
    SetSpin(page, "seDayCount", 3);
    ASSERT_EQ(Control("counters reset").substr(0, 2), "OK");
    // The first answers come late, so that the run cannot be over before the page is asked, however
    // long this thread waits for a core on a loaded machine.
    ASSERT_EQ(Control("fault delay:500:3").substr(0, 2), "OK");
    QTest::mouseClick(Button(page, "Выполнить"), Qt::LeftButton);
    EXPECT_TRUE(page->JobRunning());
    // 120 s leaves room for the delayed answers on a slow machine.
    ASSERT_TRUE(WaitUntil([page] { return !page->JobRunning(); }, 120000));
    Settle(150);
    EXPECT_EQ(Status(page), "Выполнен");
    EXPECT_EQ(Receipts(page), 6);
    EXPECT_EQ(Days(page), 3);
    EXPECT_EQ(Frames()["19"], 6);
    EXPECT_EQ(Frames()["09"], 3);
    EXPECT_TRUE(Field<QLabel>(page, "lblElapsed")->text().startsWith("00:")) << "shown as hh:mm:ss";
    EXPECT_TRUE(Button(page, "Выполнить")->isEnabled());
    EXPECT_FALSE(Button(page, "Прервать")->isEnabled());
    EXPECT_FALSE(GeneratorRunning);
    EXPECT_TRUE(errors.empty());
}

// Day closing is off, and the stop comes after at least two receipts, once the emulator answers
// slowly.
TEST_F(GeneratorTest, StopCutsTheExchangeAndKeepsTheCounts) {
    StartEmu();
    OpenMain();
    TAppPage* page = Open();
    Field<QCheckBox>(page, "chbCloseDay")->setChecked(false);
    ASSERT_EQ(Control("counters reset").substr(0, 2), "OK");
    QTest::mouseClick(Button(page, "Выполнить"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([page] { return Receipts(page) >= 2; }));
    // From now on every answer takes most of the driver's answer time: the stop falls into one.
    ASSERT_EQ(Control("fault delay:800:1000").substr(0, 2), "OK");
    Settle(300);
    QElapsedTimer clicked;
    clicked.start();
    QTest::mouseClick(Button(page, "Прервать"), Qt::LeftButton);
    // Only the click's own duration is measured: Прервать must return long before the receipt in
    // progress could end.
    qint64 clickTook = clicked.elapsed();
    // A receipt is five exchanges of 800 ms here: the window does not wait for it to end.
    EXPECT_LT(clickTook, 2000);
    ASSERT_TRUE(WaitUntil([page] { return !page->JobRunning(); }));
    Settle(150);
    EXPECT_EQ(Status(page), "Операция отменена");
    EXPECT_GE(Receipts(page), 2);
    // Every counted receipt was closed; a close whose answer the stop cut is not counted.
    int closed = Frames()["19"];
    // The closing frames may exceed the counted receipts by one: the close whose answer the stop
    // cut was sent but not counted.
    EXPECT_TRUE(closed == Receipts(page) || closed == Receipts(page) + 1) << closed;
    EXPECT_EQ(Days(page), 0);
    EXPECT_TRUE(Button(page, "Выполнить")->isEnabled());
    EXPECT_FALSE(GeneratorRunning);
    EXPECT_TRUE(errors.empty());
    Settle(300);
    EXPECT_EQ(Status(page), "Операция отменена") << "the display keeps the stopped run";
}

// StartEmu({}) starts an emulator that is not activated. The run ends with the error in the status
// line, no receipts counted and no sale frames sent.
TEST_F(GeneratorTest, ADeviceThatCannotTakeDocumentsStopsTheRun) {
    StartEmu({});  // not activated
    OpenMain();
    TAppPage* page = Open();
    QTest::mouseClick(Button(page, "Выполнить"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([page] { return !page->JobRunning(); }));
    Settle(150);
    EXPECT_EQ(Status(page), "Ошибка: ЭКЛЗ не активизирована");
    EXPECT_EQ(Receipts(page), 0);
    EXPECT_EQ(Frames()["10"], 0);
    EXPECT_TRUE(errors.empty()) << "shown in the status line only";
}

TEST_F(GeneratorTest, TheTreeStaysOnThePageWhileItRuns) {
    StartEmu();
    OpenMain();
    TAppPage* page = Open();
    Field<QCheckBox>(page, "chbCloseDay")->setChecked(false);
    // Slow answers keep the run going while the test tries the tree.
    ASSERT_EQ(Control("fault delay:300:1000").substr(0, 2), "OK");
    QTest::mouseClick(Button(page, "Выполнить"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([] { return GeneratorRunning.load(); }));
    // While GeneratorRunning is set, selecting another node returns the generator page itself, and
    // the tree's current item stays on it.
    EXPECT_EQ(Select("Состояние"), page);
    EXPECT_EQ(Main().Tree()->currentItem()->text(0), "Создание документов");
    QTest::mouseClick(Button(page, "Прервать"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([page] { return !page->JobRunning(); }));
    // After the stop, the same selection leaves the page.
    EXPECT_NE(Select("Состояние"), page) << "free again after the run";
}
