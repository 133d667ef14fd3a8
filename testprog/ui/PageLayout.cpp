/*
 * Builders the pages use for their controls. Each one makes a widget owned by the given parent,
 * sets its object name and a few settings, and returns it. The text helpers turn the device's
 * UTF-8 lines into one newline-separated string for plain-text areas.
 */
#include "testprog/ui/PageLayout.h"

#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace cronal::tst {

QFont CourierFont(int pointSize) {
    QFont font("Courier New", pointSize);
    // The TypeWriter hint and the fixed pitch let font matching choose another monospaced family
    // when Courier New is not installed.
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

QPushButton* MakeButton(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // With autoDefault off, the button does not become a dialog's default when it has focus, so
    // Enter in a field does not press it.
    button->setAutoDefault(false);
    return button;
}

QLineEdit* MakeEdit(const QString& text, const char* name, QWidget* parent, int maxLength) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    // maxLength also bounds what RestoreControls will put back into this field.
    edit->setMaxLength(maxLength);
    return edit;
}

QGridLayout* MakeButtonGrid(QWidget* page, int rows, const std::vector<TPageButton>& buttons) {
    auto* grid = new QGridLayout;
    int index = 0;
    for (const TPageButton& b : buttons) {
        QPushButton* button = MakeButton(b.Caption, b.Name, page);
        // Columns fill first: with rows 3, buttons 0..2 go to rows 0..2 of column 0, and button 3
        // goes to row 0 of column 1.
        grid->addWidget(button, index % rows, index / rows);
        // The page is the context object, so the connection ends when the page is destroyed.
        QObject::connect(button, &QPushButton::clicked, page, b.Clicked);
        ++index;
    }
    return grid;
}

QDateEdit* MakeDateEdit(const char* name, QWidget* parent) {
    auto* edit = new QDateEdit(parent);
    edit->setObjectName(name);
    edit->setDisplayFormat("dd.MM.yyyy");
    edit->setCalendarPopup(true);
    return edit;
}

QTimeEdit* MakeTimeEdit(const char* name, QWidget* parent) {
    auto* edit = new QTimeEdit(parent);
    edit->setObjectName(name);
    edit->setDisplayFormat("HH:mm");
    return edit;
}

void SetToNow(QDateEdit* date, QTimeEdit* time) {
    // The clock is read once for both pickers, so the date and the time belong to the same moment.
    QDateTime now = QDateTime::currentDateTime();
    date->setDate(now.date());
    time->setTime(now.time());
}

QString LinesText(const std::vector<std::string>& lines) {
    QStringList list;
    for (const auto& line : lines) list << QString::fromStdString(line);
    // Lines are joined with '\n' and no newline follows the last one; an empty vector gives an
    // empty string.
    return list.join('\n');
}

QString CrLfText(const std::string& text) {
    QString s = QString::fromStdString(text);
    // CR LF is replaced first and then any lone CR, so "a\r\nb" gets one line break, not two.
    s.replace("\r\n", "\n");
    s.replace('\r', '\n');
    return s;
}

void FillPlaceholder(QWidget* page, const QString& caption) {
    auto* title = new QLabel(caption, page);
    QFont font = title->font();
    font.setPointSize(font.pointSize() + 4);
    font.setBold(true);
    title->setFont(font);
    auto* note = new QLabel("Эта страница появится в следующей версии программы.", page);
    note->setObjectName("lblPlaceholder");
    // The layout is installed on page itself, so the page must not already have a layout.
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(title);
    layout->addWidget(note);
    layout->addStretch();
}

}  // namespace cronal::tst
