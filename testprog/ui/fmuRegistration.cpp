/*
 * Builds the "Регистрация" page from four group boxes: operations, discount and charge, free text,
 * and the closing of a document or a day. Every button that sends something goes through Run. Run
 * reads and parses the fields on the GUI thread into plain values and hands RunAction a lambda
 * that captures only those values, so the device call never touches the widgets. A parse error is
 * shown and nothing is sent. StoredControls names the widgets that are kept between sessions.
 */
#include "testprog/ui/fmuRegistration.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "testprog/GlobalDevice.h"
#include "testprog/ui/PageLayout.h"
#include "testprog/ui/PageValues.h"

namespace cronal::tst {

namespace {

QSpinBox* MakeSpin(int min, int max, int value, const char* name, QWidget* parent) {
    // The range is set before the value, so a start value above QSpinBox's default maximum of 99
    // is not clamped.
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(min, max);
    spin->setValue(value);
    return spin;
}

using TOperationCall = int32_t (ICrDevice::*)(const TCrOperation&);

}  // namespace

TfmRegistration::TfmRegistration(QWidget* parent) : TAppPage("Регистрация", parent) {
    // Departments and the operator number are single bytes in the device's records.
    edtDepartment_ = MakeSpin(0, 255, 1, "edtDepartment", this);
    // Decimal amounts are plain text edits; they are parsed only when a button is pressed, by
    // ParseDecimal, which also gets the field's caption.
    edtQuantity_ = MakeEdit("1.000", "edtQuantity", this);
    edtAmount_ = MakeEdit("1.234", "edtAmount", this);
    edtDiscountAmount_ = MakeEdit("1.234", "edtDiscountAmount", this);
    edtText_ = MakeEdit("Текстовая строка", "edtText", this);
    edtTextDepartment_ = MakeSpin(0, 255, 1, "edtTextDepartment", this);
    cbOperation_ = new QComboBox(this);
    cbOperation_->setObjectName("cbOperation");
    cbOperation_->addItems({"Продажа", "Покупка", "Возврат продажи", "Возврат покупки"});
    cbOperation_->setCurrentIndex(0);
    dtpDate_ = MakeDateEdit("dtpDate", this);
    dtpTime_ = MakeTimeEdit("dtpTime", this);
    edtOperator_ = MakeSpin(0, 255, 1, "edtOperator", this);
    for (QWidget* field : std::initializer_list<QWidget*>{dtpDate_, dtpTime_, edtOperator_, edtDepartment_})
        field->setMinimumWidth(130);
    edtTextDepartment_->setMaximumWidth(130);
    // Fills date and time with the current moment; stored values restored when the page is
    // registered may replace them.
    SetNow();

    // Operations.
    auto* operations = new QGroupBox("Операции", this);
    auto* opFields = new QFormLayout;
    opFields->addRow("Отдел:", edtDepartment_);
    opFields->addRow("Количество:", edtQuantity_);
    opFields->addRow("Сумма:", edtAmount_);
    // A button that sends one operation with the fields' values.
    auto operationButton = [this](const char* caption, const char* name, TOperationCall call) {
        return TPageButton{caption, name, [this, call] {
                               Run([this, call] {
                                   // ReadOperation throws on a bad Количество or Сумма; Run shows
                                   // the error and skips the call.
                                   TCrOperation operation = ReadOperation();
                                   return [call, operation] { (Device().get()->*call)(operation); };
                               });
                           }};
    };
    QGridLayout* opButtons = MakeButtonGrid(this, 4, {
        operationButton("Продажа", "btnSale", &ICrDevice::Sale),
        operationButton("Покупка", "btnBuy", &ICrDevice::Buy),
        operationButton("Возврат продажи", "btnRetSale", &ICrDevice::RetSale),
        operationButton("Возврат покупки", "btnRetBuy", &ICrDevice::RetBuy),
        operationButton("Сторно продажи", "btnStornoSale", &ICrDevice::StornoSale),
        operationButton("Сторно покупки", "btnStornoBuy", &ICrDevice::StornoBuy),
        operationButton("Сторно возврата продажи", "btnStornoRetSale", &ICrDevice::StornoRetSale),
        operationButton("Сторно возврата покупки", "btnStornoRetBuy", &ICrDevice::StornoRetBuy),
    });
    auto* opLayout = new QHBoxLayout(operations);
    opLayout->addLayout(opFields);
    opLayout->addSpacing(12);
    opLayout->addLayout(opButtons, 1);

    // Discount and charge.
    auto* discount = new QGroupBox("Скидка и надбавка", this);
    auto* discountFields = new QFormLayout;
    discountFields->addRow("Сумма:", edtDiscountAmount_);
    QPushButton* btnDiscount = MakeButton("Скидка", "btnDiscount", this);
    QPushButton* btnCharge = MakeButton("Надбавка", "btnCharge", this);
    auto* discountLayout = new QHBoxLayout(discount);
    discountLayout->addLayout(discountFields);
    discountLayout->addSpacing(12);
    discountLayout->addWidget(btnDiscount);
    discountLayout->addWidget(btnCharge);
    discountLayout->addStretch();
    // One loop wires both buttons; both read the same Сумма field, and charge picks Charge for
    // btnCharge and Discount for btnDiscount.
    for (auto [button, charge] : {std::pair{btnDiscount, false}, std::pair{btnCharge, true}}) {
        // The init-capture is needed because a structured binding cannot be captured directly by a
        // lambda before C++20.
        connect(button, &QPushButton::clicked, this, [this, charge = charge] {
            Run([this, charge] {
                double amount = ParseDecimal("Сумма", edtDiscountAmount_->text());
                return [charge, amount] { charge ? Device()->Charge(amount) : Device()->Discount(amount); };
            });
        });
    }

    // Free text.
    auto* text = new QGroupBox("Текст", this);
    auto* textFields = new QFormLayout;
    textFields->addRow("Текст:", edtText_);
    textFields->addRow("Отдел:", edtTextDepartment_);
    textFields->addRow("Операция:", cbOperation_);
    QPushButton* btnWriteText = MakeButton("Записать текст", "btnWriteText", this);
    auto* textLayout = new QHBoxLayout(text);
    textLayout->addLayout(textFields, 1);
    textLayout->addSpacing(12);
    textLayout->addWidget(btnWriteText, 0, Qt::AlignTop);
    connect(btnWriteText, &QPushButton::clicked, this, [this] {
        Run([this] {
            TCrDepText depText;
            // The code is 16 plus the combo index: "Продажа" (index 0) gives 16, and "Возврат
            // покупки" (index 3) gives 19.
            depText.Code = static_cast<uint8_t>(16 + cbOperation_->currentIndex());
            // The spin's range of 0..255 keeps this uint8_t cast lossless.
            depText.Department = static_cast<uint8_t>(edtTextDepartment_->value());
            // toStdString yields UTF-8 bytes.
            depText.Text = edtText_->text().toStdString();
            return [depText] { Device()->WriteText(depText); };
        });
    });

    // Closing of a document and of the day.
    auto* closing = new QGroupBox("Документ и смена", this);
    auto* closeFields = new QFormLayout;
    closeFields->addRow("Дата:", dtpDate_);
    closeFields->addRow("Время:", dtpTime_);
    closeFields->addRow("Оператор:", edtOperator_);
    QGridLayout* closeButtons = MakeButtonGrid(this, 3, {
        {"Закрыть документ", "btnCloseDocument",
         [this] {
             Run([this] {
                 TCrCloseParams params = ReadCloseParams();
                 return [params] {
                     // mac is the out-argument CloseDocument needs; its value is not used
                     // afterwards.
                     TCrMac mac;
                     Device()->CloseDocument(params, mac);
                 };
             });
         }},
        {"Закрыть смену", "btnCloseDay",
         [this] {
             Run([this] {
                 TCrCloseParams params = ReadCloseParams();
                 return [params] { Device()->CloseDay(params); };
             });
         }},
        {"Отменить документ", "btnCancelDocument", [this] { Run([] { return [] { Device()->CancelDocument(); }; }); }},
        {"Текущая дата и время", "btnNow", [this] { SetNow(); }},
        {"Дата и время ЭКЛЗ", "btnDeviceTime",
         [this] {
             // The work step and the done step each hold a copy of this pointer, so the date the
             // first one reads is the one the second puts into the fields.
             auto date = std::make_shared<TCrDateTime>();
             RunAction([date] { *date = Device()->GetStatus1().DocDate; },
                       [this, date] {
                           QDate d;
                           QTime t;
                           // Splits the device's date and time into the two edits, replacing
                           // whatever the user had entered.
                           FromCrDateTime(*date, d, t);
                           dtpDate_->setDate(d);
                           dtpTime_->setTime(t);
                       });
         }},
    });
    auto* closeLayout = new QHBoxLayout(closing);
    closeLayout->addLayout(closeFields);
    closeLayout->addSpacing(12);
    closeLayout->addLayout(closeButtons, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(operations);
    layout->addWidget(discount);
    layout->addWidget(text);
    layout->addWidget(closing);
    layout->addStretch();
}

TStoredControls TfmRegistration::StoredControls() {
    // These keys name the stored values; renaming a key loses the value kept under the old name.
    return {{"Operation", cbOperation_},   {"Date", dtpDate_},
            {"Time", dtpTime_},            {"Amount", edtAmount_},
            {"Department", edtDepartment_}, {"DiscountAmount", edtDiscountAmount_},
            {"Operator", edtOperator_},    {"Quantity", edtQuantity_},
            {"Text", edtText_},            {"TextDepartment", edtTextDepartment_}};
}

TCrOperation TfmRegistration::ReadOperation() const {
    TCrOperation operation;
    // The cast is lossless because the spin's range is 0..255.
    operation.Department = static_cast<uint8_t>(edtDepartment_->value());
    operation.Quantity = ParseDecimal("Количество", edtQuantity_->text());
    operation.Amount = ParseDecimal("Сумма", edtAmount_->text());
    return operation;
}

TCrCloseParams TfmRegistration::ReadCloseParams() const {
    TCrCloseParams params;
    // Date and time are read from both edits together into one device value.
    params.DateTime = ToCrDateTime(dtpDate_->date(), dtpTime_->time());
    params.Operator = static_cast<uint8_t>(edtOperator_->value());
    return params;
}

void TfmRegistration::Run(const std::function<std::function<void()>()>& prepare) {
    std::function<void()> call;
    try {
        // Only building the call is inside the try. An error from the device call itself reaches
        // RunAction's own handling, not this ShowError.
        call = prepare();
    } catch (...) {
        ShowError(std::current_exception());
        return;
    }
    RunAction(std::move(call));
}

// Local only: no device call is made.
void TfmRegistration::SetNow() { SetToNow(dtpDate_, dtpTime_); }

}  // namespace cronal::tst
