// "Отчет по ЭКЛЗ": a report listing straight from the device: a data dump is read on the operation
// thread (with its progress on a 500 ms timer), the listing made from it is written to "Report.txt"
// where the program may write (its own folder, else the per-user folder) and opened; the page shows
// where it went.
#pragma once

#include <memory>
#include <string>

#include "testprog/dump/DumpReportInterface.h"
#include "testprog/ui/AppPage.h"

class QLabel;
class QTimer;

namespace cronal::tst {

class TLoadDumpOperation;
class TReportChoice;
class TStatusGroup;

class TfmMemReport : public TAppPage {
    Q_OBJECT
public:
    explicit TfmMemReport(QWidget* parent = nullptr);

    TStoredControls StoredControls() override;
    bool JobRunning() const override { return reading_ || TAppPage::JobRunning(); }
    void StopJobs() override;

    // The folder "Report.txt" goes to; empty (the default): ProgramOutputDir of the program's folder.
    std::string ReportFolder;
    // The report file of the folder in force.
    std::string ReportFileName() const;

private:
    void Execute();
    void Finish();
    // The listing of the dump read, written to ReportFileName() and opened.
    void WriteReport(TLoadDumpOperation& operation);
    void ReadNumbers(bool days);
    void RefreshStatus();
    void UpdateButtons();

    TReportChoice* choice_;
    TStatusGroup* status_;
    QLabel* lblReportFile_;
    QPushButton* btnExecute_;
    QPushButton* btnStop_;
    QTimer* timer_;
    std::shared_ptr<TLoadDumpOperation> operation_;
    TDumpReportParams params_;
    bool reading_ = false;
};

}  // namespace cronal::tst
