// driver-shots: pictures the driver's dialogs for people to look at. A host of the driver with Qt
// of its own (as the test program is) opens each dialog through the driver's interface against
// the device on --port and writes one PNG per window into the folder given:
//   driver-properties.png      the page on cable 0 after a finished "Проверка связи"
//   driver-properties-lpt.png  the page with cable 1 chosen
//   driver-delays.png          the delays dialog
//   driver-about.png           the about box
// scripts/screenshots runs it under Xvfb against the emulator.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <functional>
#include <string>

#include "cronal/Cronal.h"

namespace {

// Runs `script` on the modal dialog `open` shows, once it is up; the script closes it. What the
// script raises closes the dialog and is raised again when `open` has returned.
void WithDialog(const std::function<void()>& open, const std::function<void(QDialog&)>& script) {
    bool ran = false;
    std::exception_ptr error;
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (ran || dialog == nullptr || !dialog->isVisible()) return;
        ran = true;
        timer.stop();
        try {
            script(*dialog);
        } catch (...) {
            error = std::current_exception();
            dialog->reject();
        }
    });
    timer.start();
    open();
    if (error) std::rethrow_exception(error);
    if (!ran) throw std::runtime_error("the dialog did not show");
}

template <class T>
T& Child(QWidget& root, const char* name) {
    T* child = root.findChild<T*>(name);
    if (child == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *child;
}

// Lets the window settle (layout, painting) for a moment.
void Settle(int ms = 300) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void Save(QWidget& window, const QString& folder, const char* name) {
    Settle();
    const QString path = folder + "/" + name;
    if (!window.grab().save(path)) throw std::runtime_error("cannot write " + path.toStdString());
    std::printf("%s\n", path.toLocal8Bit().constData());
}

bool WaitIdle(QWidget& root) {
    auto* panel = root.findChild<QWidget*>("pnlControls");
    for (int i = 0; i < 600 && panel != nullptr && !panel->isEnabled(); ++i) Settle(100);
    return panel != nullptr && panel->isEnabled();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QString port;
    QString folder;
    const QStringList args = application.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--port" && i + 1 < args.size())
            port = args[++i];
        else
            folder = args[i];
    }
    if (port.isEmpty() || folder.isEmpty()) {
        std::fprintf(stderr, "usage: driver-shots --port PORT FOLDER\n");
        return 2;
    }
    try {
        auto drv = cronal::CreateCronalDrv();
        drv->put_ConnectionIndex(0);
        drv->put_PortName(port.toStdString());
        drv->put_BaudRate(9600);

        int32_t code = 0;
        WithDialog([&] { code = drv->ShowProperties(); }, [&](QDialog& frame) {
            Child<QPushButton>(frame, "btnConnect").click();
            if (!WaitIdle(frame)) throw std::runtime_error("the link check did not end");
            Save(frame, folder, "driver-properties.png");
            Child<QComboBox>(frame, "cbConnection").setCurrentIndex(1);
            Save(frame, folder, "driver-properties-lpt.png");
            frame.reject();
        });
        if (code != 0) throw std::runtime_error(drv->get_ResultDescription());

        WithDialog([&] { drv->ShowDelaysDlg(0); }, [&](QDialog& dialog) {
            Save(dialog, folder, "driver-delays.png");
            dialog.reject();
        });
        WithDialog([&] { drv->AboutBox(); }, [&](QDialog& box) {
            Save(box, folder, "driver-about.png");
            box.accept();
        });
        if (drv->get_ResultCode() != 0) throw std::runtime_error(drv->get_ResultDescription());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "driver-shots: %s\n", e.what());
        return 1;
    }
    return 0;
}
