// Small helpers the pages share to build their controls: the fixed-pitch font of the device's
// texts, buttons and their grids, captions, fields and date and time pickers with their object names.
#pragma once

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QDateEdit;
class QGridLayout;
class QPlainTextEdit;
class QTimeEdit;

namespace cronal::tst {

// Courier New of the given size (Liberation Mono where Courier New is missing).
QFont CourierFont(int pointSize);
QPushButton* MakeButton(const QString& text, const char* name, QWidget* parent);
QLineEdit* MakeEdit(const QString& text, const char* name, QWidget* parent, int maxLength = 32767);

// A button of a page: its caption, its object name and what a click does.
struct TPageButton {
    QString Caption;
    const char* Name;
    std::function<void()> Clicked;
};
// The buttons, made as MakeButton makes them with their clicks connected for the page, in a grid
// column by column, `rows` to a column.
QGridLayout* MakeButtonGrid(QWidget* page, int rows, const std::vector<TPageButton>& buttons);

// A date picker (dd.MM.yyyy, with a calendar) and a time picker (HH:mm) with their object names.
QDateEdit* MakeDateEdit(const char* name, QWidget* parent);
QTimeEdit* MakeTimeEdit(const char* name, QWidget* parent);
// Sets the pickers to the present date and time.
void SetToNow(QDateEdit* date, QTimeEdit* time);
// Lines of UTF-8 text, CR LF or LF separated, as the text of a plain-text area.
QString LinesText(const std::vector<std::string>& lines);
QString CrLfText(const std::string& text);
// The content of a page whose controls come in a later version: its caption and a note.
void FillPlaceholder(QWidget* page, const QString& caption);

}  // namespace cronal::tst
