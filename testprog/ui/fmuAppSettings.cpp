/*
 * Edits a TAppSettings held by reference. The constructor fills the two name fields and the
 * interface radio buttons from it. Only Accept copies the controls back and calls Save, so Cancel
 * and closing the window leave the object untouched. SetDefaults changes only the controls, and
 * nothing is stored until OK. EditSettings runs the dialog modally and reports whether it was
 * confirmed.
 */
#include "testprog/ui/fmuAppSettings.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "testprog/ui/PageLayout.h"

namespace cronal::tst {

TfmAppSettings::TfmAppSettings(TAppSettings& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
    setObjectName("fmAppSettings");
    setWindowTitle("Параметры");
    edtCompanyName_ = MakeEdit(QString::fromStdString(settings.CompanyName), "edtCompanyName", this, 100);
    edtDirectorName_ = MakeEdit(QString::fromStdString(settings.DirectorName), "edtDirectorName", this, 100);
    edtCompanyName_->setMinimumWidth(320);
    rbSimple_ = new QRadioButton("Упрощенный интерфейс", this);
    rbSimple_->setObjectName("rbSimpleInterface");
    rbFull_ = new QRadioButton("Полный интерфейс, доступны все команды", this);
    rbFull_->setObjectName("rbFullInterface");
    (settings.SimpleInterface ? rbSimple_ : rbFull_)->setChecked(true);

    auto* tabs = new QTabWidget(this);
    auto* company = new QWidget(tabs);
    auto* companyLayout = new QFormLayout(company);
    companyLayout->addRow("Название организации:", edtCompanyName_);
    companyLayout->addRow("ФИО руководителя:", edtDirectorName_);
    tabs->addTab(company, "Организация");
    auto* interface = new QWidget(tabs);
    auto* interfaceLayout = new QVBoxLayout(interface);
    interfaceLayout->addWidget(rbSimple_);
    interfaceLayout->addWidget(rbFull_);
    interfaceLayout->addStretch();
    tabs->addTab(interface, "Интерфейс");

    auto* btnOk = new QPushButton("OK", this);
    btnOk->setObjectName("btnOK");
    btnOk->setDefault(true);
    auto* btnCancel = new QPushButton("Отмена", this);
    btnCancel->setObjectName("btnCancel");
    // Cancel and "По умолчанию" lose auto-default, so pressing Enter in a field triggers only OK.
    btnCancel->setAutoDefault(false);
    auto* btnDefaults = new QPushButton("По умолчанию", this);
    btnDefaults->setObjectName("btnDefaults");
    btnDefaults->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnDefaults);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addLayout(buttons);

    connect(btnOk, &QPushButton::clicked, this, [this] { Accept(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnDefaults, &QPushButton::clicked, this, [this] { SetDefaults(); });
}

// Writes the names and the interface choice into the shared settings, then saves them, before
// closing with Accepted. SimpleInterface follows rbSimple_ alone, so a checked rbFull_ gives
// false.
void TfmAppSettings::Accept() {
    settings_.CompanyName = edtCompanyName_->text().toStdString();
    settings_.DirectorName = edtDirectorName_->text().toStdString();
    settings_.SimpleInterface = rbSimple_->isChecked();
    settings_.Save();
    accept();
}

// The defaults are empty names and the simple interface. settings_ is unchanged until OK is
// clicked.
void TfmAppSettings::SetDefaults() {
    edtCompanyName_->clear();
    edtDirectorName_->clear();
    rbSimple_->setChecked(true);
}

// The dialog lives on the stack for the modal run. It returns true only after OK, when Accept has
// already saved.
bool EditSettings(TAppSettings& settings, QWidget* parent) {
    TfmAppSettings dialog(settings, parent);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace cronal::tst
