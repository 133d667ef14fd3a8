// "Отчет по дампу": a report listing from a data dump file, written to the report file and opened;
// both files can be checked. The report never overwrites the dump it is made from, and replaces an
// existing report file only after the user agreed.
#pragma once

#include "testprog/ui/AppPage.h"

class QLineEdit;

namespace cronal::tst {

class TReportChoice;

class TfmDumpReport : public TAppPage {
    Q_OBJECT
public:
    explicit TfmDumpReport(QWidget* parent = nullptr);

    TStoredControls StoredControls() override;

private:
    void ChooseDumpFile();
    void ChooseReportFile();
    void CheckDumpFile();
    void CheckReportFile();
    void ReadNumbers(bool days);
    void Execute();

    QLineEdit* edtDumpFile_;
    QLineEdit* edtReportFile_;
    TReportChoice* choice_;
};

}  // namespace cronal::tst
