/*
 * Builds the page that writes the device's link speed and byte time-out. It offers a combo of
 * fixed baud rates and a 0–255 spin box. One button reads both values on the GUI thread and passes
 * them to RunAction, which calls the device's WriteInterfaceParams.
 */
#include "testprog/ui/fmuInterfaceParams.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSpinBox>
#include <QVBoxLayout>

#include "testprog/GlobalDevice.h"
#include "testprog/ui/PageLayout.h"

namespace cronal::tst {

TfmInterfaceParams::TfmInterfaceParams(QWidget* parent) : TAppPage("Запись параметров", parent) {
    cbBaudRate_ = new QComboBox(this);
    cbBaudRate_->setObjectName("cbBaudRate");
    cbBaudRate_->addItems({"2400", "4800", "9600", "19200", "38400", "57600", "115200"});
    // Index 2 makes "9600" the default speed.
    cbBaudRate_->setCurrentIndex(2);
    edtTimeout_ = new QSpinBox(this);
    edtTimeout_->setObjectName("edtTimeout");
    edtTimeout_->setRange(0, 255);
    edtTimeout_->setValue(0);
    QPushButton* btnWrite = MakeButton("Записать параметры", "btnWriteParams", this);

    auto* group = new QGroupBox("Параметры связи", this);
    auto* fields = new QFormLayout(group);
    fields->addRow("Скорость:", cbBaudRate_);
    fields->addRow("Таймаут:", edtTimeout_);
    auto* row = new QHBoxLayout;
    row->addWidget(group);
    row->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnWrite);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);
    layout->addStretch();

    connect(btnWrite, &QPushButton::clicked, this, [this] {
        // The baud rate is the combo text parsed as an integer, so "19200" gives 19200. Both
        // values are captured by copy, so the action never reads the widgets.
        int32_t baudRate = cbBaudRate_->currentText().toInt();
        int32_t timeout = edtTimeout_->value();
        RunAction([baudRate, timeout] { Device()->WriteInterfaceParams(baudRate, timeout); });
    });
}

// Pairs each control with the key its state is kept under.
TStoredControls TfmInterfaceParams::StoredControls() { return {{"BaudRate", cbBaudRate_}, {"Timeout", edtTimeout_}}; }

}  // namespace cronal::tst
