/*
 * Collects the receipt-generation settings into a TDocParams and hands them with the device to a
 * TDocRunner. A timer polls the runner's status every 100 ms for the page's whole life. The
 * runner's completion reaches RunDone, which restores the buttons and emits OnDone and JobChanged.
 * started_ separates a status produced in this session from the one restored from storage, which
 * ShowStatus leaves untouched until the first Execute.
 */
#include "testprog/ui/fmuCreateDocuments.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTime>
#include <QVBoxLayout>

#include <climits>

#include "testprog/GlobalDevice.h"
#include "testprog/ui/PageLayout.h"
#include "testprog/ui/PageValues.h"
#include "testprog/ui/UserDialogs.h"

namespace cronal::tst {

namespace {

// Creates a named check box with its initial state, parented to the page.
QCheckBox* MakeCheck(const QString& text, const char* name, bool checked, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    box->setChecked(checked);
    return box;
}

// Creates a named spin box with its range and start value. Keep the value inside the range, since
// setValue clamps to it.
QSpinBox* MakeSpin(const char* name, int min, int max, int value, QWidget* parent) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(min, max);
    spin->setValue(value);
    spin->setMinimumWidth(90);
    return spin;
}

// Creates an empty, named status label; the minimum width keeps the status column from jumping as
// values change.
QLabel* MakeValue(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setMinimumWidth(120);
    return label;
}

}  // namespace

TfmCreateDocuments::TfmCreateDocuments(QWidget* parent) : TAppPage("Создание документов", parent) {
    cbReceiptType_ = new QComboBox(this);
    cbReceiptType_->setObjectName("cbReceiptType");
    // ReadParams passes the combo's index, so this item order is the receipt-type code from 0 to
    // 3.
    cbReceiptType_->addItems({"продажа", "покупка", "возврат продажи", "возврат покупки"});
    cbReceiptType_->setCurrentIndex(0);
    chbRandomReceiptType_ = MakeCheck("Случайный тип чека", "chbRandomReceiptType", false, this);
    seDepartment_ = MakeSpin("seDepartment", 0, 255, 1, this);
    chbRandomDepartment_ = MakeCheck("Случайный отдел", "chbRandomDepartment", false, this);
    edtQuantity_ = MakeEdit("1.000", "edtQuantity", this, 20);
    chbRandomQuantity_ = MakeCheck("Случайное количество", "chbRandomQuantity", false, this);
    edtAmount_ = MakeEdit("1.23", "edtAmount", this, 20);
    chbRandomAmount_ = MakeCheck("Случайная cумма", "chbRandomAmount", false, this);
    chbDiscount_ = MakeCheck("Скидка:", "chbDiscount", true, this);
    edtDiscount_ = MakeEdit("0.12", "edtDiscount", this, 20);
    chbRandomDiscount_ = MakeCheck("Случайная скидка", "chbRandomDiscount", false, this);
    chbCharge_ = MakeCheck("Надбавка:", "chbCharge", true, this);
    edtCharge_ = MakeEdit("0.12", "edtCharge", this, 20);
    chbRandomCharge_ = MakeCheck("Случайная надбавка", "chbRandomCharge", false, this);
    seTextLineCount_ = MakeSpin("seTextLineCount", 1, 9999, 1, this);
    chbRandomTextLineCount_ = MakeCheck("Случайное количество строк", "chbRandomTextLineCount", false, this);
    seOperationCount_ = MakeSpin("seOperationCount", 1, 9999, 1, this);
    chbRandomOperationCount_ = MakeCheck("Случайное количество операций", "chbRandomOperationCount", false, this);
    seReceiptCount_ = MakeSpin("seReceiptCount", 1, 999999, 10, this);
    chbRandomReceiptCount_ = MakeCheck("Случайное количество чеков", "chbRandomReceiptCount", false, this);
    chbCloseDay_ = MakeCheck("Закрывать смену", "chbCloseDay", true, this);
    seDayCount_ = MakeSpin("seDayCount", 1, 9999, 10, this);
    chbUnlimitedDayCount_ = MakeCheck("Бесконечное количество смен", "chbUnlimitedDayCount", false, this);
    btnExecute_ = MakeButton("Выполнить", "btnExecute", this);
    btnStop_ = MakeButton("Прервать", "btnStop", this);
    btnStop_->setEnabled(false);

    auto* params = new QGridLayout;
    int row = 0;
    // Places a caption, a field and an optional "random" check box in the next grid row. row is
    // captured by reference and advances with each call.
    auto add = [&](QWidget* caption, QWidget* field, QWidget* random) {
        params->addWidget(caption, row, 0);
        params->addWidget(field, row, 1);
        if (random) params->addWidget(random, row, 2);
        ++row;
    };
    auto caption = [this](const QString& text) { return new QLabel(text, this); };
    add(caption("Тип чека:"), cbReceiptType_, chbRandomReceiptType_);
    add(caption("Отдел:"), seDepartment_, chbRandomDepartment_);
    add(caption("Количество:"), edtQuantity_, chbRandomQuantity_);
    add(caption("Сумма:"), edtAmount_, chbRandomAmount_);
    add(chbDiscount_, edtDiscount_, chbRandomDiscount_);
    add(chbCharge_, edtCharge_, chbRandomCharge_);
    add(caption("Текстовых строк:"), seTextLineCount_, chbRandomTextLineCount_);
    add(caption("Операций в чеке:"), seOperationCount_, chbRandomOperationCount_);
    add(caption("Количество чеков:"), seReceiptCount_, chbRandomReceiptCount_);
    // "Закрывать смену" takes its own row across the caption and field columns, so row is advanced
    // by hand.
    params->addWidget(chbCloseDay_, row++, 0, 1, 2);
    add(caption("Количество смен:"), seDayCount_, chbUnlimitedDayCount_);
    params->setColumnMinimumWidth(1, 140);
    params->setColumnStretch(3, 1);

    edtStatus_ = new QLineEdit(this);
    edtStatus_->setObjectName("edtStatus");
    edtStatus_->setReadOnly(true);
    lblElapsed_ = MakeValue("lblElapsed", this);
    lblReceiptCount_ = MakeValue("lblReceiptCount", this);
    lblDayCount_ = MakeValue("lblDayCount", this);
    auto* statusBox = new QGroupBox(this);
    statusBox->setObjectName("gbStatus");
    auto* status = new QGridLayout(statusBox);
    status->addWidget(new QLabel("Состояние:", statusBox), 0, 0);
    status->addWidget(edtStatus_, 0, 1);
    status->addWidget(new QLabel("Прошло:", statusBox), 1, 0);
    status->addWidget(lblElapsed_, 1, 1);
    status->addWidget(new QLabel("Количество чеков:", statusBox), 2, 0);
    status->addWidget(lblReceiptCount_, 2, 1);
    status->addWidget(new QLabel("Количество смен:", statusBox), 3, 0);
    status->addWidget(lblDayCount_, 3, 1);
    status->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnExecute_);
    buttons->addWidget(btnStop_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(params);
    layout->addSpacing(8);
    layout->addWidget(statusBox);
    layout->addLayout(buttons);
    layout->addStretch();

    // The runner's completion always ends in RunDone, whether the run finished or was cancelled.
    runner_.OnDone = [this](TDocRunner&) { RunDone(); };
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, [this] { ShowStatus(); });
    connect(btnExecute_, &QPushButton::clicked, this, [this] { Execute(); });
    connect(btnStop_, &QPushButton::clicked, this, [this] { Stop(); });
    // Started here, not in Execute, so ShowStatus runs from construction on and returns early
    // until started_ is set.
    timer_.start();
}

TfmCreateDocuments::~TfmCreateDocuments() {
    // Normally the main window has stopped the run already. One still running is cancelled and
    // waited for; its completion then only touches the page's own controls, which still exist.
    blockSignals(true);
    timer_.stop();
    // Unlike the command page, cancel is requested without first checking for a live run.
    runner_.Cancel();
    runner_.WaitFor();
}

void TfmCreateDocuments::StopJobs() {
    runner_.Cancel();
    runner_.WaitFor();  // its completion runs meanwhile
}

// The status text is stored as well, which is why ShowStatus leaves it alone until this session
// starts a run.
TStoredControls TfmCreateDocuments::StoredControls() {
    return {{"ReceiptType", cbReceiptType_},
            {"RandomReceiptType", chbRandomReceiptType_},
            {"Department", seDepartment_},
            {"RandomDepartment", chbRandomDepartment_},
            {"Quantity", edtQuantity_},
            {"RandomQuantity", chbRandomQuantity_},
            {"Amount", edtAmount_},
            {"RandomAmount", chbRandomAmount_},
            {"Discount", chbDiscount_},
            {"DiscountAmount", edtDiscount_},
            {"RandomDiscount", chbRandomDiscount_},
            {"Charge", chbCharge_},
            {"ChargeAmount", edtCharge_},
            {"RandomCharge", chbRandomCharge_},
            {"TextLineCount", seTextLineCount_},
            {"RandomTextLineCount", chbRandomTextLineCount_},
            {"OperationCount", seOperationCount_},
            {"RandomOperationCount", chbRandomOperationCount_},
            {"ReceiptCount", seReceiptCount_},
            {"RandomReceiptCount", chbRandomReceiptCount_},
            {"CloseDay", chbCloseDay_},
            {"DayCount", seDayCount_},
            {"UnlimitedDayCount", chbUnlimitedDayCount_},
            {"Status", edtStatus_}};
}

// All four decimal fields are parsed even when discount or charge is unchecked, so a bad unused
// field still stops the run. Execute catches whatever escapes from here.
TDocParams TfmCreateDocuments::ReadParams() const {
    TDocParams p;
    p.ReceiptType = cbReceiptType_->currentIndex();
    p.RandomReceiptType = chbRandomReceiptType_->isChecked();
    p.Department = seDepartment_->value();
    p.RandomDepartment = chbRandomDepartment_->isChecked();
    p.Quantity = ParseDecimal("Количество:", edtQuantity_->text());
    p.RandomQuantity = chbRandomQuantity_->isChecked();
    p.Amount = ParseDecimal("Сумма:", edtAmount_->text());
    p.RandomAmount = chbRandomAmount_->isChecked();
    p.Discount = chbDiscount_->isChecked();
    p.DiscountAmount = ParseDecimal("Скидка:", edtDiscount_->text());
    p.RandomDiscount = chbRandomDiscount_->isChecked();
    p.Charge = chbCharge_->isChecked();
    p.ChargeAmount = ParseDecimal("Надбавка:", edtCharge_->text());
    p.RandomCharge = chbRandomCharge_->isChecked();
    p.TextLineCount = seTextLineCount_->value();
    p.RandomTextLineCount = chbRandomTextLineCount_->isChecked();
    p.OperationCount = seOperationCount_->value();
    p.RandomOperationCount = chbRandomOperationCount_->isChecked();
    p.ReceiptCount = seReceiptCount_->value();
    p.RandomReceiptCount = chbRandomReceiptCount_->isChecked();
    p.CloseDay = chbCloseDay_->isChecked();
    p.DayCount = seDayCount_->value();
    p.UnlimitedDayCount = chbUnlimitedDayCount_->isChecked();
    return p;
}

// Parameters and the device are read before any control changes, so a failure leaves the page as
// it was.
void TfmCreateDocuments::Execute() {
    if (runner_.Running()) return;
    TDocParams params;
    ICrDevicePtr device;
    try {
        params = ReadParams();
        device = Device();
    } catch (...) {
        ShowError(std::current_exception());
        return;
    }
    btnExecute_->setEnabled(false);
    btnStop_->setEnabled(true);
    btnStop_->setFocus();
    emit OnStart(this);
    // Set before Start so that the ShowStatus below and the timer begin showing this run's status.
    started_ = true;
    runner_.Start(params, device);
    emit JobChanged(this);
    ShowStatus();
}

void TfmCreateDocuments::Stop() {
    btnStop_->setEnabled(false);
    runner_.Cancel();  // the end comes through RunDone
}

// Restores the buttons before emitting OnDone and JobChanged, so receivers already see the page
// idle.
void TfmCreateDocuments::RunDone() {
    btnStop_->setEnabled(false);
    btnExecute_->setEnabled(true);
    if (isVisible()) btnExecute_->setFocus();
    ShowStatus();
    emit OnDone(this);
    emit JobChanged(this);
}

void TfmCreateDocuments::ShowStatus() {
    if (!started_) return;  // the status of an earlier session stays as stored
    TDocRunnerStatus s = runner_.GetStatus();
    edtStatus_->setText(QString::fromStdString(s.Text));
    auto ms = runner_.Elapsed().count();
    // Elapsed time wraps at 24 hours; 90061000 ms shows as 01:01:01.
    lblElapsed_->setText(QTime(0, 0).addMSecs(static_cast<int>(ms % 86400000)).toString("HH:mm:ss"));
    lblReceiptCount_->setText(QString::number(s.ReceiptCount));
    lblDayCount_->setText(QString::number(s.DayCount));
}

}  // namespace cronal::tst
