// The device pages through the real driver against the emulator: the status requests and the
// result panel, the full status that keeps a failed step's result, the free text's operation
// code, the archive's conversion errors and confirmations, the control tape's range and its stop
// between lines, a document by its KPK number, the link test counting and stopping, and the
// connection text read afresh. With a scripted client: "Прервать" cutting an exchange that would
// otherwise not end.
#include <QFile>

#include <condition_variable>
#include <mutex>

#include "tests/console/ConsoleFake.h"
#include "tests/testprog_ui/GuiTestUtil.h"
#include "testprog/ui/LineNumberEdit.h"

using namespace guitest;

namespace {

// Splits a hex dump such as "02 02 07 01" into one string per byte; SkipEmptyParts drops the empty
// pieces that doubled or trailing spaces would leave, so an index always counts bytes.
QStringList Bytes(const QString& hex) { return hex.split(' ', Qt::SkipEmptyParts); }

// Adds the counts of every command code in a frame map, e.g. {"06": 1, "81": 2} gives 3; an empty
// map gives 0, which the tests read as nothing sent.
int Total(const std::map<std::string, int>& frames) {
    int n = 0;
    for (const auto& [code, count] : frames) n += count;
    return n;
}

}  // namespace

// ---- Состояние ----

TEST_F(GuiTest, StatusRequestShowsItsLinesAndTheResultPanel) {
    StartEmu();
    OpenMain();
    TAppPage* status = Select("Состояние");
    // The first status request must put code 0 into the result panel and send a frame that starts
    // with the bytes 02 02 07 01.
    Click(status, "Состояние по коду 1");
    EXPECT_EQ(ResultText(), "0, Ошибок нет");
    EXPECT_TRUE(TxText().startsWith("02 02 07 01")) << TxText().toStdString();
    EXPECT_FALSE(Panel("edtRxData").isEmpty());
    QStringList lines = Field<QPlainTextEdit>(status, "memInfo")->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "Итог документа : 49.90");
    EXPECT_EQ(lines[2], "Номер КПК      : 10");
    EXPECT_TRUE(lines[4].startsWith("Флаги ЭКЛЗ     : 0x0C, ")) << lines[4].toStdString();

    // A second request replaces the area's text rather than appending, so its first line becomes
    // the shift number instead of the document total.
    Click(status, "Состояние по коду 2");
    EXPECT_EQ(Field<QPlainTextEdit>(status, "memInfo")->toPlainText().split('\n').value(0),
              "Номер смены            : 4");
}

TEST_F(GuiTest, FullStatusEndsWithTheResultOfAFailedStep) {
    // The cases run in order against one emulator: the first runs with no fault, and the second
    // arms error 3 before its click.
    struct Case {
        const char* fault;       // armed before the click
        const char* firstLine;   // of the text area
        const char* result;      // the result panel starts with
    } cases[] = {
        {nullptr, "Версия ЭКЛЗ: EK10.03.21", "0, "},
        {"fault error:3", "", "3, "},  // the version request, the first step, fails
    };
    StartEmu();
    OpenMain();
    TAppPage* status = Select("Состояние");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault ? c.fault : "no fault");
        if (c.fault) {
            // Control answers with a text starting "OK" when the emulator accepts the command; the
            // assert stops the case if the fault could not be armed.
            ASSERT_EQ(Control(c.fault).substr(0, 2), "OK");
        }
        Click(status, "Полное состояние");
        QString text = Field<QPlainTextEdit>(status, "memInfo")->toPlainText();
        // With the fault armed the version step fails, so the area is empty and "".split('\n')
        // yields [""], whose first value is "".
        EXPECT_EQ(text.split('\n').value(0), c.firstLine);
        // The panel must keep the failed step's code "3, " instead of being overwritten by what
        // follows.
        EXPECT_TRUE(ResultText().startsWith(c.result)) << ResultText().toStdString();
        if (!c.fault) {
            EXPECT_TRUE(text.contains("Итог активизации:"));
        }
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(GuiTest, AButtonDisabledBeforeAnActionStaysDisabled) {
    StartEmu();
    OpenMain();
    TAppPage* status = Select("Состояние");
    QPushButton* version = Button(status, "Запрос версии");
    // Disabled by hand before any action, to check that the page restores each button's own
    // earlier state instead of enabling them all.
    version->setEnabled(false);
    QPushButton* serial = Button(status, "Серийный номер");
    bool sawDisabled = false;
    // OnStart is emitted when the job begins; the lambda records whether an unrelated button is
    // disabled at that moment.
    QObject::connect(status, &TAppPage::OnStart, [&] { sawDisabled = !serial->isEnabled(); });
    Click(status, "Состояние по коду 1");
    EXPECT_TRUE(sawDisabled) << "the buttons are disabled while the device works";
    EXPECT_TRUE(serial->isEnabled());
    EXPECT_FALSE(version->isEnabled());
}

// ---- Регистрация ----

TEST_F(GuiTest, FreeTextSendsTheCodeOfTheChosenOperation) {
    StartEmu();
    OpenMain();
    TAppPage* page = Select("Регистрация");
    Click(page, "Продажа");  // a free text needs an open document
    ASSERT_EQ(ResultText(), "0, Ошибок нет");
    const char* names[] = {"Продажа", "Покупка", "Возврат продажи", "Возврат покупки"};
    // Combo indexes 0 to 3 map to operation codes 16 to 19, e.g. "Возврат продажи" at index 2 must
    // send 0x12.
    for (int index = 0; index < 4; ++index) {
        SCOPED_TRACE(names[index]);
        auto* operation = Field<QComboBox>(page, "cbOperation");
        operation->setCurrentIndex(index);
        ASSERT_EQ(operation->currentText(), names[index]);
        Click(page, "Записать текст");
        QStringList frame = Bytes(TxText());
        ASSERT_GE(frame.size(), 5);
        EXPECT_EQ(frame[2], "04") << "the free-text command";
        // The byte is parsed as hex, so "12" gives 18, which is 16 + 2.
        EXPECT_EQ(frame[3].toInt(nullptr, 16), 16 + index);
        EXPECT_EQ(frame[4], "01") << "the department";
    }
    // Cancels the sale opened above so the emulator is left with no open document.
    Click(page, "Отменить документ");
    EXPECT_EQ(ResultText(), "0, Ошибок нет");
}

TEST_F(GuiTest, WrongNumbersAreShownAndNothingIsSent) {
    struct Case {
        const char* page;
        const char* field;
        const char* text;
        const char* button;
        const char* message;
        bool inResultArea;  // the archive writes it into its own area, the others show it
    } cases[] = {
        {"Архив", "edtTaxID", "12a", "Активизация архива", "Поле \"ИНН\": \"12a\" не является целым числом", true},
        {"Архив", "edtDayNumber", "70000", "Активизация архива",
         "Поле \"Номер смены\": число \"70000\" вне диапазона от 0 до 65535", true},
        {"Регистрация", "edtQuantity", "1,5", "Продажа",
         "Поле \"Количество\": \"1,5\" не является числом (дробная часть отделяется точкой, например 1.234)", false},
        {"Регистрация", "edtDiscountAmount", "", "Скидка", "Поле \"Сумма\": \"\" не является числом", false},
        {"Контрольная лента", "edtDayNumber", "x", "Выполнить", "Поле \"Смена по номеру\": \"x\" не является целым числом",
         false},
        {"Документ по номеру КПК", "edtMacNumber", "-1", "Прочитать документ",
         "Поле \"Номер КПК\": число \"-1\" вне диапазона от 0 до 2147483647", false},
    };
    StartEmu();
    // Set before OpenMain so the window is built with the non-simple interface that the archive
    // cases use.
    Settings().SimpleInterface = false;
    OpenMain();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.field + " " + c.text);
        TAppPage* page = Select(c.page);
        // Chooses the one-day mode so that the day-number field is the one the page reads and
        // rejects.
        if (std::string(c.page) == "Контрольная лента") Field<QRadioButton>(page, "rbOneDay")->setChecked(true);
        QLineEdit* field = Field<QLineEdit>(page, c.field);
        QString before = field->text();
        field->setText(c.text);
        // Resetting the counters makes Frames count only what this click sends.
        ASSERT_EQ(Control("counters reset").substr(0, 2), "OK");
        // Messages and questions from earlier cases are cleared so that each case counts only its
        // own.
        errors.clear();
        questions.clear();
        Click(page, c.button);
        EXPECT_EQ(Total(Frames()), 0) << "nothing is sent";
        EXPECT_TRUE(questions.empty()) << "nothing to confirm";
        if (c.inResultArea) {
            EXPECT_TRUE(errors.empty());
            EXPECT_EQ(Field<QPlainTextEdit>(page, "memResult")->toPlainText().toStdString(), c.message);
        } else {
            ASSERT_EQ(errors.size(), 1u);
            // Only the expected prefix is compared, so the shown message may carry further text
            // after it.
            EXPECT_EQ(errors[0].substr(0, std::string(c.message).size()), c.message);
        }
        // The old value is restored because the cases share pages: had the ИНН field kept "12a",
        // the archive's day-number case would report the ИНН error first.
        field->setText(before);
    }
}

// ---- Архив ----

TEST_F(GuiTest, IrreversibleArchiveStepsAskFirstAndAreNeverTheDefault) {
    struct Case {
        const char* button;
        const char* code;  // the command sent when the user agrees
    } cases[] = {
        {"Активизация архива", "81"},
        {"Инициализация архива", "26"},
        {"Закрытие архива", "0A"},
    };
    StartEmu();
    Settings().SimpleInterface = false;
    OpenMain();
    TAppPage* page = Select("Архив");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        QPushButton* button = Button(page, c.button);
        // Neither default nor auto-default, so pressing Enter on the page cannot start an
        // irreversible step.
        EXPECT_FALSE(button->isDefault());
        EXPECT_FALSE(button->autoDefault());
        ASSERT_EQ(Control("counters reset").substr(0, 2), "OK");
        questions.clear();
        // With confirmAnswer false the fixture declines the confirmation, so the first click must
        // ask once and send nothing.
        confirmAnswer = false;
        Click(page, c.button);
        EXPECT_EQ(questions.size(), 1u);
        EXPECT_EQ(Total(Frames()), 0) << "declined: nothing is sent";
        confirmAnswer = true;
        Click(page, c.button);
        // Frames is keyed by the command's hex code, e.g. "81" for activation; a count of exactly
        // 1 shows the declined click sent nothing and the agreed one sent once, since the counters
        // were reset before both.
        EXPECT_EQ(Frames()[c.code], 1) << "agreed: sent once";
    }
}

// ---- Контрольная лента ----

TEST_F(GuiTest, TapeRangeFiveToThreeSendsOnlyTheCancel) {
    StartEmu();
    OpenMain();
    TAppPage* tape = Select("Контрольная лента");
    // A range from 5 down to 3 is reversed, so no day is read.
    Field<QRadioButton>(tape, "rbDayRange")->setChecked(true);
    Field<QLineEdit>(tape, "edtFirstDay")->setText("5");
    Field<QLineEdit>(tape, "edtLastDay")->setText("3");
    ASSERT_EQ(Control("counters reset").substr(0, 2), "OK");
    Click(tape, "Выполнить");
    // Comparing the whole map proves that the cancel command 06 went out once and that no other
    // command was sent.
    EXPECT_EQ(Frames(), (std::map<std::string, int>{{"06", 1}}));
    EXPECT_EQ(Field<TLineNumberEdit>(tape, "memTape")->LineCount(), 0);
    EXPECT_TRUE(errors.empty());
}

TEST_F(GuiTest, TapeOfAllDaysIsReadAndSaved) {
    StartEmu();
    OpenMain();
    TAppPage* tape = Select("Контрольная лента");
    // The page's default mode reads all days.
    Click(tape, "Выполнить");
    auto* editor = Field<TLineNumberEdit>(tape, "memTape");
    EXPECT_GT(editor->LineCount(), 20);
    EXPECT_EQ(Field<QLabel>(tape, "lblLines")->text(), QString("Получено строк: %1").arg(editor->LineCount()));
    EXPECT_TRUE(editor->toPlainText().contains("КОНТРОЛЬНАЯ ЛЕНТА"));

    // The fixture's save dialog answers with this name inside the test's temporary directory.
    saveFileName = dir_.Path() + "/tape.log";
    Click(tape, "Сохранить...");
    EXPECT_EQ(saveSuffix, "log");
    // The file must hold the editor's text with one trailing newline added.
    EXPECT_EQ(cronal::test::ReadFile(saveFileName), editor->toPlainText().toStdString() + "\n");
}

TEST_F(GuiTest, StopEndsTheTapeBetweenLinesAndClosesTheReadOut) {
    // Bytes at the line speed, so that the reading takes a while.
    StartEmu({"--preset", "--pace"});
    TfmMain& main = OpenMain();
    TAppPage* tape = Select("Контрольная лента");
    QPushButton* execute = Button(tape, "Выполнить");
    QPushButton* stop = Button(tape, "Прервать");
    EXPECT_FALSE(stop->isEnabled());
    auto* editor = Field<TLineNumberEdit>(tape, "memTape");
    ASSERT_EQ(Control("counters reset").substr(0, 2), "OK");

    QTest::mouseClick(execute, Qt::LeftButton);
    // Waiting for three lines makes the stop fall in the middle of the paced reading.
    ASSERT_TRUE(WaitUntil([&] { return editor->LineCount() >= 3; }));
    EXPECT_FALSE(execute->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    // While it reads, the tree stays and the connection settings are refused.
    EXPECT_EQ(Select("Состояние"), tape);
    EXPECT_FALSE(Field<QPushButton>(&main, "btnProperties")->isEnabled());

    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !tape->JobRunning(); }));
    Settle();
    int lines = editor->LineCount();
    // All days give 59 lines, so fewer than 30 shows the stop cut the reading short.
    EXPECT_LT(lines, 30) << "all days would give 59 lines";
    EXPECT_TRUE(execute->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    // The counters were reset before Execute, so both cancels count: the one before the reading
    // and the one that ends it.
    EXPECT_EQ(Frames()["06"], 2) << "the cancel before the reading and the one that ends it";
    // flags=0C is the same flag value the status page shows before any reading, e.g. "Флаги ЭКЛЗ
    // : 0x0C".
    EXPECT_NE(Control("status").find("flags=0C"), std::string::npos) << "no read-out left open";
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(Select("Состояние")->Caption(), "Состояние");
}

TEST_F(GuiTest, ClosingTheWindowWhileTheTapeIsReadStopsTheReading) {
    StartEmu({"--preset", "--pace"});
    OpenMain();
    TAppPage* tape = Select("Контрольная лента");
    auto* editor = Field<TLineNumberEdit>(tape, "memTape");
    QTest::mouseClick(Button(tape, "Выполнить"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return editor->LineCount() >= 2; }));
    EXPECT_FALSE(Button(tape, "Последняя смена")->isEnabled()) << "no second job beside the reading";
    // Reset after the reading has started, so Frames counts only what closing the window sends.
    ASSERT_EQ(Control("counters reset").substr(0, 2), "OK");

    Main().close();
    CloseMain();
    // At least one cancel must follow the close, ending the device's read-out.
    EXPECT_GE(Frames()["06"], 1) << "the read-out was ended";
    EXPECT_NE(Control("status").find("flags=0C"), std::string::npos) << "no read-out left open";
    EXPECT_TRUE(errors.empty());
}

TEST_F(GuiTest, WithoutTheDriverTheUserIsToldToInstallIt) {
    OpenMain();
    // A client whose driver library cannot be found.
    SetDevice(std::make_shared<TCrDevice>(
        []() -> cronal::TRef<cronal::ICronal_1_0> { throw cronal::ECronalNotRegistered("absent"); }));
    Click(Select("Состояние"), "Состояние по коду 1");
    // The loader's reason follows the advice.
    const std::string text = "Драйвер ЭКЛЗ не зарегистрирован.\r\nНеобходимо установить драйвер ЭКЛЗ\r\nabsent";
    // Exactly one message must be shown, with the same text as the result panel.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], text);
    EXPECT_EQ(ResultText().toStdString(), text) << "the result panel says the same";
}

namespace {

// A driver object whose read-on request after `linesBeforeStall` lines never ends by itself: only
// CancelIO ends it (with -2), as with a device that stopped answering mid-way.
struct TStallingFake : consoletest::TConsoleFake {
    // Reads that return a line normally before the stall; it is counted down under stallLock.
    int linesBeforeStall = 2;
    // stallLock guards linesBeforeStall and cancelRequested, and cancelled wakes the stalled read
    // once CancelIO sets the flag.
    std::mutex stallLock;
    std::condition_variable cancelled;
    bool cancelRequested = false;
    // Atomic because the worker thread raises it while the test thread polls it in WaitUntil.
    std::atomic<int> stalls{0};

    int32_t ReadTextLine() override {
        std::unique_lock<std::mutex> guard(stallLock);
        if (linesBeforeStall > 0) {
            --linesBeforeStall;
            // stallLock is released before the line is built, so a CancelIO arriving now is not
            // held up.
            guard.unlock();
            std::lock_guard<std::recursive_mutex> g(lock);
            Note("ReadTextLine");
            fragmentText = "\xAB\xA8\xAD\xA8\xEF";  // "линия" in CP866
            resultCode = 0;
            return 0;
        }
        ++stalls;
        // The predicate covers spurious wakeups and a CancelIO that came before the wait began.
        cancelled.wait(guard, [&] { return cancelRequested; });
        // The flag is cleared so that a later read stalls again instead of passing straight
        // through.
        cancelRequested = false;
        std::lock_guard<std::recursive_mutex> g(lock);
        Note("ReadTextLine");
        resultCode = -2;
        resultDescription = "Операция отменена";
        return -2;
    }
    // Takes only stallLock, not the fake's recursive lock, so it can wake a read that is waiting.
    int32_t CancelIO() override {
        std::lock_guard<std::mutex> guard(stallLock);
        cancelRequested = true;
        cancelled.notify_all();
        return 0;
    }
    // Both calls are logged through Result under the fake's lock, which lets the test check
    // calls.back() after the stop.
    int32_t CancelDocument() override {
        std::lock_guard<std::recursive_mutex> g(lock);
        return Result("CancelDocument");
    }
    int32_t ReadDocumentTxt(int32_t) override {
        std::lock_guard<std::recursive_mutex> g(lock);
        return Result("ReadDocumentTxt");
    }
};

}  // namespace

TEST_F(GuiTest, StopCutsAnExchangeThatWouldNotEnd) {
    struct Case {
        const char* page;
        const char* start;
        const char* editor;
        int lines;  // shown before the stall
    } cases[] = {
        {"Контрольная лента", "Выполнить", "memTape", 3},  // the day's first line and two read on
        {"Документ по номеру КПК", "Прочитать документ", "memDocument", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // A new fake per case; it is destroyed when the iteration ends, so every path first lets
        // the worker finish and closes the window.
        TStallingFake fake;
        OpenMain();
        SetDevice(consoletest::ClientOf(fake));
        TAppPage* page = Select(c.page);
        // findChild returns null on the document page, which has no one-day radio, so only the
        // tape page is switched.
        if (auto* oneDay = page->findChild<QRadioButton*>("rbOneDay")) oneDay->setChecked(true);
        QTest::mouseClick(Button(page, c.start), Qt::LeftButton);
        // A stall count of 1 means the worker is blocked inside the stalled read.
        ASSERT_TRUE(WaitUntil([&] { return fake.stalls == 1; }));
        auto* editor = Field<QPlainTextEdit>(page, c.editor);
        ASSERT_TRUE(WaitUntil([&] { return editor->blockCount() == c.lines; }));

        QTest::mouseClick(Button(page, "Прервать"), Qt::LeftButton);
        // Waits up to 10000 ms; the fail path below still unblocks the worker so the fake is not
        // destroyed under it.
        if (!WaitUntil([&] { return !page->JobRunning(); }, 10000)) {
            fake.CancelIO();  // lets the worker end before the fake goes
            CloseMain();
            FAIL() << "the stall is not cut";
        }
        // The last recorded call must be CancelDocument, sent after the cut read, so the device's
        // read-out is closed.
        EXPECT_EQ(fake.calls.back(), "CancelDocument") << "the read-out is ended in the device";
        EXPECT_TRUE(Button(page, c.start)->isEnabled());
        EXPECT_FALSE(Button(page, "Прервать")->isEnabled());
        // Pending events are processed before the errors are checked, so a late message from the
        // stop would be caught.
        Settle();
        EXPECT_TRUE(errors.empty()) << "a stop is no error";
        CloseMain();
    }
}

// ---- Документ по номеру КПК ----

TEST_F(GuiTest, DocumentByItsKpkNumber) {
    StartEmu();
    OpenMain();
    TAppPage* page = Select("Документ по номеру КПК");
    // Fills the field with the last KPK number, 10, the same value the first status request
    // reports.
    Click(page, "Последний КПК");
    EXPECT_EQ(Field<QLineEdit>(page, "edtMacNumber")->text(), "10");
    Field<QLineEdit>(page, "edtMacNumber")->setText("2");
    Click(page, "Прочитать документ");
    QString text = Field<QPlainTextEdit>(page, "memDocument")->toPlainText();
    EXPECT_TRUE(text.startsWith("ПРОДАЖА")) << text.toStdString();
    // The document prints the number zero-padded to eight digits, so 2 appears as 00000002.
    EXPECT_TRUE(text.contains("КПК 00000002")) << text.toStdString();
    EXPECT_FALSE(Button(page, "Прервать")->isEnabled());
    EXPECT_TRUE(Button(page, "Прочитать документ")->isEnabled());
}

// ---- Проверка связи ----

TEST_F(GuiTest, LinkTestCountsCommandsAndStops) {
    StartEmu();
    TfmMain& main = OpenMain();
    TAppPage* link = Select("Проверка связи");
    auto* commands = Field<QLabel>(link, "lblCommands");
    QTest::mouseClick(Button(link, "Начать"), Qt::LeftButton);
    EXPECT_FALSE(Button(link, "Начать")->isEnabled());
    EXPECT_TRUE(Button(link, "Прервать")->isEnabled());
    // The count rising to 20 shows the labels are updated while the test runs.
    ASSERT_TRUE(WaitUntil([&] { return commands->text().toInt() >= 20; })) << "the timer shows the counts";
    // The other pages stay reachable while it runs.
    EXPECT_EQ(Select("Состояние")->Caption(), "Состояние");
    EXPECT_EQ(Select("Проверка связи"), link);

    QTest::mouseClick(Button(link, "Прервать"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !link->JobRunning(); }));
    // The count is read after a short pause and again 300 ms later; an unchanged value shows that
    // nothing is counted after the stop.
    Settle(50);
    QString counted = commands->text();
    Settle(300);
    EXPECT_EQ(commands->text(), counted) << "stopped";
    // The exchange cut by the stop must not be counted as an error, so both the count and the
    // percentage stay at zero.
    EXPECT_EQ(Field<QLabel>(link, "lblErrors")->text(), "0") << "the exchange cut by the stop is no error";
    EXPECT_EQ(Field<QLabel>(link, "lblErrorPercent")->text(), "0 %");
    EXPECT_TRUE(Button(link, "Начать")->isEnabled());
    EXPECT_FALSE(Button(link, "Прервать")->isEnabled());
    EXPECT_TRUE(Field<QPushButton>(&main, "btnProperties")->isEnabled());
    EXPECT_TRUE(errors.empty());
}

TEST_F(GuiTest, LinkTestStoppedByAnErrorLooksStopped) {
    StartEmu();
    OpenMain();
    TAppPage* link = Select("Проверка связи");
    // Stopping on error is on by default, so the armed fault must end the run by itself.
    ASSERT_TRUE(Field<QCheckBox>(link, "chbStopOnError")->isChecked());
    auto* commands = Field<QLabel>(link, "lblCommands");
    QTest::mouseClick(Button(link, "Начать"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return commands->text().toInt() >= 5; }));
    // Error 1 is armed only after five commands have gone through, so it hits a running test.
    ASSERT_EQ(Control("fault error:1").substr(0, 2), "OK");
    ASSERT_TRUE(WaitUntil([&] { return !link->JobRunning(); })) << "the error ends the test";
    Settle(200);
    // Exactly one error is counted, since the run ends at the first one.
    EXPECT_EQ(Field<QLabel>(link, "lblErrors")->text(), "1");
    EXPECT_TRUE(Button(link, "Начать")->isEnabled());
    EXPECT_FALSE(Button(link, "Прервать")->isEnabled());
    QString counted = commands->text();
    Settle(200);
    EXPECT_EQ(commands->text(), counted);
    // The result panel shows the error's code, "1, ".
    EXPECT_TRUE(ResultText().startsWith("1, ")) << ResultText().toStdString();
}

TEST_F(GuiTest, ConnectionTextIsReadEachTimeThePageIsShown) {
    auto& emu = StartEmu();
    OpenMain();
    TAppPage* link = Select("Проверка связи");
    auto* text = Field<QLabel>(link, "lblConnection");
    // The label must name the emulator's address as it was when the page was first shown.
    EXPECT_TRUE(text->text().contains(QString::fromStdString(emu.Where()))) << text->text().toStdString();

    // Changing the port name does not by itself update the label.
    Device()->SetPortName("tcp://127.0.0.1:9");
    // Leaving the page and selecting it again makes it read the connection text afresh, so the new
    // name appears without reopening the window.
    Select("Состояние");
    Select("Проверка связи");
    EXPECT_TRUE(text->text().contains("tcp://127.0.0.1:9")) << text->text().toStdString();
}
