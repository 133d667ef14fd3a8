// Helpers for the tests of the driver's dialogs: a driver object of its own per test with its
// settings file and log in a temporary folder, lookup of controls by name, and a runner for the
// modal dialogs a driver call opens (the test's script runs inside the dialog's loop).
#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "cronal/Cronal.h"
#include "tests/support/TempDir.h"
// The TCP ports of the object tests' helpers (a silent one, a closed one).
#include "tests/object/ObjectTestUtil.h"

// Qt's strings in test messages as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace cronal::test {

// A child of `root` by its name; fails the test when there is none.
template <class T>
T* Control(const QObject& root, const char* name) {
    T* control = root.findChild<T*>(name);
    if (control == nullptr) ADD_FAILURE() << "no control " << name;
    return control;
}

inline void Click(const QObject& root, const char* name) {
    if (auto* button = Control<QWidget>(root, name)) QTest::mouseClick(button, Qt::LeftButton);
}

// The property page runs an action while its controls are off.
inline bool PageIdle(const QObject& root) {
    auto* panel = root.findChild<QWidget*>("pnlControls");
    return panel != nullptr && panel->isEnabled();
}

inline bool WaitPageIdle(const QObject& root, int timeoutMs = 60000) {
    return QTest::qWaitFor([&] { return PageIdle(root); }, timeoutMs);
}

// Runs `call`, which opens a modal dialog and returns when it closes; `script` runs on the
// dialog once it shows. A dialog the script leaves open is closed with reject().
template <class R>
R WithModal(const std::function<R()>& call, const std::function<void(QDialog&)>& script) {
    bool ran = false;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (ran || dialog == nullptr || !dialog->isVisible()) return;
        ran = true;
        timer.stop();
        QPointer<QDialog> open(dialog);
        script(*dialog);
        if (open && open->isVisible()) {
            open->reject();
            // A frame that waits for its action closes when the action ends.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !open || !open->isVisible(); }, 60000));
        }
    });
    timer.start();
    R result = call();
    EXPECT_TRUE(ran) << "no dialog was shown";
    return result;
}

// One driver object with its own settings file and log folder.
class DriverUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("CRONAL_SETTINGS", SettingsPath().c_str(), 1);
        ::setenv("CRONAL_LOG_DIR", (dir_.Path() + "/log").c_str(), 1);
        drv_ = CreateCronalDrv();
        // A command sent by mistake fails at once and never reaches a serial port of this machine.
        drv_->put_PortName(ClosedTcpPortName());
    }
    void TearDown() override { drv_ = TRef<ICronal_1_0>(); }

    std::string SettingsPath() const { return dir_.Path() + "/Settings.xml"; }
    // The saved settings file, empty while none was written.
    std::string Saved() const { return ReadFile(SettingsPath()); }
    // Whether the settings file holds the element with this value.
    bool SavedHas(const std::string& element, const std::string& value) const {
        return Saved().find("<" + element + ">" + value + "</" + element + ">") != std::string::npos;
    }

    TempDir dir_;
    TRef<ICronal_1_0> drv_;
};

}  // namespace cronal::test
