// Form storage: window geometry and the values typed into the listed controls of the main window
// and the pages, kept per user with QSettings (${XDG_CONFIG_HOME:-~/.config}/cronal/CronalTst.conf),
// one group per form name.
#pragma once

#include <QSettings>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class QWidget;

namespace cronal::tst {

// A listed control under its key: line edits keep their text, choices and radio buttons their
// state, up-downs their value, date and time fields their date and time.
using TStoredControls = std::vector<std::pair<QString, QWidget*>>;

// The storage, opened on the group of the form (closed, and so written, when the pointer goes).
std::unique_ptr<QSettings> OpenFormStorage(const QString& formName);

void StoreControls(QSettings& settings, const TStoredControls& controls);
// A key that is missing or holds a value the control cannot take leaves the control as it is.
void RestoreControls(QSettings& settings, const TStoredControls& controls);

}  // namespace cronal::tst
