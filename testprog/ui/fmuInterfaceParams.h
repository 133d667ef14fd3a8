// "Запись параметров": writes the device's interface parameters (baud rate and byte time-out).
#pragma once

#include "testprog/ui/AppPage.h"

class QComboBox;
class QSpinBox;

namespace cronal::tst {

class TfmInterfaceParams : public TAppPage {
    Q_OBJECT
public:
    explicit TfmInterfaceParams(QWidget* parent = nullptr);

    TStoredControls StoredControls() override;

private:
    QComboBox* cbBaudRate_;
    QSpinBox* edtTimeout_;
};

}  // namespace cronal::tst
