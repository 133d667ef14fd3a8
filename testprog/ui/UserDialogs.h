// The program's few questions and messages to the user: the error display, the confirmation of an
// irreversible step and the choice of a file to save. Each goes through a replaceable hook, so that
// tests answer in place of the user; all of them are called on the GUI thread only.
#pragma once

#include <QString>

#include <exception>
#include <functional>

class QWidget;

namespace cronal::tst {

struct TUserDialogs {
    // Shows an error text (a message box titled with the program's title).
    static std::function<void(QWidget* parent, const QString& text)> ShowError;
    // Asks a yes/no question whose default answer is "no"; true for "yes".
    static std::function<bool(QWidget* parent, const QString& text)> Confirm;
    // Asks for the name of a file to write; empty when the user cancelled. An existing file is
    // replaced only after the user agreed.
    static std::function<QString(QWidget* parent, const QString& filter, const QString& defaultSuffix)>
        SaveFileName;
    // Puts the standard dialogs back.
    static void Reset();
};

// The application's error display: the message of the error in a message box; the silent abort
// (a cancelled operation) shows nothing.
void ShowException(QWidget* parent, std::exception_ptr error);
// The text of an error as the user sees it.
QString ErrorText(std::exception_ptr error);
// True for the silent abort.
bool IsAbort(std::exception_ptr error);

}  // namespace cronal::tst
