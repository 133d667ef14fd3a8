/*
 * Builds the dump report page: dump and report file fields with choose and check buttons, a report
 * choice block for the range, and "Выполнить". The checks and the report run as jobs. The worker
 * loads and checks a file, or loads the dump and writes the report, and Done shows a message or
 * opens the report. Before the job starts, Execute checks every field, that the two files differ
 * and that the report target can be written, and asks before replacing an existing report. The
 * choice block's number reads run through RunAction with work and completion made by
 * TReportChoice.
 */
#include "testprog/ui/fmuDumpReport.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <filesystem>

#include "common/Errors.h"
#include "testprog/AppInfo.h"
#include "testprog/FileUtils.h"
#include "testprog/GlobalDevice.h"
#include "testprog/dump/DumpCommands.h"
#include "testprog/dump/DumpManager.h"
#include "testprog/dump/VKReportFile.h"
#include "testprog/ui/DumpDialogs.h"
#include "testprog/ui/PageLayout.h"
#include "testprog/ui/ReportChoice.h"
#include "testprog/ui/UserDialogs.h"

namespace cronal::tst {

namespace {

const char* const DumpFilter = "Файлы дампов (*.dmp);;Все файлы (*)";
const char* const ReportFilter = "Файлы отчетов (*.txt);;Все файлы (*)";

// The two names lead to the same file (also through links, or when one is still to be made).
bool SameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // When both files exist, equivalent compares the files themselves, so a link and its target
    // match; an error from exists gives false.
    if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
    // When a file is still to be made, the normalized paths are compared, so "d/../r.txt" and
    // "r.txt" match before r.txt exists.
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

QString FileField(const QString& field, QLineEdit* edit) {
    // Trimmed first, so a field holding only spaces counts as not given.
    QString name = edit->text().trimmed();
    // The field name completes the message, as in "Не указан файл дампа".
    if (name.isEmpty()) throw Exception("Не указан " + field.toStdString());
    return name;
}

}  // namespace

TfmDumpReport::TfmDumpReport(QWidget* parent) : TAppPage("Отчет по дампу", parent) {
    auto* gbFiles = new QGroupBox("Файлы", this);
    gbFiles->setObjectName("gbFiles");
    edtDumpFile_ = MakeEdit("", "edtDumpFile", gbFiles);
    edtReportFile_ = MakeEdit("", "edtReportFile", gbFiles);
    QPushButton* btnDumpFile = MakeButton("...", "btnDumpFile", gbFiles);
    QPushButton* btnCheckDump = MakeButton("Проверить", "btnCheckDump", gbFiles);
    QPushButton* btnReportFile = MakeButton("...", "btnReportFile", gbFiles);
    QPushButton* btnCheckReport = MakeButton("Проверить", "btnCheckReport", gbFiles);
    for (QPushButton* b : {btnDumpFile, btnReportFile}) b->setFixedWidth(32);
    auto* files = new QGridLayout(gbFiles);
    files->addWidget(new QLabel("Файл дампа:", gbFiles), 0, 0);
    files->addWidget(edtDumpFile_, 0, 1);
    files->addWidget(btnDumpFile, 0, 2);
    files->addWidget(btnCheckDump, 0, 3);
    files->addWidget(new QLabel("Файл отчета:", gbFiles), 1, 0);
    files->addWidget(edtReportFile_, 1, 1);
    files->addWidget(btnReportFile, 1, 2);
    files->addWidget(btnCheckReport, 1, 3);
    files->setColumnStretch(1, 1);

    choice_ = new TReportChoice("Начальный номер КПК:", "Конечный номер КПК:", this);

    QPushButton* btnExecute = MakeButton("Выполнить", "btnExecute", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnExecute);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gbFiles);
    layout->addWidget(choice_);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(btnDumpFile, &QPushButton::clicked, this, [this] { ChooseDumpFile(); });
    connect(btnReportFile, &QPushButton::clicked, this, [this] { ChooseReportFile(); });
    connect(btnCheckDump, &QPushButton::clicked, this, [this] { CheckDumpFile(); });
    connect(btnCheckReport, &QPushButton::clicked, this, [this] { CheckReportFile(); });
    connect(choice_->btnReadDays, &QPushButton::clicked, this, [this] { ReadNumbers(true); });
    connect(choice_->btnReadMacs, &QPushButton::clicked, this, [this] { ReadNumbers(false); });
    connect(btnExecute, &QPushButton::clicked, this, [this] { Execute(); });
}

TStoredControls TfmDumpReport::StoredControls() {
    TStoredControls controls = choice_->StoredControls();
    controls.emplace_back("DumpFile", edtDumpFile_);
    controls.emplace_back("ReportFile", edtReportFile_);
    return controls;
}

void TfmDumpReport::ChooseDumpFile() {
    QString name = TDumpDialogs::ChooseFile(this, DumpFilter, edtDumpFile_->text(), false);
    if (name.isEmpty()) return;
    edtDumpFile_->setText(name);
    QFileInfo info(name);
    // The report name follows the dump name in the same folder: "C:/d/a.b.dmp" gives
    // "C:/d/a.b.txt", because completeBaseName keeps everything up to the last dot.
    edtReportFile_->setText(info.dir().filePath(info.completeBaseName() + ".txt"));
}

void TfmDumpReport::ChooseReportFile() {
    QString name = TDumpDialogs::ChooseFile(this, ReportFilter, edtReportFile_->text(), true);
    if (!name.isEmpty()) edtReportFile_->setText(name);
}

void TfmDumpReport::CheckDumpFile() {
    std::string fileName;
    try {
        fileName = FileField("файл дампа", edtDumpFile_).toStdString();
    } catch (...) {
        ShowError(std::current_exception());
        return;
    }
    TJob job;
    job.ButtonFrame = false;
    // The loaded dump is dropped; the check is that loading throws nothing, and only then does
    // Done report success.
    job.Work = [fileName](TNotifyThread&) { DumpManager().LoadDumpFromFile(fileName); };
    job.Done = [this] { TDumpDialogs::ShowInfo(this, "Файл дампа корректный"); };
    StartJob(std::move(job));
}

void TfmDumpReport::CheckReportFile() {
    std::string fileName;
    try {
        fileName = FileField("файл отчета", edtReportFile_).toStdString();
    } catch (...) {
        ShowError(std::current_exception());
        return;
    }
    TJob job;
    job.ButtonFrame = false;
    // As with the dump, a report file is counted as correct only when CheckReportFile returns
    // without an exception.
    job.Work = [fileName](TNotifyThread&) { TVKReportFile::CheckReportFile(fileName); };
    job.Done = [this] { TDumpDialogs::ShowInfo(this, "Файл отчета корректный"); };
    StartJob(std::move(job));
}

void TfmDumpReport::ReadNumbers(bool days) {
    TReportChoice::TNumbersRead read = choice_->ReadNumbers(days);
    // The choice block supplies both halves; this page only runs them, with Work first and then
    // Done.
    RunAction(std::move(read.Work), std::move(read.Done));
}

void TfmDumpReport::Execute() {
    TDumpReportParams params;
    std::string dumpFile, reportFile;
    try {
        // All fields are read in one try, so the first bad field is shown and nothing else is
        // checked or started.
        params = choice_->Params();
        dumpFile = FileField("файл дампа", edtDumpFile_).toStdString();
        reportFile = FileField("файл отчета", edtReportFile_).toStdString();
        if (SameFile(dumpFile, reportFile))
            throw Exception("Файл отчета совпадает с файлом дампа: укажите другой файл отчета");
        WriteTarget(reportFile);  // a folder, a device or a missing folder is named before the work
    } catch (...) {
        ShowError(std::current_exception());
        return;
    }
    std::error_code ec;
    // The error_code form is used: an error while testing counts as a missing file, and then no
    // replace question is asked.
    if (std::filesystem::exists(reportFile, ec) &&
        !TUserDialogs::Confirm(this, "Файл отчета \"" + QString::fromStdString(reportFile) +
                                         "\" уже существует.\nЗаменить его?"))
        return;
    TJob job;
    job.ButtonFrame = false;
    // Only copies are captured, so the worker touches neither the page nor its fields.
    job.Work = [params, dumpFile, reportFile](TNotifyThread&) {
        // The dump is loaded again here even if it was checked before, so the report reflects the
        // file as it is at this moment.
        auto dump = DumpManager().LoadDumpFromFile(dumpFile);
        // The whole text is built before the write starts, so a failure while building leaves an
        // existing report file untouched.
        WriteFileAtomic(reportFile, ReportText(*dump, params, params.UseRange));
    };
    // Done runs only when the work succeeded, and it opens the report just written.
    job.Done = [this, reportFile] { TDumpDialogs::OpenDocument(this, QString::fromStdString(reportFile)); };
    StartJob(std::move(job));
}

}  // namespace cronal::tst
