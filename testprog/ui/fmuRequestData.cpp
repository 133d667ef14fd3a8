/*
 * Implements the replacement request dialog. It lays out six captioned edits, the company field,
 * two memos and the dump-saved check box. It restores them from the form storage under the
 * dialog's object name and saves them again in done, however the dialog closes. SetRequest fills
 * the widgets from a TReplaceRequest and remembers it. Print and Preview first copy the widgets
 * back into that request and hand it to the view's FillReport, so the printed form shows the edits
 * made here; without a request, both buttons do nothing.
 */
#include "testprog/ui/fmuRequestData.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "testprog/ui/PageLayout.h"
#include "testprog/ui/UserDialogs.h"
#include "testprog/ui/fmuRequestView.h"

namespace cronal::tst {

namespace {

QPlainTextEdit* MakeMemo(const char* name, QWidget* parent) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(name);
    // The scroll bar is always shown, and Tab moves focus out of the memo instead of typing a tab
    // character.
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setTabChangesFocus(true);
    return memo;
}

// Converts the request's std::string fields, read as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TfmRequestData::TfmRequestData(TfmRequestView* view, QWidget* parent) : QDialog(parent), view_(view) {
    setObjectName("fmRequestData");
    setWindowTitle("Заявка на замену ЭКЛЗ");
    edtEklzSerial_ = MakeEdit("", "edtEklzSerial", this);
    edtEcrSerial_ = MakeEdit("", "edtEcrSerial", this);
    edtEcrName_ = MakeEdit("", "edtEcrName", this);
    edtActivationDate_ = MakeEdit("", "edtActivationDate", this);
    edtTestDate_ = MakeEdit("", "edtTestDate", this);
    edtFailureDate_ = MakeEdit("", "edtFailureDate", this);
    edtCompanyName_ = MakeEdit("", "edtCompanyName", this);
    memFailureText_ = MakeMemo("memFailureText", this);
    chbDumpSaved_ = new QCheckBox("Данные архива ЭКЛЗ на технический носитель информации перенесены", this);
    chbDumpSaved_->setObjectName("chbDumpSaved");
    chbDumpSaved_->setChecked(true);
    memDumpNotSaved_ = MakeMemo("memDumpNotSaved", this);

    auto* fields = new QGridLayout;
    struct Row {
        const char* caption;
        QLineEdit* edit;
    } rows[] = {
        {"Заводской номер ЭКЛЗ:", edtEklzSerial_},   {"Заводской номер ККМ:", edtEcrSerial_},
        {"Наименование ККМ:", edtEcrName_},          {"Дата ввода в эксплуатацию:", edtActivationDate_},
        {"Дата проведения проверки:", edtTestDate_}, {"Дата отказа:", edtFailureDate_},
    };
    int line = 0;
    for (const Row& row : rows) {
        auto* label = new QLabel(row.caption, this);
        label->setBuddy(row.edit);
        fields->addWidget(label, line, 0);
        fields->addWidget(row.edit, line, 1);
        ++line;
    }
    // The company field sits below the grid with its own two-line caption, so it gets the full
    // width.
    auto* company = new QLabel("Наименование и реквизиты\nЦТО:", this);
    company->setBuddy(edtCompanyName_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(company);
    layout->addWidget(edtCompanyName_);
    layout->addWidget(new QLabel("Внешнее проявление отказа", this));
    layout->addWidget(memFailureText_, 1);
    layout->addWidget(chbDumpSaved_);
    layout->addWidget(new QLabel("Причина невыполнения переноса данных:", this));
    layout->addWidget(memDumpNotSaved_, 1);

    auto* btnPrint = new QPushButton("Печать", this);
    btnPrint->setObjectName("btnPrint");
    // Made the default button, so Enter in an edit prints.
    btnPrint->setDefault(true);
    auto* btnPreview = MakeButton("Просмотр", "btnPreview", this);
    auto* btnClose = MakeButton("Закрыть", "btnClose", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnPrint);
    buttons->addWidget(btnPreview);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);

    connect(btnPrint, &QPushButton::clicked, this, [this] { PrintClick(); });
    connect(btnPreview, &QPushButton::clicked, this, [this] { PreviewClick(); });
    // Close rejects, which still goes through done and so still saves the fields.
    connect(btnClose, &QPushButton::clicked, this, [this] { reject(); });

    resize(560, 560);
    // The size is fixed at the larger of the layout's hint and 560 by 560, so the dialog cannot be
    // resized.
    setFixedSize(sizeHint().expandedTo(QSize(560, 560)));

    // Stored under objectName "fmRequestData". The memos are read and written by hand because
    // StoredControls lists only the edits and the check box.
    std::unique_ptr<QSettings> storage = OpenFormStorage(objectName());
    RestoreControls(*storage, StoredControls());
    memFailureText_->setPlainText(storage->value("FailureText").toString());
    memDumpNotSaved_->setPlainText(storage->value("DumpNotSavedText").toString());
}

TfmRequestData::~TfmRequestData() = default;

TStoredControls TfmRequestData::StoredControls() {
    return {{"EklzSerial", edtEklzSerial_},   {"EcrSerial", edtEcrSerial_}, {"EcrName", edtEcrName_},
            {"ActivationDate", edtActivationDate_}, {"TestDate", edtTestDate_}, {"FailureDate", edtFailureDate_},
            {"CompanyName", edtCompanyName_}, {"DumpSaved", chbDumpSaved_}};
}

void TfmRequestData::SaveState() {
    std::unique_ptr<QSettings> storage = OpenFormStorage(objectName());
    StoreControls(*storage, StoredControls());
    storage->setValue("FailureText", memFailureText_->toPlainText());
    storage->setValue("DumpNotSavedText", memDumpNotSaved_->toPlainText());
}

void TfmRequestData::done(int result) {
    // Every way out (accept, reject, the Close button, Escape or the window's close box) ends in
    // done, so the state is saved once for each of them.
    SaveState();
    QDialog::done(result);
}

void TfmRequestData::SetRequest(TReplaceRequest* request) {
    request_ = request;
    // A null request is stored as null, which makes PrepareReport refuse; the widgets then keep
    // their restored contents.
    if (!request) return;
    edtEklzSerial_->setText(Q(request->EklzSerial));
    edtEcrSerial_->setText(Q(request->EcrSerial));
    edtEcrName_->setText(Q(request->EcrName));
    edtActivationDate_->setText(Q(request->ActivationDate));
    edtTestDate_->setText(Q(request->TestDate));
    edtFailureDate_->setText(Q(request->FailureDate));
    edtCompanyName_->setText(Q(request->CompanyName));
    memFailureText_->setPlainText(Q(request->FailureText));
    chbDumpSaved_->setChecked(request->IsDumpSaved);
    memDumpNotSaved_->setPlainText(Q(request->DumpNotSavedText));
}

void TfmRequestData::UpdateRequest(TReplaceRequest& r) const {
    r.EklzSerial = edtEklzSerial_->text().toStdString();
    r.EcrSerial = edtEcrSerial_->text().toStdString();
    r.EcrName = edtEcrName_->text().toStdString();
    r.ActivationDate = edtActivationDate_->text().toStdString();
    r.TestDate = edtTestDate_->text().toStdString();
    r.FailureDate = edtFailureDate_->text().toStdString();
    r.CompanyName = edtCompanyName_->text().toStdString();
    r.FailureText = memFailureText_->toPlainText().toStdString();
    r.DumpNotSavedText = memDumpNotSaved_->toPlainText().toStdString();
    r.SetDumpSaved(chbDumpSaved_->isChecked());
}

bool TfmRequestData::PrepareReport() {
    // Changes the remembered request in place, so the caller's TReplaceRequest keeps the edits
    // made here even if nothing is printed.
    if (!request_) return false;
    UpdateRequest(*request_);
    view_->FillReport(*request_);
    return true;
}

void TfmRequestData::PrintClick() {
    // Print's result, false when the printer dialog is cancelled, is not used; only exceptions
    // reach the user.
    if (!PrepareReport()) return;
    try {
        view_->Print(this);
    } catch (...) {
        ShowException(this, std::current_exception());
    }
}

void TfmRequestData::PreviewClick() {
    if (!PrepareReport()) return;
    // The preview runs modally here; its own errors and export failures are handled inside the
    // view.
    try {
        view_->Preview(this);
    } catch (...) {
        ShowException(this, std::current_exception());
    }
}

}  // namespace cronal::tst
