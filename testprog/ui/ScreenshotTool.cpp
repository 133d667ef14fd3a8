// cronaltst-shots: the main window and its device pages as PNG files, for people to look at.
//
//     cronaltst-shots --port NAME --out DIR [--paced-port NAME]
//
// Drives the real program against the device on NAME (normally the emulator with its preset
// device): the status page after "Полное состояние", the archive page, the registration page, the
// control tape after reading all days, a document, the interface parameters, the link test while
// it runs, and the settings dialog; the "0x10 - Продажа" console page after a run, a status request
// looping, and the document generator after a run. Message boxes are not shown; their texts go to the standard
// error output, and the exit status is 1 when a step failed.
#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QThread>
#include <QTreeWidget>

#include <cstdio>

#include "testprog/AppSettings.h"
#include "testprog/GlobalDevice.h"
#include "testprog/OperationThread.h"
#include "testprog/ui/EventLoopSync.h"
#include "testprog/ui/UserDialogs.h"
// Dump pages
#include <QTemporaryDir>
#include "testprog/ui/DumpDialogs.h"
#include "testprog/ui/fmuMemReport.h"
#include "testprog/ui/fmuAppSettings.h"
#include "testprog/ui/fmuMain.h"
// Device check page and replacement request
#include <QPrintPreviewDialog>

#include "testprog/ReplaceRequest.h"
#include "testprog/ui/fmuDeviceTest.h"
#include "testprog/ui/fmuRequestData.h"
#include "testprog/ui/fmuRequestView.h"

using namespace cronal::tst;

namespace {

int g_failures = 0;

void Fail(const QString& text) {
    std::fprintf(stderr, "cronaltst-shots: %s\n", text.toUtf8().constData());
    ++g_failures;
}

// Runs the event loop until the condition holds; false after the time-out.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void Settle(int ms = 200) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

void Shot(QWidget* widget, const QString& dir, const QString& name) {
    Settle();
    if (!widget->grab().save(QDir(dir).filePath(name))) Fail("не удалось записать " + name);
}

TAppPage* Select(TfmMain& main, const QString& caption) {
    QList<QTreeWidgetItem*> items = main.Tree()->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
    if (items.isEmpty()) {
        Fail("нет страницы " + caption);
        return nullptr;
    }
    main.Tree()->setCurrentItem(items.first());
    Settle(100);
    return main.CurrentPage();
}

QPushButton* Button(QWidget* page, const QString& text) {
    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    Fail("нет кнопки " + text);
    return nullptr;
}

// Clicks the button and waits until the page's job has ended.
void Run(TAppPage* page, const QString& button) {
    if (!page) return;
    if (QPushButton* b = Button(page, button)) b->click();
    if (!WaitUntil([page] { return !page->JobRunning(); })) Fail("не закончилось: " + button);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName("cronal");
    QApplication::setApplicationName("CronalTst");
    QCommandLineParser parser;
    QCommandLineOption portOption("port", "Порт ЭКЛЗ.", "NAME");
    QCommandLineOption outOption("out", "Папка для снимков.", "DIR");
    QCommandLineOption pacedOption("paced-port", "Порт ЭКЛЗ, отвечающей со скоростью линии (чтение дампа).", "NAME");
    parser.addOption(pacedOption);
    parser.addOption(portOption);
    parser.addOption(outOption);
    parser.addHelpOption();
    parser.process(app);
    const QString dir = parser.value(outOption);
    if (!parser.isSet(portOption) || dir.isEmpty()) {
        std::fprintf(stderr, "usage: cronaltst-shots --port NAME --out DIR\n");
        return 2;
    }
    QDir().mkpath(dir);

    BindSynchronizeToEventLoop();
    TUserDialogs::ShowError = [](QWidget*, const QString& text) { Fail("сообщение: " + text); };
    TUserDialogs::Confirm = [](QWidget*, const QString&) { return false; };
    // The full interface, so that the archive page is in the tree.
    Settings().SimpleInterface = false;
    {
        TfmMain main;
        main.resize(1100, 760);
        main.show();
        Device()->SetPortName(parser.value(portOption).toStdString());
        Settle(300);

        Run(Select(main, "Состояние"), "Полное состояние");
        Shot(&main, dir, "main-status.png");

        Run(Select(main, "Архив"), "Итог активизации");
        Shot(&main, dir, "main-archive.png");

        TAppPage* registration = Select(main, "Регистрация");
        Run(registration, "Продажа");
        Run(registration, "Отменить документ");
        Shot(&main, dir, "main-registration.png");

        if (TAppPage* tape = Select(main, "Контрольная лента")) {
            if (auto* all = tape->findChild<QRadioButton*>("rbAllDays")) all->setChecked(true);
            Run(tape, "Выполнить");
        }
        Shot(&main, dir, "main-tape.png");

        if (TAppPage* document = Select(main, "Документ по номеру КПК")) {
            if (auto* mac = document->findChild<QLineEdit*>("edtMacNumber")) mac->setText("2");
            Run(document, "Прочитать документ");
        }
        Shot(&main, dir, "main-document.png");

        Select(main, "Запись параметров");
        Shot(&main, dir, "main-interface.png");

        // ---- The dump pages: a reading in progress (on the device on --paced-port, which answers at
        // the line speed), a data dump read, a report from its file and one straight from the device.
        QTemporaryDir scratch;
        TDumpDialogs::ShowInfo = [](QWidget*, const QString&) {};
        TDumpDialogs::OpenDocument = [](QWidget*, const QString&) {};
        TDumpDialogs::SaveFile = [&](QWidget*, const QString&, const QString&, const QString&) {
            return scratch.filePath("dump.dmp");
        };
        TDumpDialogs::ChooseFile = [&](QWidget*, const QString&, const QString&, bool) {
            return scratch.filePath("dump.dmp");
        };
        if (TAppPage* dump = Select(main, "Чтение дампа")) {
            if (parser.isSet(pacedOption)) {
                Device()->SetPortName(parser.value(pacedOption).toStdString());
                if (auto* fragment = dump->findChild<QRadioButton*>("rbFragment")) fragment->setChecked(true);
                if (auto* page2 = dump->findChild<QLineEdit*>("edtPage2")) page2->setText("40");
                if (QPushButton* read = Button(dump, "Прочитать")) read->click();
                auto* state = dump->findChild<QLabel*>("lblState");
                if (!WaitUntil([state] { return state && state->text() == "Чтение страницы 4 из 41"; }))
                    Fail("чтение дампа не показывает страницы");
                Shot(&main, dir, "dump-reading.png");
                if (QPushButton* stop = Button(dump, "Прервать")) stop->click();
                if (!WaitUntil([dump] { return !dump->JobRunning(); })) Fail("чтение дампа не прервалось");
                Device()->SetPortName(parser.value(portOption).toStdString());
            }
            if (auto* data = dump->findChild<QRadioButton*>("rbKorDump")) data->setChecked(true);
            Run(dump, "Прочитать");
            Shot(&main, dir, "dump-done.png");
            if (QPushButton* save = Button(dump, "Сохранить")) save->click();
        }
        if (TAppPage* report = Select(main, "Отчет по дампу")) {
            if (auto* choose = report->findChild<QPushButton*>("btnDumpFile")) choose->click();
            Run(report, "Выполнить");
            Shot(&main, dir, "dump-report.png");
        }
        if (auto* memReport = dynamic_cast<TfmMemReport*>(Select(main, "Отчет по ЭКЛЗ"))) {
            memReport->ReportFolder = scratch.path().toStdString();
            Run(memReport, "Выполнить");
            Settle(300);
            Shot(&main, dir, "mem-report.png");
        }
        TDumpDialogs::Reset();
        // ---- end of the dump pages ----

        if (TAppPage* link = Select(main, "Проверка связи")) {
            if (QPushButton* start = Button(link, "Начать")) start->click();
            auto* commands = link->findChild<QLabel*>("lblCommands");
            if (!WaitUntil([commands] { return commands && commands->text().toInt() >= 20; }))
                Fail("проверка связи не считает команды");
            Shot(&main, dir, "main-linktest.png");
            if (QPushButton* stop = Button(link, "Прервать")) stop->click();
            if (!WaitUntil([link] { return !link->JobRunning(); })) Fail("проверка связи не остановилась");
        }

        // ---- Console pages and the document generator ----
        if (TAppPage* sale = Select(main, "0x10 - Продажа")) {
            Run(sale, "Выполнить");
            Shot(&main, dir, "console-sale.png");
        }
        if (TAppPage* loop = Select(main, "0x07 - Запрос состояния 1")) {
            if (auto* repeat = loop->findChild<QCheckBox*>("chbRepeat")) repeat->setChecked(true);
            if (QPushButton* start = Button(loop, "Выполнить")) start->click();
            auto* count = loop->findChild<QLabel*>("lblCount");
            if (!WaitUntil([count] { return count && count->text().section(' ', -1).toInt() >= 20; }))
                Fail("цикл команды не считает повторы");
            Shot(&main, dir, "console-loop.png");
            if (QPushButton* stop = Button(loop, "Прервать")) stop->click();
            if (!WaitUntil([loop] { return !loop->JobRunning(); })) Fail("цикл команды не остановился");
            if (auto* repeat = loop->findChild<QCheckBox*>("chbRepeat")) repeat->setChecked(false);
        }
        if (TAppPage* generator = Select(main, "Создание документов")) {
            if (auto* receipts = generator->findChild<QSpinBox*>("seReceiptCount")) receipts->setValue(2);
            if (auto* days = generator->findChild<QSpinBox*>("seDayCount")) days->setValue(1);
            Run(generator, "Выполнить");
            Shot(&main, dir, "generator.png");
        }
        // ---- end of console pages ----

        // ---- Device check page and replacement request ----
        // The check of an empty port and of the device, the request dialog and its print preview.
        if (auto* check = qobject_cast<TfmDeviceTest*>(Select(main, "Проверка ЭКЛЗ"))) {
            const std::string port = parser.value(portOption).toStdString();
            Device()->SetPortName("tcp://127.0.0.1:1");  // nothing listens there
            Run(check, "Выполнить");
            Shot(&main, dir, "device-test-failed.png");
            Device()->SetPortName(port);
            Run(check, "Выполнить");
            Shot(&main, dir, "device-test.png");

            TReplaceRequest request = TReplaceRequest::FromReport(check->Report(), Settings(), cronal::TDateTime::Now());
            request.FailureText = "При закрытии смены ККМ сообщает об аварии ЭКЛЗ.";
            TfmRequestData* dialog = check->RequestDialog();
            dialog->SetRequest(&request);
            dialog->show();
            Shot(dialog, dir, "request-dialog.png");
            dialog->hide();
            dialog->SetRequest(nullptr);

            check->RequestView()->FillReport(request);
            QPrintPreviewDialog* preview = check->RequestView()->CreatePreview(&main);
            preview->resize(900, 1000);
            preview->show();
            Shot(preview, dir, "request-preview.png");
            preview->close();
            delete preview;
        }

        TfmAppSettings settings(Settings(), &main);
        settings.show();
        Shot(&settings, dir, "main-settings.png");
        settings.close();
    }
    ReleaseOperationThread();
    ReleaseDevice();
    UnbindSynchronize();
    return g_failures == 0 ? 0 : 1;
}
