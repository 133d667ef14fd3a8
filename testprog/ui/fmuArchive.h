// "Архив": activation of the archive with the ECR's particulars, the activation summary, and the
// archive's initialisation and closing. The three steps that change the device for good ask first.
#pragma once

#include "testprog/CrDeviceTypes.h"
#include "testprog/ui/AppPage.h"

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QTimeEdit;

namespace cronal::tst {

class TfmArchive : public TAppPage {
    Q_OBJECT
public:
    explicit TfmArchive(QWidget* parent = nullptr);

    // Showing the page sets date and time to now.
    void Activate() override;
    TStoredControls StoredControls() override;

private:
    // The activation record from the fields; EConvertError for a field that is not a number.
    TCrActivation ReadFields() const;
    void Activation();
    void ActivationResult();
    void SetNow();
    void AddResult(const std::string& text);

    QComboBox* cbTextLength_;
    QDateEdit* dtpDate_;
    QTimeEdit* dtpTime_;
    QLineEdit* edtTaxID_;
    QLineEdit* edtEcrSerial_;
    QLineEdit* edtRegID_;
    QLineEdit* edtEcrName_;
    QLineEdit* edtDayNumber_;
    QPlainTextEdit* memResult_;
};

}  // namespace cronal::tst
