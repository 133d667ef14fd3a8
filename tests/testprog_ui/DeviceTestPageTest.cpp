// The device check page and the replacement request through the real driver against the emulator:
// the report's lines and fonts for devices in different states, the confirmation before an active
// test, the request filled from the last check, the request dialog's round trip and its dump box,
// the dialog's stored fields, the printed form's page and item positions, the exports of the
// preview parsed back by Python, and a signing failure that stops printing.
#include <QFile>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <cmath>
#include <fstream>
#include <regex>

#include "common/Errors.h"
#include "tests/testprog_ui/GuiTestUtil.h"
#include "testprog/print/RequestForm.h"
#include "testprog/ui/fmuDeviceTest.h"
#include "testprog/ui/fmuRequestData.h"
#include "testprog/ui/fmuRequestView.h"

using namespace guitest;

namespace {

// One paragraph of the report area: its text and the font it starts with.
struct Line {
    // The paragraph's text, converted from QString with toStdString, so it compares directly with
    // the UTF-8 literals in the cases.
    std::string Text;
    QString Family;
    // Rounded to the nearest whole point with lround: 11.6 pt counts as 12.
    int Points;
    // True for any weight at or above QFont::Bold, so a heavier weight also counts as bold.
    bool Bold;
};

// Walks the document's blocks in order and takes each block's font from its first fragment. An
// empty paragraph has no fragment, so it keeps the block's own char format, which lets the empty
// lines around the summary still be checked for font.
std::vector<Line> ReportLines(QTextEdit* area) {
    std::vector<Line> lines;
    for (QTextBlock b = area->document()->begin(); b.isValid(); b = b.next()) {
        QTextCharFormat f = b.charFormat();
        auto fragments = b.begin();
        // Only the first fragment counts: a line is judged by how it starts, even if later
        // fragments change the font.
        if (!fragments.atEnd()) f = fragments.fragment().charFormat();
        // value(0) gives an empty family when the format names none, so a missing font shows as a
        // mismatch rather than a crash.
        QStringList families = f.fontFamilies().toStringList();
        lines.push_back({b.text().toStdString(), families.value(0), static_cast<int>(std::lround(f.fontPointSize())),
                         f.fontWeight() >= QFont::Bold});
    }
    return lines;
}

// Returns the first line whose text starts with `prefix` (rfind at position 0 is a prefix test),
// or nullptr. The pointer is into `lines` and is valid only while that vector lives unchanged.
const Line* Find(const std::vector<Line>& lines, const std::string& prefix) {
    for (const Line& l : lines)
        if (l.Text.rfind(prefix, 0) == 0) return &l;
    return nullptr;
}

// Reads the whole file as raw bytes. A missing or unreadable file gives an empty string, not an
// error, so callers check the content itself.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `step` once the modal window of type T is up (from a timer, since the caller is blocked in
// its exec), then closes it.
template <class T>
void WhenShown(std::function<void(T*)> step) {
    // Must be called before the action that opens the modal window: that action blocks in exec,
    // and only this timer can reach the window then.
    auto* timer = new QTimer(qApp);  // freed with the application at the latest
    timer->setInterval(10);
    // Shared so that each copy of the lambda counts into the same number. At 10 ms per tick, 500
    // tries give up after about 5 seconds.
    auto tries = std::make_shared<int>(0);
    // The timer is also the connection's context, so the connection ends when deleteLater frees
    // the timer.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step, tries] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<T*>(w); window && window->isVisible()) {
                timer->stop();
                timer->deleteLater();
                // `step` reads or drives the window while it is still open. reject then ends its
                // exec, which lets the blocked caller go on.
                step(window);
                window->reject();
                return;
            }
        }
        // No visible window of type T after 500 ticks: the test fails here instead of hanging, and
        // the timer is freed. The caller's exec, if any, is not ended.
        if (++*tries >= 500) {
            ADD_FAILURE() << "the window did not show";
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// A request with a value in every field, some with the characters the exports must quote.
TReplaceRequest FilledRequest() {
    // Every text field gets a value. CompanyName holds a quote, comma, angle brackets and an
    // ampersand, and the two multi-line fields use CRLF, so the exports must quote and escape
    // them.
    TReplaceRequest r;
    r.EklzSerial = "0001234567";
    r.EcrSerial = "0000123456";
    r.EcrName = "ЭЛВЕС-МИКРО-К";
    r.ActivationDate = "01.03.2010";
    r.FailureDate = "01.02.2011";
    r.CompanyName = "ООО \"Касса, сервис\" <ЦТО> & Ко";
    r.FailureText = "Не отвечает,\r\nпосле включения";
    r.TestResult = "-1, Нет связи\r\n";
    r.TestDate = "02.02.2011";
    r.TestVersion = "Тест ЭКЛЗ 1.0";
    r.DirectorName = "Петров П. П.";
    r.DumpNotSavedText = "";
    r.SetDumpSaved(true);
    return r;
}

// Saves the static print and sign hooks in SetUp and restores them in TearDown, so one test's
// replacement cannot leak into the next. The restore runs before GuiTest::TearDown.
class DeviceTestPage : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // Saved before the replacement below, so TearDown can put the real hooks back.
        selectPrinter_ = TfmRequestView::SelectPrinter;
        sign_ = TfmRequestView::Sign;
        // No print dialog in a test: a print nobody asked for fails.
        TfmRequestView::SelectPrinter = [](QPrinter&, QWidget*) {
            ADD_FAILURE() << "printed without a printer chosen";
            return false;
        };
    }
    void TearDown() override {
        TfmRequestView::SelectPrinter = selectPrinter_;
        TfmRequestView::Sign = sign_;
        GuiTest::TearDown();
    }
    std::function<bool(QPrinter&, QWidget*)> selectPrinter_;
    std::function<std::string(const TReplaceRequest&)> sign_;
    // EXPECT rather than ASSERT, because ASSERT cannot return a value. Callers ASSERT on the null
    // themselves.
    TfmDeviceTest* Page() {
        auto* page = qobject_cast<TfmDeviceTest*>(Main().CurrentPage());
        EXPECT_NE(page, nullptr) << "the check page is the one shown at start";
        return page;
    }
    // Prints into a PDF file instead of asking for a printer.
    void PrintInto(const std::string& pdf) {
        // Captures `pdf` by value, so the hook stays valid after the argument is gone. Returning
        // true reports a printer as chosen, and the PDF settings route the output to the file.
        TfmRequestView::SelectPrinter = [pdf](QPrinter& printer, QWidget*) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(pdf));
            return true;
        };
    }
};

}  // namespace

// The report of one check, for devices in different states.
struct CheckCase {
    // Used as the test's name suffix and by PrintTo.
    const char* name;
    // Emulator options; "silent": a device that stops answering, "none": no device on the port.
    std::vector<std::string> emu;
    bool activeTest;
    bool agree;                     // the answer to the active test's question
    // An empty summary marks the declined case: the report area must stay empty, and no layout is
    // checked.
    const char* summary;            // empty: the area stays as it was
    std::vector<std::string> has;   // lines that start so
    std::vector<std::string> hasNot;
    // The expected count of "10" frames the emulator logs during the check.
    int sales;                      // sale documents the device got
};

// Six cases. With "--preset" the device reports itself activated, and with no options it does not.
// "silent" and "none" are not emulator options; the test maps them to "--preset" and breaks the
// link itself after the start.
const CheckCase kCheckCases[] = {
    {"Activated", {"--preset"}, false, true, "Ошибок не обнаружено.",
     {"Номер ЭКЛЗ  : 0001234567", "Версия ЭКЛЗ : EK10.03.21", "ЭКЛЗ активизирована.", "Архив ЭКЛЗ открыт.",
      "Номер последней подписи    :  ", "Версия тестового ПО        :  Тест ЭКЛЗ  ", "Параметры связи            :"},
     {"ЭКЛЗ не активизирована."}, 0},
    {"ActiveTestAgreed", {"--preset"}, true, true, "Ошибок не обнаружено.",
     {"ЭКЛЗ активизирована.", "Архив ЭКЛЗ открыт."}, {}, 1},
    {"ActiveTestDeclined", {"--preset"}, true, false, "", {}, {"Номер ЭКЛЗ"}, 0},
    {"NotActivatedWithActiveTest", {}, true, true, "Ошибок не обнаружено.",
     {"ЭКЛЗ не активизирована.", "Версия ЭКЛЗ : "}, {"Архив ЭКЛЗ", "Номер последней подписи"}, 0},
    {"SilentDevice", {"silent"}, false, true, "Обнаружены ошибки!", {"Параметры связи            :"},
     {"Номер ЭКЛЗ", "Версия ЭКЛЗ", "ЭКЛЗ активизирована."}, 0},
    {"NoDeviceOnThePort", {"none"}, false, true, "Обнаружены ошибки!", {"Параметры связи            :"},
     {"Номер ЭКЛЗ", "Версия ЭКЛЗ", "ЭКЛЗ активизирована."}, 0},
};

// Lets gtest print a failing case by its name instead of the struct's bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class DeviceCheck : public DeviceTestPage, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(DeviceCheck, ReportLinesAndFontsFollowTheDevice) {
    const CheckCase& c = GetParam();
    // "none" and "silent" are matched only as the single option, as the cases give them.
    bool none = c.emu == std::vector<std::string>{"none"};
    bool silent = c.emu == std::vector<std::string>{"silent"};
    // Held until the test ends. The stopped emulator keeps only its address, which the driver is
    // then pointed at.
    std::unique_ptr<cronal::test::TEmulator> stopped;
    StartEmu(none || silent ? std::vector<std::string>{"--preset"} : c.emu);
    OpenMain();
    if (silent) {
        // The device takes the frames and never answers; the driver gives up after its time-out.
        ASSERT_EQ(Control("fault stall:0").substr(0, 2), "OK");
        // A short byte time-out and a single retry make the driver give up soon, so the failure
        // shows within the test.
        Device()->SetByteTimeout(200);
        Device()->SetRetryCount(1);
    }
    if (none) {
        // A port where nothing listens any more.
        stopped = std::make_unique<cronal::test::TEmulator>(EKLZ_EMU_PATH, cronal::test::TEmulator::Tcp);
        stopped->Stop();
        Device()->SetPortName(stopped->Where());
    }
    TfmDeviceTest* page = Page();
    ASSERT_NE(page, nullptr);
    Field<QCheckBox>(page, "chbActiveTest")->setChecked(c.activeTest);
    // Cleared so that only the question asked by this click is counted. confirmAnswer is the
    // answer the question gets.
    questions.clear();
    confirmAnswer = c.agree;
    Click(page, "Выполнить");
    // Exactly one question whenever the active test is checked, whether the answer is yes or no.
    // No question without it.
    EXPECT_EQ(questions.size(), c.activeTest ? 1u : 0u);
    auto lines = ReportLines(Field<QTextEdit>(page, "reInfo"));
    if (!*c.summary) {
        EXPECT_TRUE(Field<QTextEdit>(page, "reInfo")->toPlainText().isEmpty());
    } else {
        // The report starts with an empty line and then the summary. Both are Arial 16 pt bold.
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0].Text, "");
        EXPECT_EQ(lines[1].Text, c.summary);
        for (int i : {0, 1}) {
            EXPECT_EQ(lines[i].Family, "Arial");
            EXPECT_EQ(lines[i].Points, 16);
            EXPECT_TRUE(lines[i].Bold);
        }
    }
    for (const std::string& prefix : c.has) {
        const Line* l = Find(lines, prefix);
        ASSERT_NE(l, nullptr) << prefix;
        // Lines starting with "ЭКЛЗ " are state headings in Arial bold, such as "ЭКЛЗ
        // активизирована.". Field lines like "Номер ЭКЛЗ  : …" are plain Courier New. All are 12
        // pt.
        bool stateHeading = prefix.rfind("ЭКЛЗ ", 0) == 0;
        EXPECT_EQ(l->Family, stateHeading ? "Arial" : "Courier New") << prefix;
        EXPECT_EQ(l->Points, 12) << prefix;
        EXPECT_EQ(l->Bold, stateHeading) << prefix;
    }
    for (const std::string& prefix : c.hasNot) EXPECT_EQ(Find(lines, prefix), nullptr) << prefix;
    // In a failed check only the first failed call's message is written. It sits at index 2,
    // followed by an empty line, and the page counts one error.
    if (none || silent) {
        // The one message of the first failed call, between the summary and the empty line.
        ASSERT_GE(lines.size(), 4u);
        const char* noLink = none ? "Невозможно открыть порт" : "Нет связи";
        EXPECT_TRUE(lines[2].Text.find(noLink) != std::string::npos) << lines[2].Text;
        EXPECT_EQ(lines[3].Text, "");
        EXPECT_EQ(page->Report().ErrorCount, 1);
    } else {
        // frames["10"] reads 0 when no sale frame was logged. The map is a copy, so inserting that
        // key changes nothing else.
        auto frames = Frames();
        // A declined active test sends nothing at all. In every other case the emulator logs
        // frames.
        EXPECT_EQ(frames.empty(), !c.agree) << "declined: nothing is sent; else the emulator counts what it took";
        EXPECT_EQ(frames["10"], c.sales) << "sale commands";
    }
    // Every paragraph starts 10 pt in and has its one tab stop at 150 pt.
    QTextEdit* area = Field<QTextEdit>(page, "reInfo");
    // Converts points to device pixels. At 96 dpi px is 1.333…, so the 10 pt margin is 13.33 px
    // and the 150 pt tab is 200 px.
    double px = area->logicalDpiX() / 72.0;
    // The summary test in the loop condition skips the layout check for the empty, declined case.
    for (QTextBlock b = area->document()->begin(); b.isValid() && *c.summary; b = b.next()) {
        EXPECT_NEAR(b.blockFormat().leftMargin(), 10 * px, 0.01);
        ASSERT_EQ(b.blockFormat().tabPositions().size(), 1);
        EXPECT_NEAR(b.blockFormat().tabPositions()[0].position, 150 * px, 0.01);
    }
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
}

INSTANTIATE_TEST_SUITE_P(States, DeviceCheck, ::testing::ValuesIn(kCheckCases),
                         [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// Opening the request before any check gives the empty report's values: an empty EKLZ serial, an
// ECR serial of ten zeros, activation "00.00.2000", and today for both the test and failure dates.
// The company name comes from the settings.
TEST_F(DeviceTestPage, RequestBeforeAnyCheckHasTheEmptyReportsValues) {
    Settings().CompanyName = "ЦТО \"Касса\"";
    OpenMain();
    TfmDeviceTest* page = Page();
    ASSERT_NE(page, nullptr);
    std::map<std::string, QString> shown;
    bool dumpSaved = false;
    // Registered before the click, which blocks in the dialog's exec. Values are copied into
    // locals that are checked after the dialog closes.
    WhenShown<TfmRequestData>([&](TfmRequestData* dialog) {
        for (const char* name : {"edtEklzSerial", "edtEcrSerial", "edtEcrName", "edtActivationDate", "edtTestDate",
                                 "edtFailureDate", "edtCompanyName"})
            shown[name] = dialog->findChild<QLineEdit*>(name)->text();
        shown["memFailureText"] = dialog->findChild<QPlainTextEdit*>("memFailureText")->toPlainText();
        dumpSaved = dialog->findChild<QCheckBox*>("chbDumpSaved")->isChecked();
        EXPECT_EQ(dialog->windowTitle(), "Заявка на замену ЭКЛЗ");
    });
    // Returns only after WhenShown has rejected the dialog.
    QTest::mouseClick(Button(page, "Заявка..."), Qt::LeftButton);
    const QString today = QDate::currentDate().toString("dd.MM.yyyy");
    EXPECT_EQ(shown["edtEklzSerial"], "");
    EXPECT_EQ(shown["edtEcrSerial"], "0000000000");
    EXPECT_EQ(shown["edtActivationDate"], "00.00.2000");
    EXPECT_EQ(shown["edtTestDate"], today);
    EXPECT_EQ(shown["edtFailureDate"], today);
    EXPECT_EQ(shown["edtCompanyName"], "ЦТО \"Касса\"");
    EXPECT_EQ(shown["memFailureText"], "");
    EXPECT_TRUE(dumpSaved);
    EXPECT_TRUE(errors.empty());
}

// SetRequest followed by UpdateRequest must give back the same signed text and signature. That
// shows the dialog carries every signed field, and that toggling the dump box changes what is
// signed.
TEST_F(DeviceTestPage, DialogRoundTripsARequestAndTheDumpBoxChangesTheSignature) {
    TfmRequestView view;
    TfmRequestData dialog(&view);
    TReplaceRequest in = FilledRequest();
    // The memo's text comes back with LF, so the input uses LF to compare equal.
    in.FailureText = "Не отвечает,\nпосле включения";  // a memo gives LF line ends
    in.TestResult = "-1, Нет связи\r\n";
    dialog.SetRequest(&in);
    TReplaceRequest out;
    // These fields have no control in the dialog. They are copied by hand so that `out` can match
    // `in` at all.
    out.TestResult = in.TestResult;  // not shown: passes on unchanged
    out.TestVersion = in.TestVersion;
    out.DirectorName = in.DirectorName;
    dialog.UpdateRequest(out);
    // Equal signed text and signature prove that every field the dialog shows survives the round
    // trip.
    EXPECT_EQ(out.SignedText(), in.SignedText());
    EXPECT_EQ(out.Signature(), in.Signature());
    EXPECT_TRUE(out.IsDumpSaved);
    EXPECT_EQ(out.DumpSavedText, "перенесены");

    // Unchecking the box switches DumpSavedText to "не перенесены" and carries the reason text.
    // Both are signed, so the signature differs from the original.
    dialog.findChild<QCheckBox*>("chbDumpSaved")->setChecked(false);
    dialog.findChild<QPlainTextEdit*>("memDumpNotSaved")->setPlainText("Нет носителя");
    dialog.UpdateRequest(out);
    EXPECT_FALSE(out.IsDumpSaved);
    EXPECT_EQ(out.DumpSavedText, "не перенесены");
    EXPECT_EQ(out.DumpNotSavedText, "Нет носителя");
    EXPECT_NE(out.Signature(), in.Signature());

    // Printed as it stands in the dialog: the form carries "не перенесены".
    PrintInto(dir_.Path() + "/round-trip.pdf");
    dialog.PrintClick();
    EXPECT_EQ(view.Request().DumpSavedText, "не перенесены");
    EXPECT_EQ(view.ExportContent(TfmRequestView::ExportText).find("информации не перенесены\n") != std::string::npos,
              true);
}

// The printed PDF must have one page, sized as portrait A4. A second print collects each painted
// item's rectangle to check positions, with tolerance 1.0 in the units PrintTo reports.
TEST_F(DeviceTestPage, PrintGivesOneA4PageWithItsItemsAtTheirPositions) {
    const std::string pdf = dir_.Path() + "/request.pdf";
    PrintInto(pdf);
    TfmRequestView view;
    TfmRequestData dialog(&view);
    TReplaceRequest request = FilledRequest();
    dialog.SetRequest(&request);
    QTest::mouseClick(dialog.findChild<QPushButton*>("btnPrint"), Qt::LeftButton);
    ASSERT_TRUE(errors.empty()) << errors[0];
    std::string content = ReadFile(pdf);
    ASSERT_EQ(content.rfind("%PDF", 0), 0u);
    // The `[^s]` keeps "/Type /Pages" (the page tree) out of the count, so a count of one means
    // one page.
    std::regex page(R"(/Type\s*/Page[^s])");
    EXPECT_EQ(std::distance(std::sregex_iterator(content.begin(), content.end(), page), std::sregex_iterator()), 1);
    std::smatch box;
    ASSERT_TRUE(std::regex_search(content, box, std::regex(R"(/MediaBox\s*\[\s*0\s+0\s+([\d.]+)\s+([\d.]+)\s*\])")));
    // 595.3 × 841.9 points is 210 × 297 mm, A4 portrait. The tolerance of 1.0 absorbs rounding in
    // the PDF.
    EXPECT_NEAR(std::stod(box[1]), 595.3, 1.0);  // A4 portrait in points
    EXPECT_NEAR(std::stod(box[2]), 841.9, 1.0);

    // The painted items: text starts, frames and the rule, to a millimetre.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(dir_.Path() + "/again.pdf"));
    std::vector<TPaintedItem> painted;
    view.PrintTo(printer, &painted);
    struct Expected {
        const char* name;
        // A width or height of 0 leaves that size unchecked. Only the frames and the rule give
        // sizes.
        double left, top, width, height;  // 0: not checked
    } expected[] = {
        {"Заводской номер ЭКЛЗ:", 21.2, 25.4, 0, 0},
        {"EklzSerial", 65.6, 25.4, 0, 0},
        {"ActivationDate", 65.6, 29.6, 0, 0},
        {"EcrName", 65.6, 33.9, 0, 0},
        {"EcrSerial", 65.6, 38.1, 0, 0},
        {"CompanyName", 65.6, 42.3, 0, 0},
        {"FailureDate", 65.6, 46.6, 0, 0},
        {"Версия тестирующего ПО:", 21.2, 50.8, 0, 0},
        {"TestVersion", 65.6, 50.8, 0, 0},
        {"Внешнее проявление отказа:", 21.2, 57.2, 0, 0},
        {"FailureTextFrame", 20.4, 61.6, 178.9, 55.0},
        {"Результаты проверки ЭКЛЗ и выявленные неисправности:", 21.2, 119.1, 0, 0},
        {"TestResultFrame", 20.4, 124.1, 178.9, 22.5},
        {"DumpSavedText", 139.7, 151.3, 0, 0},
        {"DirectorName", 46.6, 179.9, 0, 0},
        {"TestDate", 31.8, 186.3, 0, 0},
        {"Сертификат подлинности:", 69.1, 196.9, 0, 0},
        {"Signature", 68.8, 203.2, 0, 0},
        {"Rule", 21.2, 224.4, 178.1, 0},
        {"ConfirmEklzSerial", 125.7, 235.0, 0, 0},
        {"подтверждаем", 159.3, 235.0, 0, 0},
        {"Представитель Генерального", 21.2, 243.4, 0, 0},
    };
    // Each expected item must have been painted under its name. ASSERT stops at a missing one, so
    // `it` is valid below.
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        auto it = std::find_if(painted.begin(), painted.end(), [&](const TPaintedItem& p) { return p.Name == e.name; });
        ASSERT_NE(it, painted.end());
        EXPECT_NEAR(it->Rect.left(), e.left, 1.0);
        EXPECT_NEAR(it->Rect.top(), e.top, 1.0);
        if (e.width > 0) {
            EXPECT_NEAR(it->Rect.width(), e.width, 1.0);
        }
        if (e.height > 0) {
            EXPECT_NEAR(it->Rect.height(), e.height, 1.0);
        }
        // Everything inside the sheet's margins, on the one page.
        EXPECT_GE(it->Rect.left(), FormMarginLeft);
        EXPECT_LE(it->Rect.bottom(), FormPageHeight - FormMarginBottom);
    }
    // The signature wraps inside its field.
    auto sig = std::find_if(painted.begin(), painted.end(), [](const TPaintedItem& p) { return p.Name == "Signature"; });
    // Right edge at most 68.8 + 129.4 + 0.5 = 198.7. The bottom limit is 203.2 + 19.3 + 0.1 =
    // 222.6, which is still above the rule at 224.4.
    EXPECT_LE(sig->Rect.right(), 68.8 + 129.4 + 0.5);
    EXPECT_GT(sig->Rect.height(), 4.0) << "256 digits take more than one line";
    EXPECT_LE(sig->Rect.bottom(), 203.2 + 19.3 + 0.1) << "all of them inside the field";
}

// The preview's three save actions are triggered while it is shown. The text file is checked
// directly. The CSV and HTML files are parsed by Python and must give one label/value row per form
// item, in form order.
TEST_F(DeviceTestPage, PreviewExportsHoldEveryValueAndParseBack) {
    TfmRequestView view;
    TfmRequestData dialog(&view);
    TReplaceRequest request = FilledRequest();
    dialog.SetRequest(&request);
    const std::string base = dir_.Path() + "/request";
    WhenShown<QPrintPreviewDialog>([&](QPrintPreviewDialog* preview) {
        EXPECT_EQ(preview->windowTitle(), "Отчет о тестировании ЭКЛЗ");
        // saveFileName is set before each trigger because the save hook returns it as the chosen
        // file.
        for (auto [action, suffix] : {std::pair{"actSaveText", ".txt"}, {"actSaveCsv", ".csv"}, {"actSaveHtml", ".html"}}) {
            saveFileName = base + suffix;
            auto* a = preview->findChild<QAction*>(action);
            ASSERT_NE(a, nullptr) << action;
            a->trigger();
        }
    });
    // Blocks until WhenShown rejects the preview, so all three files exist afterwards.
    QTest::mouseClick(dialog.findChild<QPushButton*>("btnPreview"), Qt::LeftButton);
    ASSERT_TRUE(errors.empty()) << errors[0];
    const std::string signature = request.Signature();
    ASSERT_EQ(signature.size(), 256u);

    // In the order the rows must appear. The CRLF values of FilledRequest come out with LF, and
    // "Причина невыполнения…" stays empty because the dump was saved.
    std::vector<std::pair<std::string, std::string>> values = {
        {"Заводской номер ЭКЛЗ:", request.EklzSerial},
        {"Дата активизации ЭКЛЗ:", request.ActivationDate},
        {"Модель ККТ:", request.EcrName},
        {"Заводской номер ККТ:", request.EcrSerial},
        {"Наименование ЦТО:", request.CompanyName},
        {"Дата отказа ЭКЛЗ:", request.FailureDate},
        {"Версия тестирующего ПО:", request.TestVersion},
        {"Внешнее проявление отказа:", "Не отвечает,\nпосле включения"},
        {"Результаты проверки ЭКЛЗ и выявленные неисправности:", "-1, Нет связи\n"},
        {"Данные архива из ЭКЛЗ на технический носитель информации", "перенесены"},
        {"Причина невыполнения переноса данных:", ""},
        {"Директор ЦТО:", request.DirectorName},
        {"Дата:", request.TestDate},
        {"Сертификат подлинности:", signature},
    };
    // In the text export, single values follow their label after a space, and multi-line values go
    // on the next lines, indented by two spaces.
    std::string text = ReadFile(base + ".txt");
    EXPECT_TRUE(text.find("Заводской номер ЭКЛЗ: 0001234567\n") != std::string::npos) << text;
    EXPECT_TRUE(text.find("Внешнее проявление отказа:\n  Не отвечает,\n  после включения\n") != std::string::npos)
        << text;
    EXPECT_TRUE(text.find("Сертификат подлинности: " + signature + "\n") != std::string::npos);

    // Python reads the CSV and the HTML table back: label and value per row, as the form has them.
    const std::string script = dir_.Path() + "/parse.py";
    {
        // Closed at the end of the block, so the script is flushed to disk before Python runs it.
        std::ofstream py(script);
        py << R"(import csv, sys, html.parser
rows = []
if sys.argv[1].endswith('.csv'):
    with open(sys.argv[1], newline='', encoding='utf-8') as f:
        rows = list(csv.reader(f))
else:
    class P(html.parser.HTMLParser):
        def __init__(self):
            super().__init__(); self.row = None; self.cell = None; self.title = ''; self.in_title = False
        def handle_starttag(self, tag, attrs):
            if tag == 'title': self.in_title = True
            if tag == 'tr': self.row = []
            if tag in ('td', 'th'): self.cell = ''
            if tag == 'br' and self.cell is not None: self.cell += '\n'
        def handle_endtag(self, tag):
            if tag == 'title': self.in_title = False
            if tag in ('td', 'th'): self.row.append(self.cell); self.cell = None
            if tag == 'tr': rows.append(self.row); self.row = None
        def handle_data(self, data):
            if self.in_title: self.title += data
            if self.cell is not None: self.cell += data
    p = P()
    with open(sys.argv[1], encoding='utf-8') as f:
        p.feed(f.read())
    rows.insert(0, ['title', p.title])
for r in rows:
    assert len(r) == 2, r
    sys.stdout.write(r[0].replace('\r\n', '\n').replace('\n', '\\n') + '\t' +
                     r[1].replace('\r\n', '\n').replace('\n', '\\n') + '\n')
)";
    }
    // Mirrors the script's output: each LF becomes the two characters backslash and n, so a
    // multi-line value fits one output line.
    auto escaped = [](std::string s) {
        std::string out;
        for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
        return out;
    };
    for (const char* suffix : {".csv", ".html"}) {
        SCOPED_TRACE(suffix);
        cronal::test::TRunResult r = cronal::test::RunProgram({PYTHON3_PATH, script, base + suffix});
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        std::vector<std::string> lines;
        std::istringstream in(r.Out);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        // The HTML output starts with an extra title row, and the header row follows it.
        size_t first = 0;
        if (std::string(suffix) == ".html") {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0], "title\tЗаявка на замену ЭКЛЗ");
            first = 1;
        }
        // Title row (HTML only), plus the "Поле/Значение" header, plus 14 values: 16 lines for
        // HTML and 15 for CSV.
        ASSERT_EQ(lines.size(), first + 1 + values.size()) << r.Out;
        EXPECT_EQ(lines[first], "Поле\tЗначение");
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(lines[first + 1 + i], escaped(values[i].first) + "\t" + escaped(values[i].second));
    }
}

// The sign hook throws, so printing must stop with the message shown and no PDF file written. The
// preview button then adds a second error, and no WhenShown is set up to close a preview.
TEST_F(DeviceTestPage, ASigningFailureStopsPrintingAndIsShown) {
    const std::string pdf = dir_.Path() + "/request.pdf";
    PrintInto(pdf);
    TfmRequestView::Sign = [](const TReplaceRequest&) -> std::string {
        throw cronal::Exception("Ошибка подписи");
    };
    TfmRequestView view;
    TfmRequestData dialog(&view);
    TReplaceRequest request = FilledRequest();
    dialog.SetRequest(&request);
    QTest::mouseClick(dialog.findChild<QPushButton*>("btnPrint"), Qt::LeftButton);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Ошибка подписи"), std::string::npos) << errors[0];
    EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf)));
    QTest::mouseClick(dialog.findChild<QPushButton*>("btnPreview"), Qt::LeftButton);  // no preview opens
    EXPECT_EQ(errors.size(), 2u);
}

// After a check against the preset emulator, the request dialog shows the device's serials and
// activation date. The fields the user edits are stored and reappear in a new dialog before any
// request is set.
TEST_F(DeviceTestPage, RequestAfterACheckCarriesTheDeviceAndTheDialogKeepsItsFields) {
    StartEmu();
    OpenMain();
    TfmDeviceTest* page = Page();
    ASSERT_NE(page, nullptr);
    Click(page, "Выполнить");
    std::map<std::string, QString> shown;
    WhenShown<TfmRequestData>([&](TfmRequestData* dialog) {
        for (const char* name : {"edtEklzSerial", "edtEcrSerial", "edtActivationDate"})
            shown[name] = dialog->findChild<QLineEdit*>(name)->text();
        // What the engineer typed is kept for the next time the program runs.
        dialog->findChild<QPlainTextEdit*>("memFailureText")->setPlainText("Не печатает\nчеки");
        dialog->findChild<QCheckBox*>("chbDumpSaved")->setChecked(false);
        dialog->findChild<QLineEdit*>("edtCompanyName")->setText("ЦТО №1");
    });
    QTest::mouseClick(Button(page, "Заявка..."), Qt::LeftButton);
    EXPECT_EQ(shown["edtEklzSerial"], "0001234567");
    EXPECT_EQ(shown["edtEcrSerial"], "0000123456");
    EXPECT_EQ(shown["edtActivationDate"], "01.03.2010");
    EXPECT_TRUE(errors.empty());

    TfmRequestView view;
    // Built without SetRequest, so whatever it shows comes from the stored values alone.
    TfmRequestData again(&view);  // a new program run: the stored values, before any request
    EXPECT_EQ(again.findChild<QPlainTextEdit*>("memFailureText")->toPlainText(), "Не печатает\nчеки");
    EXPECT_FALSE(again.findChild<QCheckBox*>("chbDumpSaved")->isChecked());
    EXPECT_EQ(again.findChild<QLineEdit*>("edtCompanyName")->text(), "ЦТО №1");
}
