/*
 * Provides the standard dialogs behind the TUserDialogs hooks and the helpers that turn a stored
 * exception into what the user sees. The message boxes are titled with AppTitle, and a save dialog
 * asks for a file name. IsAbort and ErrorText both inspect an exception_ptr by rethrowing it.
 * ShowException combines them and shows nothing for a null pointer or an EAbort.
 */
#include "testprog/ui/UserDialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>

#include "common/Errors.h"
#include "testprog/AppInfo.h"

namespace cronal::tst {

namespace {

void StandardShowError(QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, QString::fromUtf8(AppTitle), text);
}

bool StandardConfirm(QWidget* parent, const QString& text) {
    return QMessageBox::question(parent, QString::fromUtf8(AppTitle), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

QString StandardSaveFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix) {
    QFileDialog dialog(parent, "Сохранить", QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    // A cancelled dialog gives an empty string, which callers read as "no file".
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

}  // namespace

std::function<void(QWidget*, const QString&)> TUserDialogs::ShowError = StandardShowError;
std::function<bool(QWidget*, const QString&)> TUserDialogs::Confirm = StandardConfirm;
std::function<QString(QWidget*, const QString&, const QString&)> TUserDialogs::SaveFileName = StandardSaveFileName;

// Reassigning the standard functions undoes any hook a test installed, such as the screenshot
// tool's silent ShowError.
void TUserDialogs::Reset() {
    ShowError = StandardShowError;
    Confirm = StandardConfirm;
    SaveFileName = StandardSaveFileName;
}

// Rethrowing is how the type inside an exception_ptr is tested. A null pointer, or any exception
// other than EAbort, gives false.
bool IsAbort(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const EAbort&) {
        return true;
    } catch (...) {
    }
    return false;
}

// The what() text of a std::exception is read as UTF-8. Any other thrown type gets a fixed text,
// and a null pointer gives an empty string.
QString ErrorText(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return "Неизвестная ошибка";
    }
    return {};
}

void ShowException(QWidget* parent, std::exception_ptr error) {
    // Message boxes belong to the GUI thread, so calls from a worker trip this assert.
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    if (!error || IsAbort(error)) return;
    TUserDialogs::ShowError(parent, ErrorText(error));
}

}  // namespace cronal::tst
