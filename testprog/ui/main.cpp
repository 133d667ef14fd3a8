// CronalTst, the desktop test program for the EKLZ.
//
//     CronalTst [--port NAME] [--baud N]
//
// The connection comes from the driver's settings; --port and --baud override them for this run.
#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>

#include "common/Errors.h"
#include "testprog/AppInfo.h"
#include "testprog/AppSettings.h"
#include "testprog/GlobalDevice.h"
#include "testprog/OperationThread.h"
#include "testprog/ui/EventLoopSync.h"
#include "testprog/ui/UserDialogs.h"
#include "testprog/ui/fmuMain.h"

using namespace cronal::tst;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName("cronal");
    QApplication::setApplicationName("CronalTst");

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(AppTitle));
    parser.addHelpOption();
    QCommandLineOption portOption("port", "Порт ЭКЛЗ на этот запуск (/dev/ttyUSB0, tcp://host:port).", "NAME");
    QCommandLineOption baudOption("baud", "Скорость обмена на этот запуск.", "N");
    parser.addOption(portOption);
    parser.addOption(baudOption);
    parser.process(app);

    BindSynchronizeToEventLoop();
    Settings();  // loaded before the windows are made
    int result = 0;
    {
        // The window lives in this block, so it is destroyed before the operation thread, device
        // and settings it may use are released below.
        TfmMain main;
        try {
            // The overrides are applied after the window exists, so a bad value is shown with the
            // window as parent. The program still opens the window with the driver's settings.
            if (parser.isSet(portOption)) Device()->SetPortName(parser.value(portOption).toStdString());
            if (parser.isSet(baudOption)) {
                bool ok = false;
                int baud = parser.value(baudOption).toInt(&ok);
                // toInt clears ok for text that is no number, and zero or negative rates are
                // refused too. For example, "--baud 0" and "--baud fast" both throw and are shown.
                if (!ok || baud <= 0) throw cronal::Exception("Неверная скорость: " + parser.value(baudOption).toStdString());
                Device()->SetBaudRate(baud);
            }
        } catch (...) {
            ShowException(&main, std::current_exception());
        }
        main.show();
        result = app.exec();
    }
    // These run only after the event loop has ended and the window is gone. Synchronization is
    // unbound last.
    ReleaseOperationThread();
    ReleaseDevice();
    ReleaseSettings();
    UnbindSynchronize();
    return result;
}
