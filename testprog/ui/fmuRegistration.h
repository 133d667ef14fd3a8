// "Регистрация": the document operations one button each (sale, purchase, returns and their
// storno, discount, charge, free text) and the closing of a document and of a day.
#pragma once

#include "testprog/CrDeviceTypes.h"
#include "testprog/ui/AppPage.h"

class QComboBox;
class QDateEdit;
class QLineEdit;
class QSpinBox;
class QTimeEdit;

namespace cronal::tst {

class TfmRegistration : public TAppPage {
    Q_OBJECT
public:
    explicit TfmRegistration(QWidget* parent = nullptr);

    TStoredControls StoredControls() override;

private:
    TCrOperation ReadOperation() const;
    TCrCloseParams ReadCloseParams() const;
    // Reads the input on the GUI thread (a wrong value is shown and nothing is sent), then runs
    // the call with the button frame.
    void Run(const std::function<std::function<void()>()>& prepare);
    void SetNow();

    QSpinBox* edtDepartment_;
    QLineEdit* edtQuantity_;
    QLineEdit* edtAmount_;
    QLineEdit* edtDiscountAmount_;
    QLineEdit* edtText_;
    QSpinBox* edtTextDepartment_;
    QComboBox* cbOperation_;
    QDateEdit* dtpDate_;
    QTimeEdit* dtpTime_;
    QSpinBox* edtOperator_;
};

}  // namespace cronal::tst
