// "Заявка на замену ЭКЛЗ": the dialog in which the engineer completes the replacement request
// before printing it. The request's values are edited here and read back with UpdateRequest; the
// edits, memos and check box are kept per user.
#pragma once

#include <QDialog>

#include "testprog/ReplaceRequest.h"
#include "testprog/ui/FormStorage.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace cronal::tst {

class TfmRequestView;

class TfmRequestData : public QDialog {
    Q_OBJECT
public:
    // `view` is the printed form "Печать" and "Просмотр" go to.
    TfmRequestData(TfmRequestView* view, QWidget* parent = nullptr);
    ~TfmRequestData() override;

    // Remembers the request and fills the dialog from it.
    void SetRequest(TReplaceRequest* request);
    // Copies the dialog back into the request; the dump-saved words follow the check box.
    void UpdateRequest(TReplaceRequest& request) const;

    // "Печать" and "Просмотр": UpdateRequest, FillReport, then print or preview. Errors go to the
    // error display.
    void PrintClick();
    void PreviewClick();

    TStoredControls StoredControls();
    void done(int result) override;

private:
    void SaveState();
    bool PrepareReport();

    TfmRequestView* view_;
    TReplaceRequest* request_ = nullptr;
    QLineEdit* edtEklzSerial_;
    QLineEdit* edtEcrSerial_;
    QLineEdit* edtEcrName_;
    QLineEdit* edtActivationDate_;
    QLineEdit* edtTestDate_;
    QLineEdit* edtFailureDate_;
    QLineEdit* edtCompanyName_;
    QPlainTextEdit* memFailureText_;
    QCheckBox* chbDumpSaved_;
    QPlainTextEdit* memDumpNotSaved_;
};

}  // namespace cronal::tst
