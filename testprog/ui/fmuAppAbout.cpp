/*
 * Builds the modal "О программе" dialog. It shows an enlarged bold title from AppTitle, a list
 * holding the program version line, and a default OK button connected to accept.
 */
#include "testprog/ui/fmuAppAbout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/ModuleInfo.h"
#include "testprog/AppInfo.h"

namespace cronal::tst {

TfmAppAbout::TfmAppAbout(QWidget* parent) : QDialog(parent) {
    setObjectName("fmAppAbout");
    setWindowTitle("О программе");
    setModal(true);
    auto* title = new QLabel(QString::fromUtf8(AppTitle), this);
    title->setObjectName("lblTitle");
    QFont font = title->font();
    // The title is six points above the inherited size, so a 9-point default becomes 15.
    font.setPointSize(font.pointSize() + 6);
    font.setBold(true);
    title->setFont(font);
    auto* list = new QListWidget(this);
    list->setObjectName("lbInfo");
    list->addItem(QString::fromStdString("Версия программы: " + ModuleVersion()));
    list->setMinimumWidth(320);
    // The list's height is capped at three rows plus the top and bottom frame, so the one-line
    // list does not stretch the dialog vertically.
    list->setMaximumHeight(list->sizeHintForRow(0) * 3 + 2 * list->frameWidth());
    auto* btnOk = new QPushButton("OK", this);
    btnOk->setObjectName("btnOK");
    btnOk->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(list);
    layout->addLayout(buttons);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace cronal::tst
