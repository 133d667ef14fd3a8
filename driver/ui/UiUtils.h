// Small helpers shared by the driver's dialogs: the caption of their message boxes, the error box
// itself, and a guard that turns an error escaping a control's handler into that box (Qt must
// never see an exception leave an event handler).
#pragma once

#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace cronal {

inline const QString DriverCaption = QStringLiteral("Драйвер ЭКЛЗ");

inline QString Qs(const std::string& text) { return QString::fromStdString(text); }

// A modal message box with the error icon, the caption "Драйвер ЭКЛЗ" and the text.
void ShowError(QWidget* parent, const QString& text);

// Runs a handler; an error it raises is shown by ShowError. True when it ran through.
bool Guarded(QWidget* parent, const std::function<void()>& handler);

// The message of the exception being handled (inside a catch block).
QString CurrentErrorText();

}  // namespace cronal
