/*
 * Builds the modal property dialog around one TfmPropertyPage and wires its buttons. OK and
 * Применить store the page through Guarded, so a failure shows an error box and OK then leaves the
 * dialog open. Every reject() passes through the override: while the page is busy, it only cancels
 * the page's action and sets closeWhenIdle_, and the BusyChanged handler closes the dialog once
 * the page reports it is idle.
 */
#include "driver/ui/PropertyFrame.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "driver/ui/UiUtils.h"
#include "driver/ui/fmuPropertyPage.h"

namespace cronal {

TPropertyFrame::TPropertyFrame(ICronal_1_0& driver, QWidget* owner) : QDialog(owner) {
    setObjectName("PropertyFrame");
    setWindowTitle("Свойства: " + DriverCaption);
    setModal(true);

    auto* tabs = new QTabWidget;
    tabs->setObjectName("tabPages");
    page_ = new TfmPropertyPage(driver);
    tabs->addTab(page_, DriverCaption);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply);
    const std::pair<QDialogButtonBox::StandardButton, std::pair<const char*, const char*>> captions[] = {
        {QDialogButtonBox::Ok, {"btnOK", "OK"}},
        {QDialogButtonBox::Cancel, {"btnCancel", "Отмена"}},
        {QDialogButtonBox::Apply, {"btnApply", "Применить"}}};
    // The object names let code find the buttons with findChild; clearing the icon drops whatever
    // standard icon the style would give them.
    for (const auto& [which, caption] : captions) {
        QPushButton* button = buttons_->button(which);
        button->setObjectName(caption.first);
        button->setText(caption.second);
        button->setIcon(QIcon());
    }
    connect(buttons_->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, [this] {
        if (Apply()) accept();
    });
    connect(buttons_->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, [this] { Apply(); });
    connect(buttons_->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this, [this] { reject(); });

    // While an action runs nothing can be stored; a close asked for meanwhile waits for its end.
    connect(page_, &TfmPropertyPage::BusyChanged, this, [this](bool busy) {
        buttons_->button(QDialogButtonBox::Ok)->setEnabled(!busy);
        buttons_->button(QDialogButtonBox::Apply)->setEnabled(!busy);
        // The base reject is called directly, since the close was already asked for and the action
        // has now ended.
        if (!busy && closeWhenIdle_) QDialog::reject();
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs, 1);
    layout->addWidget(buttons_);

    // An error from loading leaves the constructor, so the caller gets it before any exec().
    page_->LoadPage();

    // For example, an owner whose window frame starts at (100, 50) puts the dialog at (116, 66);
    // with no owner it goes to (16, 16).
    const QPoint corner = owner != nullptr ? owner->window()->frameGeometry().topLeft() : QPoint(0, 0);
    move(corner + QPoint(16, 16));
}

bool TPropertyFrame::Apply() {
    return Guarded(this, [this] { page_->StorePage(); });
}

void TPropertyFrame::reject() {
    if (page_->Busy()) {
        closeWhenIdle_ = true;
        page_->CancelAction();
        return;
    }
    QDialog::reject();
}

}  // namespace cronal
