// Small helpers the pages share to build their controls: the fixed-pitch font of the device's
// texts, buttons, captions and fields with their object names.
#pragma once

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include <string>
#include <vector>

class QPlainTextEdit;

namespace cronal::tst {

// Courier New of the given size (Liberation Mono where Courier New is missing).
QFont CourierFont(int pointSize);
QPushButton* MakeButton(const QString& text, const char* name, QWidget* parent);
QLineEdit* MakeEdit(const QString& text, const char* name, QWidget* parent, int maxLength = 32767);
// Lines of UTF-8 text, CR LF or LF separated, as the text of a plain-text area.
QString LinesText(const std::vector<std::string>& lines);
QString CrLfText(const std::string& text);
// The content of a page whose controls come in a later version: its caption and a note.
void FillPlaceholder(QWidget* page, const QString& caption);

}  // namespace cronal::tst
