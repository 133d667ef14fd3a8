/*
 * Gives TDumpDialogs' four hooks their standard behaviour: Qt file dialogs, an information box
 * titled with the program's name, and opening a file with the desktop's handler. Each hook is a
 * static std::function that starts out as the matching function of the anonymous namespace. A test
 * may assign its own function in its place, and Reset puts all four back.
 */
#include "testprog/ui/DumpDialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "testprog/AppInfo.h"
#include "testprog/ui/UserDialogs.h"

namespace cronal::tst {

namespace {

// One dialog serves both reading and writing: forWriting switches the title, the accept mode and
// the file mode, so a name to write to need not exist while a file to read must.
QString StandardChooseFile(QWidget* parent, const QString& filter, const QString& current, bool forWriting) {
    QFileDialog dialog(parent, forWriting ? "Файл отчета" : "Открыть", QString(), filter);
    dialog.setAcceptMode(forWriting ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(forWriting ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The report is asked about when it is written, not when its name is chosen.
    if (forWriting) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!current.isEmpty()) dialog.selectFile(current);
    // A cancelled dialog and one accepted with nothing selected both give an empty string, which
    // callers take as a cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

QString StandardSaveFile(QWidget* parent, const QString& filter, const QString& suffix, const QString& proposed) {
    QFileDialog dialog(parent, "Сохранить", QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // setDefaultSuffix appends the suffix when the typed name has none, so "dump" with suffix
    // "bin" becomes "dump.bin". Unlike ChooseFile, the overwrite question stays on here.
    dialog.setDefaultSuffix(suffix);
    if (!proposed.isEmpty()) dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

void StandardShowInfo(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, QString::fromUtf8(AppTitle), text);
}

void StandardOpenDocument(QWidget* parent, const QString& fileName) {
    // openUrl returns false when the file cannot be opened with the system's program, and only
    // then does the user see an error naming the file.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(fileName)))
        TUserDialogs::ShowError(parent, "Не удалось открыть файл \"" + fileName + "\"");
}

}  // namespace

std::function<QString(QWidget*, const QString&, const QString&, bool)> TDumpDialogs::ChooseFile = StandardChooseFile;
std::function<QString(QWidget*, const QString&, const QString&, const QString&)> TDumpDialogs::SaveFile =
    StandardSaveFile;
std::function<void(QWidget*, const QString&)> TDumpDialogs::ShowInfo = StandardShowInfo;
std::function<void(QWidget*, const QString&)> TDumpDialogs::OpenDocument = StandardOpenDocument;

void TDumpDialogs::Reset() {
    ChooseFile = StandardChooseFile;
    SaveFile = StandardSaveFile;
    ShowInfo = StandardShowInfo;
    OpenDocument = StandardOpenDocument;
}

}  // namespace cronal::tst
