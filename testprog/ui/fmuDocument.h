// "Документ по номеру КПК": one document, found by its KPK number, read line by line on a worker;
// "Прервать" ends the reading between lines and cuts the exchange in progress.
#pragma once

#include "testprog/ui/AppPage.h"

class QLineEdit;
class QPlainTextEdit;

namespace cronal::tst {

class TfmDocument : public TAppPage {
    Q_OBJECT
public:
    explicit TfmDocument(QWidget* parent = nullptr);

    TStoredControls StoredControls() override;

private:
    void ReadDocumentLines();
    void LastMac();

    QPlainTextEdit* memDocument_;
    QLineEdit* edtMacNumber_;
    QPushButton* btnStop_;
};

}  // namespace cronal::tst
