// What the GUI tests share: a fixture that starts every test from a clean program state (settings,
// form storage, device client, dialogs answered by the test), the emulator with a control socket,
// and the steps of a user: selecting a page in the tree, clicking a button and waiting for the
// page's device work, reading the result panel.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/Emulator.h"
#include "tests/support/Process.h"
#include "testprog/AppSettings.h"
#include "testprog/GlobalDevice.h"
#include "testprog/PageLock.h"
#include "testprog/ui/UserDialogs.h"
#include "testprog/ui/fmuMain.h"

namespace guitest {

using namespace cronal::tst;

// Runs the event loop until the condition holds; false after the deadline (a guard against a
// hang, not a speed target).
inline bool WaitUntil(const std::function<bool()>& condition, int deadlineMs = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > deadlineMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// Lets queued events run for a while (for things that must NOT happen).
inline void Settle(int ms = 100) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A clean program state: default settings, empty form storage, no client, no locks.
        ReleaseSettings();
        std::remove(std::getenv("CRONALTST_SETTINGS"));
        {
            QSettings storage(QSettings::NativeFormat, QSettings::UserScope, "cronal", "CronalTst");
            storage.clear();
        }
        ReleaseDevice();
        GeneratorRunning = false;
        TUserDialogs::ShowError = [this](QWidget*, const QString& text) { errors.push_back(text.toStdString()); };
        TUserDialogs::Confirm = [this](QWidget*, const QString& text) {
            questions.push_back(text.toStdString());
            return confirmAnswer;
        };
        TUserDialogs::SaveFileName = [this](QWidget*, const QString&, const QString& suffix) {
            saveSuffix = suffix.toStdString();
            return QString::fromStdString(saveFileName);
        };
    }
    void TearDown() override {
        main_.reset();
        GeneratorRunning = false;
        ReleaseDevice();
        TUserDialogs::Reset();
    }

    // The emulator with a control socket (and the options given).
    cronal::test::TEmulator& StartEmu(std::vector<std::string> extra = {"--preset"}) {
        extra.insert(extra.end(), {"--control", ControlPath(), "--init-time", "0"});
        emu_ = std::make_unique<cronal::test::TEmulator>(EKLZ_EMU_PATH, cronal::test::TEmulator::Tcp, extra);
        return *emu_;
    }
    std::string ControlPath() const { return dir_.Path() + "/emu.ctl"; }
    std::string Control(const std::string& command) {
        return cronal::test::RunProgram({EKLZ_EMU_PATH, "--send", ControlPath(), command}).Out;
    }
    // Frames the emulator took, per command code ("06" -> 1); from "counters".
    std::map<std::string, int> Frames() {
        std::map<std::string, int> counts;
        std::istringstream reply(Control("counters"));
        std::string word;
        reply >> word;  // OK
        while (reply >> word) {
            auto eq = word.find('=');
            if (eq != std::string::npos) counts[word.substr(0, eq)] = std::stoi(word.substr(eq + 1));
        }
        return counts;
    }

    // The main window, shown, its client on the emulator's port when one runs.
    TfmMain& OpenMain() {
        main_ = std::make_unique<TfmMain>();
        main_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(main_.get()));
        if (emu_) Device()->SetPortName(emu_->Where());
        return *main_;
    }
    void CloseMain() { main_.reset(); }
    TfmMain& Main() { return *main_; }

    QTreeWidgetItem* Node(const QString& caption) {
        auto items = main_->Tree()->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
        return items.isEmpty() ? nullptr : items.first();
    }
    // Clicks the page's node in the tree, as a user does; the page shown afterwards.
    TAppPage* Select(const QString& caption) {
        QTreeWidgetItem* item = Node(caption);
        EXPECT_NE(item, nullptr) << caption.toStdString();
        if (!item) return nullptr;
        QTreeWidget* tree = main_->Tree();
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
        Settle(20);
        return main_->CurrentPage();
    }
    static QPushButton* Button(QWidget* page, const QString& text) {
        for (QPushButton* b : page->findChildren<QPushButton*>())
            if (b->text() == text) return b;
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    // Clicks the button and waits until the page's device work has ended.
    static void Click(TAppPage* page, const QString& text) {
        QPushButton* button = Button(page, text);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([page] { return !page->JobRunning(); })) << text.toStdString();
        Settle(10);  // the error display is queued after the job
    }
    template <class T>
    static T* Field(QWidget* page, const char* name) {
        T* field = page->findChild<T*>(name);
        EXPECT_NE(field, nullptr) << name;
        return field;
    }
    QString Panel(const char* name) { return Field<QLineEdit>(main_.get(), name)->text(); }
    QString ResultText() { return Panel("edtResult"); }
    QString TxText() { return Panel("edtTxData"); }

    // The value of a listed control as text, and the other way round.
    static QString ValueOf(QWidget* w) {
        if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
        if (auto* c = qobject_cast<QComboBox*>(w)) return QString::number(c->currentIndex());
        if (auto* s = qobject_cast<QSpinBox*>(w)) return QString::number(s->value());
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->isChecked() ? "1" : "0";
        if (auto* d = qobject_cast<QDateTimeEdit*>(w)) return d->dateTime().toString("dd.MM.yyyy HH:mm");
        return {};
    }
    static void SetValue(QWidget* w, const QString& value) {
        if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(value);
        else if (auto* c = qobject_cast<QComboBox*>(w)) c->setCurrentIndex(value.toInt());
        else if (auto* s = qobject_cast<QSpinBox*>(w)) s->setValue(value.toInt());
        else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setChecked(value == "1");
        else if (auto* d = qobject_cast<QDateTimeEdit*>(w))
            d->setDateTime(QDateTime::fromString(value, "dd.MM.yyyy HH:mm"));
    }

    std::vector<std::string> errors;     // texts of the error display
    std::vector<std::string> questions;  // confirmations asked
    bool confirmAnswer = true;
    std::string saveFileName;            // the file "chosen" in the save dialog
    std::string saveSuffix;
    cronal::test::TempDir dir_;

private:
    std::unique_ptr<cronal::test::TEmulator> emu_;
    std::unique_ptr<TfmMain> main_;
};

}  // namespace guitest
