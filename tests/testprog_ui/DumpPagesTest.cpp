// The dump pages through the real driver against the emulator: "Чтение дампа" reading a data dump
// and a fragment with their progress, saving a file the dump manager loads, "Прервать" within a
// page, a device that stops answering, one reading at a time across the pages, and a dump read but
// not saved that is not dropped without a question; "Отчет по дампу" with its file checks, its
// listing, the report file that must not be the dump nor be replaced unasked; "Отчет по ЭКЛЗ"
// writing and opening its listing.
#include <QGroupBox>
#include <QProgressBar>

#include <clocale>
#include <filesystem>
#include <regex>
#include <set>

#include "tests/testprog_ui/GuiTestUtil.h"
#include "testprog/OperationStatus.h"
#include "testprog/dump/DumpCommands.h"
#include "testprog/dump/DumpLoaders.h"
#include "testprog/dump/DumpManager.h"
#include "testprog/ui/DumpDialogs.h"
#include "testprog/ui/fmuMemReport.h"

using namespace guitest;
using cronal::test::ReadFile;
using cronal::test::WriteFile;

namespace {

class DumpPagesTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        TDumpDialogs::ChooseFile = [this](QWidget*, const QString&, const QString&, bool) {
            return QString::fromStdString(chosenFile);
        };
        TDumpDialogs::SaveFile = [this](QWidget*, const QString& filter, const QString& suffix,
                                        const QString& proposed) {
            saveFilter = filter.toStdString();
            saveSuffix = suffix.toStdString();
            proposedName = proposed.toStdString();
            return QString::fromStdString(saveFileName);
        };
        TDumpDialogs::ShowInfo = [this](QWidget*, const QString& text) { infos.push_back(text.toStdString()); };
        TDumpDialogs::OpenDocument = [this](QWidget*, const QString& file) { opened.push_back(file.toStdString()); };
    }
    void TearDown() override {
        GuiTest::TearDown();
        TDumpDialogs::Reset();
    }

    std::string File(const std::string& name) const { return dir_.Path() + "/" + name; }
    static QString State(QWidget* page) { return Field<QLabel>(page, "lblState")->text(); }
    static bool StateIsRed(QWidget* page) { return Field<QLabel>(page, "lblState")->styleSheet().contains("red"); }
    static bool Enabled(QWidget* page, const char* name) { return Field<QPushButton>(page, name)->isEnabled(); }
    static void Choose(QWidget* page, const char* radio) { Field<QRadioButton>(page, radio)->setChecked(true); }
    static void Type(QWidget* page, const char* edit, const QString& text) { Field<QLineEdit>(page, edit)->setText(text); }
    static void Press(QWidget* page, const char* name) { QTest::mouseClick(Field<QPushButton>(page, name), Qt::LeftButton); }
    // Clicks the button found by its name and waits until the page's work has ended.
    static void ClickNamed(TAppPage* page, const char* name) {
        Press(page, name);
        ASSERT_TRUE(WaitUntil([page] { return !page->JobRunning(); })) << name;
        Settle(10);
    }
    // A data dump read from the emulator and saved to `fileName`, through the core (no page).
    static void SaveDataDump(const std::string& fileName) {
        TLoadDumpOperation operation({0, 0, 0});
        OperationStatus().Reset();
        operation.Execute();
        ASSERT_TRUE(operation.HasDump()) << OperationStatus().Snapshot().Text;
        DumpManager().SaveDumpToFile(operation.GetDump(), fileName);
    }

    std::string chosenFile;    // what the file choice "returns"
    std::string proposedName;  // the name the save dialog was given
    std::string saveFilter;
    std::vector<std::string> infos;
    std::vector<std::string> opened;
};

}  // namespace

// ---- Чтение дампа ----

TEST_F(DumpPagesTest, DataDumpIsReadAndItsSavedFileLoadsThroughTheDumpManager) {
    StartEmu();
    OpenMain();
    TAppPage* page = Select("Чтение дампа");
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(Enabled(page, "btnSave"));
    EXPECT_FALSE(Enabled(page, "btnStop"));
    EXPECT_FALSE(Field<QLineEdit>(page, "edtPage1")->isEnabled()) << "pages count only for a fragment";

    ClickNamed(page, "btnRead");
    EXPECT_EQ(State(page), "Дамп успешно прочитан");
    EXPECT_FALSE(StateIsRed(page));
    EXPECT_EQ(Field<QProgressBar>(page, "pbProgress")->value(), 100);
    EXPECT_EQ(Field<QLabel>(page, "lblPercent")->text(), "100 %");
    EXPECT_TRUE(Field<QLabel>(page, "lblSpeed")->text().endsWith(", байт/с"));
    EXPECT_TRUE(Enabled(page, "btnSave"));
    EXPECT_TRUE(Enabled(page, "btnRead"));
    EXPECT_FALSE(Enabled(page, "btnStop"));

    saveFileName = File("data.dmp");
    Press(page, "btnSave");
    EXPECT_EQ(saveSuffix, "dmp");
    EXPECT_EQ(saveFilter, "Файлы дампов (*.dmp)");
    EXPECT_EQ(proposedName.rfind("Дамп_0_ЭКЛЗ_", 0), 0u) << proposedName;
    EXPECT_GT(proposedName.size(), std::string("Дамп_0_ЭКЛЗ_").size());
    auto dump = DumpManager().LoadDumpFromFile(saveFileName);  // checks the signature
    auto* kor = dynamic_cast<TKorDump*>(dump.get());
    ASSERT_NE(kor, nullptr);
    EXPECT_EQ(kor->Days.Count(), 3u);
    EXPECT_GT(kor->Documents.Count(), 0u);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// Every page of the fragment shows while it is read (each answer comes late enough for the 500 ms
// refresh to see it).
TEST_F(DumpPagesTest, FragmentShowsEveryPageItReads) {
    StartEmu({"--preset", "--fault", "delay:700:50"});
    OpenMain();
    TAppPage* page = Select("Чтение дампа");
    Choose(page, "rbFragment");
    EXPECT_TRUE(Field<QLineEdit>(page, "edtPage1")->isEnabled());
    Type(page, "edtPage1", "10");
    Type(page, "edtPage2", "12");
    std::set<std::string> shown;
    Press(page, "btnRead");
    ASSERT_TRUE(WaitUntil([&] {
        shown.insert(State(page).toStdString());
        return !page->JobRunning();
    }));
    for (const char* text : {"Чтение страницы 1 из 3", "Чтение страницы 2 из 3", "Чтение страницы 3 из 3"})
        EXPECT_TRUE(shown.count(text)) << text;
    EXPECT_EQ(State(page), "Дамп успешно прочитан");
    EXPECT_EQ(Frames()["03"], 3);
    EXPECT_TRUE(Enabled(page, "btnSave"));

    saveFileName = File("fragment.dmp");
    Press(page, "btnSave");
    EXPECT_EQ(proposedName.rfind("Дамп_2_ЭКЛЗ_", 0), 0u) << proposedName;
    EXPECT_TRUE(std::filesystem::exists(saveFileName));

    Choose(page, "rbFull");
    EXPECT_FALSE(Field<QLineEdit>(page, "edtPage2")->isEnabled());
}

// While a reading runs no page starts another; "Прервать" ends it within a page and leaves nothing
// to save; afterwards both pages can start again.
TEST_F(DumpPagesTest, OneReadingAtATimeAndStopEndsItWithinAPage) {
    StartEmu({"--preset", "--fault", "delay:300:10000"});
    OpenMain();
    TAppPage* page = Select("Чтение дампа");
    Choose(page, "rbFragment");
    Type(page, "edtPage1", "0");
    Type(page, "edtPage2", "199");
    Press(page, "btnRead");
    ASSERT_TRUE(WaitUntil([&] { return State(page) == "Чтение страницы 3 из 200"; }));
    EXPECT_FALSE(Enabled(page, "btnRead"));
    EXPECT_TRUE(Enabled(page, "btnStop"));
    EXPECT_GE(Field<QProgressBar>(page, "pbProgress")->value(), 1);

    TAppPage* memReport = Select("Отчет по ЭКЛЗ");
    ASSERT_EQ(Main().CurrentPage(), memReport) << "the reading does not hold the tree";
    EXPECT_FALSE(Enabled(memReport, "btnExecute"));
    Press(memReport, "btnExecute");
    Settle(50);
    EXPECT_TRUE(page->JobRunning()) << "the first reading goes on";
    EXPECT_FALSE(memReport->JobRunning());

    ASSERT_EQ(Select("Чтение дампа"), page);
    int pagesBefore = Frames()["03"];
    Press(page, "btnStop");
    EXPECT_FALSE(Enabled(page, "btnStop"));
    ASSERT_TRUE(WaitUntil([&] { return !page->JobRunning(); }));
    EXPECT_EQ(State(page), "Операция отменена");
    EXPECT_FALSE(StateIsRed(page));
    EXPECT_FALSE(Enabled(page, "btnSave"));
    EXPECT_TRUE(Enabled(page, "btnRead"));
    EXPECT_LE(Frames()["03"], pagesBefore + 1) << "at most the page being read when stopped";
    EXPECT_TRUE(Enabled(memReport, "btnExecute"));
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// Page numbers that are not a range of pages: nothing is read, the message says why.
TEST_F(DumpPagesTest, BadPageNumbersReadNothing) {
    struct Case {
        const char* page1;
        const char* page2;
        const char* message;  // a part of it
    } cases[] = {
        {"abc", "3", "Страница 1"},
        {"1", "", "Страница 2"},
        {"-1", "3", "вне диапазона"},
        {"12", "10", "Неверный диапазон страниц: 12-10"},
        {"0", "70000", "Неверный диапазон страниц: 0-70000"},  // past the device's memory
    };
    StartEmu();
    OpenMain();
    TAppPage* page = Select("Чтение дампа");
    Choose(page, "rbFragment");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page1) + "-" + c.page2);
        errors.clear();
        Type(page, "edtPage1", c.page1);
        Type(page, "edtPage2", c.page2);
        Press(page, "btnRead");
        ASSERT_TRUE(WaitUntil([&] { return !page->JobRunning(); }));
        Settle(20);
        std::string shown = errors.empty() ? State(page).toStdString() : errors.back();
        EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
        EXPECT_FALSE(Enabled(page, "btnSave"));
    }
    EXPECT_EQ(Frames()["03"], 0);
}

// A reading starts by closing the connection: not while another page's device work runs on it.
TEST_F(DumpPagesTest, NoReadingWhileAnotherPageWorksOnTheDevice) {
    StartEmu();
    OpenMain();
    TAppPage* link = Select("Проверка связи");
    Press(link, "btnStart");
    ASSERT_TRUE(WaitUntil([&] { return link->JobRunning(); }));
    for (const char* caption : {"Чтение дампа", "Отчет по ЭКЛЗ"}) {
        SCOPED_TRACE(caption);
        TAppPage* page = Select(caption);
        Press(page, page->findChild<QPushButton*>("btnRead") ? "btnRead" : "btnExecute");
        Settle(20);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(), "Выполняется операция. Дождитесь ее окончания или прервите ее.");
        EXPECT_FALSE(page->JobRunning());
        errors.clear();
    }
    EXPECT_EQ(Frames()["03"], 0);
    ASSERT_EQ(Select("Проверка связи"), link);
    Press(link, "btnStop");
    ASSERT_TRUE(WaitUntil([&] { return !link->JobRunning(); }));
}

TEST_F(DumpPagesTest, ADeviceThatStopsAnsweringShowsTheFailureInRed) {
    StartEmu();
    OpenMain();
    Device()->SetRetryCount(0);
    TAppPage* page = Select("Чтение дампа");
    Choose(page, "rbFragment");
    Type(page, "edtPage1", "5");
    Type(page, "edtPage2", "6");
    ASSERT_EQ(Control("fault drop:1000").substr(0, 2), "OK");
    Press(page, "btnRead");
    ASSERT_TRUE(WaitUntil([&] { return !page->JobRunning(); }, 60000));
    EXPECT_TRUE(StateIsRed(page));
    EXPECT_FALSE(State(page).isEmpty());
    EXPECT_NE(State(page), "Дамп успешно прочитан");
    EXPECT_FALSE(Enabled(page, "btnSave"));
    EXPECT_TRUE(Enabled(page, "btnRead"));
}

// "Прервать" while the device does not answer: the exchange waiting for its answer is cut short
// (the driver's last result is the cancel, not a time-out) and the reading is cancelled, not failed.
TEST_F(DumpPagesTest, StopWhileTheDeviceDoesNotAnswerCutsTheExchangeShort) {
    StartEmu();
    OpenMain();
    TAppPage* page = Select("Чтение дампа");
    Choose(page, "rbFragment");
    Type(page, "edtPage1", "5");
    Type(page, "edtPage2", "6");
    ASSERT_EQ(Control("fault delay:60000:1000").substr(0, 2), "OK");
    Press(page, "btnRead");
    ASSERT_TRUE(page->JobRunning());
    Settle(300);  // the first request is sent and waits for its answer
    Press(page, "btnStop");
    ASSERT_TRUE(WaitUntil([&] { return !page->JobRunning(); }, 60000));
    EXPECT_EQ(State(page), "Операция отменена");
    EXPECT_FALSE(StateIsRed(page));
    EXPECT_FALSE(Enabled(page, "btnSave"));
    EXPECT_EQ(Device()->ResultCode(), -2);
    EXPECT_EQ(Frames()["03"], 0) << "no page asked for after the stop";
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(DumpPagesTest, AnUnsavedDumpIsNotDroppedWithoutAQuestion) {
    StartEmu();
    OpenMain();
    TAppPage* page = Select("Чтение дампа");
    ClickNamed(page, "btnRead");
    ASSERT_TRUE(Enabled(page, "btnSave"));
    int pages = Frames()["03"];

    // A new reading: the user keeps the dump.
    confirmAnswer = false;
    Press(page, "btnRead");
    Settle(50);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("не сохранен"), std::string::npos) << questions[0];
    EXPECT_EQ(Frames()["03"], pages) << "nothing read";
    EXPECT_TRUE(Enabled(page, "btnSave"));

    // Closing the program: the user stays.
    Main().close();
    Settle(20);
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_TRUE(Main().isVisible());

    // Once saved, nothing is asked.
    saveFileName = File("kept.dmp");
    Press(page, "btnSave");
    ASSERT_TRUE(std::filesystem::exists(saveFileName));
    Main().close();
    Settle(20);
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_FALSE(Main().isVisible());
}

// ---- Отчет по дампу ----

TEST_F(DumpPagesTest, DumpReportChecksFilesAndWritesWhatTheDumpManagerRenders) {
    StartEmu();
    OpenMain();
    const std::string dumpFile = File("device.dmp");
    const std::string reportFile = File("device.txt");
    SaveDataDump(dumpFile);
    TAppPage* page = Select("Отчет по дампу");

    chosenFile = dumpFile;
    Press(page, "btnDumpFile");
    EXPECT_EQ(Field<QLineEdit>(page, "edtDumpFile")->text().toStdString(), dumpFile);
    EXPECT_EQ(Field<QLineEdit>(page, "edtReportFile")->text().toStdString(), reportFile);
    ClickNamed(page, "btnCheckDump");
    EXPECT_EQ(infos, std::vector<std::string>{"Файл дампа корректный"});

    struct Case {
        const char* kind;      // radio button
        const char* selected;  // "selected" radio button, or nullptr for all
        const char* first;     // edits of the group shown
        const char* last;
        TDumpReportParams params;
        bool rangeGiven;
    } cases[] = {
        {"rbControlTape", nullptr, nullptr, nullptr, {rkControlTape, 0, 9999, false}, false},
        {"rbDayClosings", "rbSelectedDays", "edtFirstDay", "edtLastDay", {rkDayClosings, 2, 3, true}, true},
        {"rbDocuments", "rbSelectedDocs", "edtFirstMac", "edtLastMac", {rkDocuments, 1, 2, true}, true},
        {"rbDocuments", "rbAllDocs", nullptr, nullptr, {rkDocuments, 0, 9999, false}, false},
    };
    auto dump = DumpManager().LoadDumpFromFile(dumpFile);
    confirmAnswer = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind + std::string(c.selected ? c.selected : ""));
        Choose(page, "rbAllDays");
        Choose(page, "rbAllDocs");
        Choose(page, c.kind);
        if (c.selected) Choose(page, c.selected);
        if (c.first) {
            Type(page, c.first, QString::number(c.params.First));
            Type(page, c.last, QString::number(c.params.Last));
        }
        opened.clear();
        ClickNamed(page, "btnExecute");
        ASSERT_EQ(opened, std::vector<std::string>{reportFile});
        EXPECT_EQ(ReadFile(reportFile), ReportText(*dump, c.params, c.rangeGiven));
    }
    // A listing of the whole control tape is what the dump manager renders from the file.
    Choose(page, "rbAllDays");
    Choose(page, "rbControlTape");
    ClickNamed(page, "btnExecute");
    EXPECT_EQ(ReadFile(reportFile), DumpManager().ReportFromFile(dumpFile, {rkControlTape, 0, 9999, false}));
    EXPECT_EQ(questions.size(), 4u) << "each replacement of the report was asked for";

    ClickNamed(page, "btnCheckReport");
    EXPECT_EQ(infos.back(), "Файл отчета корректный");
    std::string changed = ReadFile(reportFile);
    changed[changed.find("КОНТРОЛЬНАЯ")] = 'X';
    WriteFile(reportFile, changed);
    ClickNamed(page, "btnCheckReport");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "Неверная подпись");
    EXPECT_TRUE(errors.size() == 1u) << errors.front();
}

TEST_F(DumpPagesTest, DumpReportNeverOverwritesTheDumpNorAReportUnasked) {
    StartEmu();
    OpenMain();
    const std::string dumpFile = File("device.dmp");
    SaveDataDump(dumpFile);
    const std::string dumpBytes = ReadFile(dumpFile);
    TAppPage* page = Select("Отчет по дампу");
    Type(page, "edtDumpFile", QString::fromStdString(dumpFile));

    // The report named as the dump, also through another spelling of the same path.
    for (std::string name : {dumpFile, dir_.Path() + "/./device.dmp"}) {
        Type(page, "edtReportFile", QString::fromStdString(name));
        ClickNamed(page, "btnExecute");
        ASSERT_FALSE(errors.empty()) << name;
        EXPECT_NE(errors.back().find("совпадает с файлом дампа"), std::string::npos) << errors.back();
        EXPECT_TRUE(questions.empty());
        EXPECT_EQ(ReadFile(dumpFile), dumpBytes);
    }

    // An existing report stays when the user says no.
    const std::string reportFile = File("old.txt");
    WriteFile(reportFile, "old report");
    Type(page, "edtReportFile", QString::fromStdString(reportFile));
    confirmAnswer = false;
    ClickNamed(page, "btnExecute");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("уже существует"), std::string::npos);
    EXPECT_EQ(ReadFile(reportFile), "old report");
    EXPECT_TRUE(opened.empty());

    // A number field that is not a number: nothing written, the field named.
    size_t shown = errors.size();
    Choose(page, "rbSelectedDays");
    Type(page, "edtFirstDay", "abc");
    Type(page, "edtReportFile", QString::fromStdString(File("new.txt")));
    ClickNamed(page, "btnExecute");
    ASSERT_EQ(errors.size(), shown + 1);
    EXPECT_NE(errors.back().find("Начальная смена"), std::string::npos) << errors.back();
    EXPECT_FALSE(std::filesystem::exists(File("new.txt")));
}

TEST_F(DumpPagesTest, ReportKindSwapsTheNumberGroupsAndNumbersAreReadFromTheDevice) {
    StartEmu();
    OpenMain();
    for (const char* caption : {"Отчет по дампу", "Отчет по ЭКЛЗ"}) {
        SCOPED_TRACE(caption);
        TAppPage* page = Select(caption);
        auto* days = Field<QGroupBox>(page, "gbDays");
        auto* docs = Field<QGroupBox>(page, "gbDocs");
        EXPECT_TRUE(days->isVisible());
        EXPECT_FALSE(docs->isVisible());
        Choose(page, "rbDocuments");
        EXPECT_FALSE(days->isVisible());
        EXPECT_TRUE(docs->isVisible());
        Choose(page, "rbTotals");
        EXPECT_TRUE(days->isVisible());

        ClickNamed(page, "btnReadDays");
        Choose(page, "rbDocuments");
        ClickNamed(page, "btnReadMacs");
        ICrDevicePtr device = Device();
        EXPECT_EQ(Field<QLineEdit>(page, "edtFirstDay")->text(), QString::number(device->FirstDayNumber()));
        EXPECT_EQ(Field<QLineEdit>(page, "edtLastDay")->text(), QString::number(device->LastDayNumber()));
        EXPECT_EQ(Field<QLineEdit>(page, "edtFirstMac")->text(), QString::number(device->FirstMacNumber()));
        EXPECT_EQ(Field<QLineEdit>(page, "edtLastMac")->text(), QString::number(device->LastMacNumber()));
        EXPECT_NE(Field<QLineEdit>(page, "edtLastMac")->text(), "9999");
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// ---- Отчет по ЭКЛЗ ----

TEST_F(DumpPagesTest, MemReportWritesAndOpensTheListingOfAFreshDataDump) {
    StartEmu();
    OpenMain();
    auto* page = dynamic_cast<TfmMemReport*>(Select("Отчет по ЭКЛЗ"));
    ASSERT_NE(page, nullptr);
    page->ReportFolder = dir_.Path();
    EXPECT_FALSE(Enabled(page, "btnStop"));
    Choose(page, "rbDayClosings");
    ASSERT_NO_FATAL_FAILURE(ClickNamed(page, "btnExecute"));
    ASSERT_TRUE(WaitUntil([&] { return !opened.empty(); }));
    const std::string reportFile = File("Report.txt");
    EXPECT_EQ(opened, std::vector<std::string>{reportFile});
    EXPECT_EQ(State(page), "Дамп успешно прочитан");
    EXPECT_EQ(Field<QProgressBar>(page, "pbProgress")->value(), 100);
    EXPECT_TRUE(Field<QLabel>(page, "lblReportFile")->text().contains(QString::fromStdString(reportFile)));
    EXPECT_TRUE(Enabled(page, "btnExecute"));

    // Amounts with a decimal comma, as the device prints them.
    EXPECT_TRUE(std::regex_search(ReadFile(reportFile), std::regex("Итог продаж: +[0-9]+,[0-9]{2}\r\n")));

    // The same device read again gives the same listing.
    SaveDataDump(File("again.dmp"));
    auto dump = DumpManager().LoadDumpFromFile(File("again.dmp"));
    EXPECT_EQ(ReadFile(reportFile), ReportText(*dump, {rkDayClosings, 0, 9999, false}, false));
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// Under a locale with a decimal comma the listing is the same, and making it leaves the program's
// locale as it was: the status lines keep their decimal point. Runs in tstui_russian_locale.
TEST_F(GuiTest, UnderARussianLocaleReportListingsLeaveTheLocaleAlone) {
    if (std::string(std::localeconv()->decimal_point) != ",")
        GTEST_SKIP() << "needs a locale with a decimal comma (CTest: tstui_russian_locale)";
    std::vector<std::string> opened;
    TDumpDialogs::OpenDocument = [&](QWidget*, const QString& file) { opened.push_back(file.toStdString()); };
    StartEmu();
    OpenMain();
    auto* page = dynamic_cast<TfmMemReport*>(Select("Отчет по ЭКЛЗ"));
    ASSERT_NE(page, nullptr);
    page->ReportFolder = dir_.Path();
    Field<QRadioButton>(page, "rbTotals")->setChecked(true);
    QTest::mouseClick(Field<QPushButton>(page, "btnExecute"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !opened.empty(); }));
    TDumpDialogs::Reset();
    const std::string listing = ReadFile(dir_.Path() + "/Report.txt");
    EXPECT_TRUE(std::regex_search(listing, std::regex("Итог продаж: +[0-9]+,[0-9]{2}\r\n"))) << listing;
    EXPECT_EQ(std::string(std::localeconv()->decimal_point), ",");
    TAppPage* status = Select("Состояние");
    Click(status, "Состояние по коду 1");
    EXPECT_EQ(Field<QPlainTextEdit>(status, "memInfo")->toPlainText().split('\n').value(0).toStdString(),
              "Итог документа : 49.90");
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// The choices and numbers of the dump pages are there again at the next start.
TEST_F(DumpPagesTest, ChoicesAndNumbersAreKeptBetweenRuns) {
    struct Case {
        const char* page;
        const char* control;
        const char* value;
    } cases[] = {
        {"Чтение дампа", "rbFragment", "1"},
        {"Чтение дампа", "edtPage1", "10"},
        {"Чтение дампа", "edtPage2", "12"},
        {"Отчет по дампу", "edtDumpFile", "/tmp/a.dmp"},
        {"Отчет по дампу", "edtReportFile", "/tmp/a.txt"},
        {"Отчет по дампу", "rbDocuments", "1"},
        {"Отчет по дампу", "rbSelectedDocs", "1"},
        {"Отчет по дампу", "edtFirstMac", "3"},
        {"Отчет по дампу", "edtLastMac", "8"},
        {"Отчет по дампу", "rbSelectedDays", "1"},
        {"Отчет по дампу", "edtFirstDay", "2"},
        {"Отчет по дампу", "edtLastDay", "5"},
        {"Отчет по ЭКЛЗ", "rbTotals", "1"},
        {"Отчет по ЭКЛЗ", "rbSelectedDays", "1"},
        {"Отчет по ЭКЛЗ", "edtLastDay", "7"},
        {"Отчет по ЭКЛЗ", "edtLastMac", "77"},
    };
    TfmMain& main = OpenMain();
    for (const auto& c : cases) {
        TAppPage* page = main.FindPage(c.page);
        ASSERT_NE(page, nullptr) << c.page;
        QWidget* control = Field<QWidget>(page, c.control);
        ASSERT_NE(control, nullptr);
        ASSERT_NE(ValueOf(control), c.value) << c.page << " " << c.control << " starts elsewhere";
        SetValue(control, c.value);
    }
    CloseMain();
    TfmMain& again = OpenMain();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.control);
        EXPECT_EQ(ValueOf(Field<QWidget>(again.FindPage(c.page), c.control)), c.value);
    }
    EXPECT_TRUE(Field<QLineEdit>(again.FindPage("Чтение дампа"), "edtPage1")->isEnabled())
        << "the fragment's pages can be edited";
    EXPECT_TRUE(Field<QGroupBox>(again.FindPage("Отчет по дампу"), "gbDocs")->isVisibleTo(again.FindPage("Отчет по дампу")));
}
