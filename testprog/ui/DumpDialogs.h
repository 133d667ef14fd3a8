// The dump pages' file choices and the opening of a listing, each through a replaceable hook, so
// that tests answer in place of the user and see what would be opened. GUI thread only.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace cronal::tst {

struct TDumpDialogs {
    // Asks for a file to read (forWriting false) or a name to write to (true; nothing is asked about
    // an existing file here); `current` is proposed. Empty when the user cancelled.
    static std::function<QString(QWidget* parent, const QString& filter, const QString& current, bool forWriting)>
        ChooseFile;
    // Asks for the name of a file to save, proposing `proposed`; an existing file is replaced only
    // after the user agreed. Empty when the user cancelled.
    static std::function<QString(QWidget* parent, const QString& filter, const QString& suffix,
                                 const QString& proposed)>
        SaveFile;
    // Shows a message with the program's title and an information icon.
    static std::function<void(QWidget* parent, const QString& text)> ShowInfo;
    // Opens a written listing with the system's program for its type.
    static std::function<void(QWidget* parent, const QString& fileName)> OpenDocument;
    // Puts the standard dialogs back.
    static void Reset();
};

}  // namespace cronal::tst
