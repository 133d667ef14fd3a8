#include "testprog/ui/PageLayout.h"

#include <QVBoxLayout>

namespace cronal::tst {

QFont CourierFont(int pointSize) {
    QFont font("Courier New", pointSize);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

QPushButton* MakeButton(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

QLineEdit* MakeEdit(const QString& text, const char* name, QWidget* parent, int maxLength) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setMaxLength(maxLength);
    return edit;
}

QString LinesText(const std::vector<std::string>& lines) {
    QStringList list;
    for (const auto& line : lines) list << QString::fromStdString(line);
    return list.join('\n');
}

QString CrLfText(const std::string& text) {
    QString s = QString::fromStdString(text);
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
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(title);
    layout->addWidget(note);
    layout->addStretch();
}

}  // namespace cronal::tst
