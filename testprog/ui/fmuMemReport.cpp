/*
 * Runs the "Отчет по ЭКЛЗ" page. Execute starts a dump reading through the shared TDumpReading
 * with a TLoadDumpOperation, and a 500 ms timer refreshes the status group while it runs. Finish,
 * called when the reading ends, restores the buttons and queues WriteReport, but only if the
 * operation finished with a dump. WriteReport turns that dump into a listing, using the parameters
 * taken at Execute, and writes it to ReportFileName. reading_ marks this page's own reading, while
 * TDumpReading's Busy state, which any page may hold, gates the buttons through UpdateButtons.
 */
#include "testprog/ui/fmuMemReport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>

#include "common/Errors.h"
#include "common/ModuleInfo.h"
#include "testprog/FileUtils.h"
#include "testprog/GlobalDevice.h"
#include "testprog/dump/DumpCommands.h"
#include "testprog/dump/DumpLoaders.h"
#include "testprog/ui/DumpDialogs.h"
#include "testprog/ui/DumpReading.h"
#include "testprog/ui/PageLayout.h"
#include "testprog/ui/ReportChoice.h"

namespace cronal::tst {

TfmMemReport::TfmMemReport(QWidget* parent) : TAppPage("Отчет по ЭКЛЗ", parent) {
    choice_ = new TReportChoice("Начальный номер:", "Конечный номер:", this);
    status_ = new TStatusGroup(false, this);
    lblReportFile_ = new QLabel(this);
    lblReportFile_->setObjectName("lblReportFile");
    lblReportFile_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblReportFile_->setWordWrap(true);

    btnExecute_ = MakeButton("Выполнить", "btnExecute", this);
    btnStop_ = MakeButton("Прервать", "btnStop", this);
    // Execute enables Stop only after a reading has really started.
    btnStop_->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnExecute_);
    buttons->addWidget(btnStop_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(choice_);
    layout->addWidget(status_);
    layout->addWidget(lblReportFile_);
    layout->addStretch();
    layout->addLayout(buttons);

    timer_ = new QTimer(this);
    timer_->setInterval(500);
    connect(timer_, &QTimer::timeout, this, [this] { RefreshStatus(); });
    connect(btnExecute_, &QPushButton::clicked, this, [this] { Execute(); });
    connect(btnStop_, &QPushButton::clicked, this, [this] {
        // Disabled at once, so a second click cannot ask again; the reading ends later, through
        // Finish.
        btnStop_->setEnabled(false);
        TDumpReading::Instance().Stop();
    });
    connect(choice_->btnReadDays, &QPushButton::clicked, this, [this] { ReadNumbers(true); });
    connect(choice_->btnReadMacs, &QPushButton::clicked, this, [this] { ReadNumbers(false); });
    // Another page's reading: no second one from here meanwhile.
    connect(&TDumpReading::Instance(), &TDumpReading::BusyChanged, this, [this] { UpdateButtons(); });
}

TStoredControls TfmMemReport::StoredControls() { return choice_->StoredControls(); }

std::string TfmMemReport::ReportFileName() const {
    // An empty ReportFolder falls back to ProgramOutputDir of the executable's folder; any other
    // value is used as given, with "Report.txt" appended.
    std::filesystem::path folder = ReportFolder.empty() ? ProgramOutputDir(ExeDir()) : std::filesystem::path(ReportFolder);
    return (folder / "Report.txt").string();
}

void TfmMemReport::UpdateButtons() {
    bool busy = TDumpReading::Instance().Busy();
    // While this page reads, Execute stays disabled whatever Busy says; Finish enables it again.
    if (!reading_) btnExecute_->setEnabled(!busy);
    // The device is being read: its numbers wait until the reading has ended.
    choice_->btnReadDays->setEnabled(!busy);
    choice_->btnReadMacs->setEnabled(!busy);
}

void TfmMemReport::Execute() {
    try {
        // The parameters are taken before the reading and kept in params_ for the listing made at
        // the end; anything thrown in this block, the busy check included, is shown and nothing
        // starts.
        params_ = choice_->Params();
        if (TDumpReading::Instance().Busy()) throw Exception("Чтение дампа уже выполняется");
        auto operation = std::make_shared<TLoadDumpOperation>(TDumpReadParams{0, 0, 0});
        TDumpReading::Instance().Start(*this, operation, [this] { Finish(); });
        // Set only after Start returned without throwing, so a failed start leaves no operation
        // for Finish to find.
        operation_ = operation;
    } catch (...) {
        ShowError(std::current_exception());
        return;
    }
    reading_ = true;
    lblReportFile_->clear();
    RefreshStatus();
    timer_->start();
    btnExecute_->setEnabled(false);
    btnStop_->setEnabled(true);
    btnStop_->setFocus();
    // JobRunning now reports true through reading_, and the signal lets the main window see that.
    emit JobChanged(this);
}

void TfmMemReport::Finish() {
    reading_ = false;
    RefreshStatus();
    timer_->stop();
    btnStop_->setEnabled(false);
    btnExecute_->setEnabled(true);
    if (isVisible()) btnExecute_->setFocus();
    emit JobChanged(this);
    std::shared_ptr<TLoadDumpOperation> operation = std::move(operation_);  // its dump is not kept
    // A stopped or failed reading writes nothing: a report needs both a dump and a done status.
    if (!operation || !operation->HasDump() || !OperationStatus().IsDone()) return;
    // Made once the operation thread has been let go (this runs while it waits).
    QMetaObject::invokeMethod(this, [this, operation] { WriteReport(*operation); }, Qt::QueuedConnection);
}

void TfmMemReport::WriteReport(TLoadDumpOperation& operation) {
    try {
        std::string fileName = ReportFileName();
        WriteFileAtomic(fileName, ReportText(operation.GetDump(), params_, params_.UseRange));
        // The label changes only after the write succeeded; an error from the listing or the file
        // is shown instead.
        lblReportFile_->setText("Отчет записан в файл: " + QString::fromStdString(fileName));
        TDumpDialogs::OpenDocument(this, QString::fromStdString(fileName));
    } catch (...) {
        ShowError(std::current_exception());
    }
}

void TfmMemReport::RefreshStatus() {
    try {
        status_->Refresh();
    } catch (...) {
        // Stopped on an error, so the same failure is not shown again every 500 ms.
        timer_->stop();
        ShowError(std::current_exception());
    }
}

void TfmMemReport::ReadNumbers(bool days) {
    // days selects which list choice_ reads: true from btnReadDays, false from btnReadMacs.
    TReportChoice::TNumbersRead read = choice_->ReadNumbers(days);
    RunAction(std::move(read.Work), std::move(read.Done));
}

void TfmMemReport::StopJobs() {
    // Only this page's own reading is stopped and waited for; a reading started by another page is
    // left running.
    if (reading_) TDumpReading::Instance().StopAndWait();
    TAppPage::StopJobs();
}

}  // namespace cronal::tst
