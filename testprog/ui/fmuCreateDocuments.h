// "Создание документов": the document generator. The page collects the parameters of a run,
// starts the generator's runner on a worker and shows its status every 100 ms. While it runs the
// tree stays on this page. "Прервать" cuts the exchange in progress and does not wait for the
// receipt to end; the run then shows "Операция отменена" with the counts it reached.
#pragma once

#include <QTimer>

#include "testprog/console/DocParams.h"
#include "testprog/console/DocRunner.h"
#include "testprog/ui/AppPage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace cronal::tst {

class TfmCreateDocuments : public TAppPage {
    Q_OBJECT
public:
    explicit TfmCreateDocuments(QWidget* parent = nullptr);
    ~TfmCreateDocuments() override;

    void Activate() override { ShowStatus(); }
    bool JobRunning() const override { return runner_.Running(); }
    bool LocksTree() const override { return runner_.Running(); }
    void StopJobs() override;
    TStoredControls StoredControls() override;

    // The parameters as the controls give them; EConvertError for a field that is no number.
    TDocParams ReadParams() const;

private:
    void Execute();
    void Stop();
    void RunDone();
    void ShowStatus();

    QComboBox* cbReceiptType_;
    QCheckBox* chbRandomReceiptType_;
    QSpinBox* seDepartment_;
    QCheckBox* chbRandomDepartment_;
    QLineEdit* edtQuantity_;
    QCheckBox* chbRandomQuantity_;
    QLineEdit* edtAmount_;
    QCheckBox* chbRandomAmount_;
    QCheckBox* chbDiscount_;
    QLineEdit* edtDiscount_;
    QCheckBox* chbRandomDiscount_;
    QCheckBox* chbCharge_;
    QLineEdit* edtCharge_;
    QCheckBox* chbRandomCharge_;
    QSpinBox* seTextLineCount_;
    QCheckBox* chbRandomTextLineCount_;
    QSpinBox* seOperationCount_;
    QCheckBox* chbRandomOperationCount_;
    QSpinBox* seReceiptCount_;
    QCheckBox* chbRandomReceiptCount_;
    QCheckBox* chbCloseDay_;
    QSpinBox* seDayCount_;
    QCheckBox* chbUnlimitedDayCount_;
    QPushButton* btnExecute_;
    QPushButton* btnStop_;
    QLineEdit* edtStatus_;
    QLabel* lblElapsed_;
    QLabel* lblReceiptCount_;
    QLabel* lblDayCount_;
    QTimer timer_;
    TDocRunner runner_;
    bool started_ = false;  // a run was started in this session (before: the stored status shows)
};

}  // namespace cronal::tst
