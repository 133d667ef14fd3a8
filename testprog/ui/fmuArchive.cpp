/*
 * Builds the "Архив" page. It has a form of activation details, buttons for the archive commands,
 * and a read-only result area. Activation and ActivationResult clear the results and start a TJob
 * whose Work talks to the device. The text flows back through a shared string to Done, and errors
 * go to Failed. Both end in AddResult. The irreversible commands ask Confirm first, and a "no"
 * returns before anything is sent. StoredControls names the fields whose values are kept between
 * runs. Date and time are set to now on construction and on each Activate.
 */
#include "testprog/ui/fmuArchive.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <climits>

#include "common/StrUtils.h"
#include "testprog/GlobalDevice.h"
#include "testprog/ui/PageLayout.h"
#include "testprog/ui/PageValues.h"
#include "testprog/ui/UserDialogs.h"

namespace cronal::tst {

TfmArchive::TfmArchive(QWidget* parent) : TAppPage("Архив", parent) {
    cbTextLength_ = new QComboBox(this);
    cbTextLength_->setObjectName("cbTextLength");
    cbTextLength_->addItems({"40", "16"});
    dtpDate_ = MakeDateEdit("dtpDate", this);
    dtpTime_ = MakeTimeEdit("dtpTime", this);
    edtTaxID_ = MakeEdit("123456", "edtTaxID", this);
    edtEcrSerial_ = MakeEdit("1234567890", "edtEcrSerial", this);
    edtRegID_ = MakeEdit("287634827", "edtRegID", this);
    edtEcrName_ = MakeEdit("ККМ 1", "edtEcrName", this);
    edtDayNumber_ = MakeEdit("0", "edtDayNumber", this);
    memResult_ = new QPlainTextEdit(this);
    memResult_->setObjectName("memResult");
    memResult_->setReadOnly(true);
    memResult_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memResult_->setFont(CourierFont(10));

    auto* fields = new QFormLayout;
    fields->addRow("Количество символов:", cbTextLength_);
    fields->addRow("Дата:", dtpDate_);
    fields->addRow("Время:", dtpTime_);
    fields->addRow("ИНН:", edtTaxID_);
    fields->addRow("Серийный номер ККМ:", edtEcrSerial_);
    fields->addRow("Регистрационный номер ККМ:", edtRegID_);
    fields->addRow("Название ККМ:", edtEcrName_);
    fields->addRow("Номер смены:", edtDayNumber_);

    QGridLayout* buttons = MakeButtonGrid(this, 5, {
        {"Активизация архива", "btnActivate", [this] { Activation(); }},
        {"Итог активизации", "btnActivationResult", [this] { ActivationResult(); }},
        {"Инициализация архива", "btnInitArchive",
         [this] {
             // Initialisation and closing run only after an explicit "yes". The replaceable
             // Confirm hook lets tests answer "no".
             if (!TUserDialogs::Confirm(this, "Инициализация архива необратимо изменяет ЭКЛЗ.\n"
                                              "Выполнить инициализацию архива?"))
                 return;
             RunAction([] { Device()->InitArchive(); });
         }},
        {"Закрытие архива", "btnCloseArchive",
         [this] {
             if (!TUserDialogs::Confirm(this, "После закрытия архива ЭКЛЗ не принимает новые документы.\n"
                                              "Закрыть архив ЭКЛЗ?"))
                 return;
             RunAction([] { Device()->CloseArchive(); });
         }},
        {"Текущая дата и время", "btnNow", [this] { SetNow(); }},
    });
    // Row 5 of the grid takes all spare height.
    buttons->setRowStretch(5, 1);

    auto* top = new QHBoxLayout;
    top->addLayout(fields, 1);
    top->addSpacing(12);
    top->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(new QLabel("Результат:", this));
    layout->addWidget(memResult_, 1);

    SetNow();
}

// Activate resets date and time to the current moment, so each activation offers the current time
// rather than the one filled earlier.
void TfmArchive::Activate() { SetNow(); }

TStoredControls TfmArchive::StoredControls() {
    return {{"TextLength", cbTextLength_}, {"Date", dtpDate_},          {"Time", dtpTime_},
            {"DayNumber", edtDayNumber_},  {"EcrName", edtEcrName_},    {"RegID", edtRegID_},
            {"EcrSerial", edtEcrSerial_},  {"TaxID", edtTaxID_}};
}

void TfmArchive::SetNow() { SetToNow(dtpDate_, dtpTime_); }

// AddResult appends rather than replaces. Activation and ActivationResult clear memResult_
// themselves first.
void TfmArchive::AddResult(const std::string& text) { memResult_->appendPlainText(CrLfText(text)); }

// Each numeric field goes through ParseInteger with its label and range, and the first invalid one
// throws before later fields are read. The day number is limited to 0..65535, so the uint16_t cast
// keeps the value. Combo index 1 ("16") gives text length 16, and anything else gives 40.
TCrActivation TfmArchive::ReadFields() const {
    TCrActivation a;
    a.DateTime = ToCrDateTime(dtpDate_->date(), dtpTime_->time());
    a.EcrTaxID = ParseInteger("ИНН", edtTaxID_->text(), 0, INT64_MAX);
    a.EcrSerial = ParseInteger("Серийный номер ККМ", edtEcrSerial_->text(), 0, INT64_MAX);
    a.EcrRegID = ParseInteger("Регистрационный номер ККМ", edtRegID_->text(), 0, INT64_MAX);
    a.DayNumber = static_cast<uint16_t>(ParseInteger("Номер смены", edtDayNumber_->text(), 0, 65535));
    a.TextLength = cbTextLength_->currentIndex() == 1 ? 16 : 40;
    a.EcrName = edtEcrName_->text().toStdString();
    return a;
}

// The fields are parsed before the confirmation, so a non-numeric or out-of-range field is shown
// in the result area without asking or sending anything.
void TfmArchive::Activation() {
    memResult_->clear();
    TCrActivation activation;
    try {
        activation = ReadFields();
    } catch (const std::exception& e) {
        // Nothing is sent for a field that is not a number.
        AddResult(e.what());
        return;
    }
    if (!TUserDialogs::Confirm(this, "Активизация архива необратимо привязывает ЭКЛЗ к ККМ "
                                     "с указанными реквизитами.\nВыполнить активизацию архива?"))
        return;
    // The string is shared by Work and Done. Work fills it on the worker, and Done reads it on
    // completion after the Work lambda may already be gone.
    auto text = std::make_shared<std::string>();
    TJob job;
    job.Work = [activation, text](TNotifyThread&) {
        ICrDevicePtr device = Device();
        device->CheckResult(device->ActivateTxt(activation, *text));
    };
    job.Done = [this, text] { AddResult(*text); };
    // A failure is written into the result area as ErrorText instead of a message box, so the page
    // keeps it next to earlier output.
    job.Failed = [this](std::exception_ptr error) { AddResult(ErrorText(error).toStdString()); };
    StartJob(std::move(job));
}

void TfmArchive::ActivationResult() {
    memResult_->clear();
    auto text = std::make_shared<std::string>();
    TJob job;
    job.Work = [text](TNotifyThread&) {
        ICrDevicePtr device = Device();
        std::string text1, text2;
        device->CheckResult(device->ReadActivationTxt(text1));
        device->CheckResult(device->ReadLinesTxt(text2));
        *text = Trim(text1) + "\r\n" + Trim(text2);
    };
    job.Done = [this, text] { AddResult(*text); };
    job.Failed = [this](std::exception_ptr error) { AddResult(ErrorText(error).toStdString()); };
    StartJob(std::move(job));
}

}  // namespace cronal::tst
