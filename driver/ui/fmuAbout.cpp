/*
 * Builds the about box from a title and one version line. When it is shown, it centres itself over
 * the owner's top-level window, or over the primary screen's available area when there is no
 * owner.
 */
#include "driver/ui/fmuAbout.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace cronal {

TfmAbout::TfmAbout(const QString& title, const QString& versionLine, QWidget* owner) : QDialog(owner) {
    setObjectName("fmAbout");
    setWindowTitle("О программе");
    setModal(true);

    auto* NameLabel = new QLabel(title);
    NameLabel->setObjectName("NameLabel");
    QFont arial("Arial");
    arial.setStyleHint(QFont::SansSerif);
    arial.setPointSize(12);
    arial.setBold(true);
    NameLabel->setFont(arial);
    QPalette navy = NameLabel->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    NameLabel->setPalette(navy);

    auto* lbVersion = new QListWidget;
    lbVersion->setObjectName("lbVersion");
    lbVersion->addItem(versionLine);
    // The list is fixed at three rows plus its frame: a row hint of 18 and a frame width of 1 give
    // 56 pixels, however many lines it holds.
    lbVersion->setFixedHeight(lbVersion->sizeHintForRow(0) * 3 + 2 * lbVersion->frameWidth());

    auto* btnOK = new QPushButton("OK");
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(NameLabel);
    layout->addWidget(lbVersion);
    layout->addLayout(buttons);
    setMinimumWidth(320);
    // The height is frozen at the layout's size hint, so the box can change only in width, from at
    // least 320.
    setFixedHeight(sizeHint().height());
}

void TfmAbout::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The geometry is read after the base show; with neither owner nor screen, the move leaves the
    // box where it already is.
    QRect frame = frameGeometry();
    if (QWidget* owner = parentWidget()) {
        frame.moveCenter(owner->window()->frameGeometry().center());
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        frame.moveCenter(screen->availableGeometry().center());
    }
    move(frame.topLeft());
}

}  // namespace cronal
