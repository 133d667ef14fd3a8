/*
 * Turns exceptions into text and error boxes; Guarded catches everything its handler raises and
 * shows it through ShowError.
 */
#include "driver/ui/UiUtils.h"

#include <QMessageBox>
#include <exception>

namespace cronal {

void ShowError(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Critical, DriverCaption, text, QMessageBox::Ok, parent);
    box.exec();
}

QString CurrentErrorText() {
    // The bare throw rethrows the exception being handled, so this must run inside a catch block.
    try {
        throw;
    } catch (const std::exception& e) {
        return Qs(e.what());
    } catch (...) {
        return QStringLiteral("Неизвестная ошибка");
    }
}

bool Guarded(QWidget* parent, const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (...) {
        ShowError(parent, CurrentErrorText());
        return false;
    }
}

}  // namespace cronal
