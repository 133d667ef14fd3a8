/*
 * Reads the control tape on a background job started through StartJob, in the mode chosen by the
 * radio buttons. Each line is passed to the UI thread through Synchronize, where AddLine appends
 * it and refreshes the line count and time. Cancelling sets a flag shared by the job's lambdas and
 * cancels the device's I/O. Finally restores the buttons. "Последняя смена" fills the day number
 * from the device status in its own job, and Save writes the editor's text out.
 */
#include "testprog/ui/fmuControlTape.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTime>
#include <QVBoxLayout>

#include <climits>

#include "testprog/FileUtils.h"
#include "testprog/GlobalDevice.h"
#include "testprog/console/ControlTapeReader.h"
#include "testprog/ui/LineNumberEdit.h"
#include "testprog/ui/PageLayout.h"
#include "testprog/ui/PageValues.h"
#include "testprog/ui/UserDialogs.h"

namespace cronal::tst {

// "Все смены" is checked initially, so a fresh page reads every day.
TfmControlTape::TfmControlTape(QWidget* parent) : TAppPage("Контрольная лента", parent) {
    memTape_ = new TLineNumberEdit(this);
    memTape_->setObjectName("memTape");
    memTape_->setFont(CourierFont(13));
    rbAllDays_ = new QRadioButton("Все смены", this);
    rbAllDays_->setObjectName("rbAllDays");
    rbAllDays_->setChecked(true);
    rbOneDay_ = new QRadioButton("Смена по номеру", this);
    rbOneDay_->setObjectName("rbOneDay");
    rbDayRange_ = new QRadioButton("Диапазон смен", this);
    rbDayRange_->setObjectName("rbDayRange");
    edtDayNumber_ = MakeEdit("1", "edtDayNumber", this);
    edtFirstDay_ = MakeEdit("1", "edtFirstDay", this);
    edtLastDay_ = MakeEdit("1", "edtLastDay", this);
    for (QLineEdit* e : {edtDayNumber_, edtFirstDay_, edtLastDay_}) e->setMaximumWidth(80);
    btnLastDay_ = MakeButton("Последняя смена", "btnLastDay", this);
    btnExecute_ = MakeButton("Выполнить", "btnExecute", this);
    btnStop_ = MakeButton("Прервать", "btnStop", this);
    btnStop_->setEnabled(false);
    QPushButton* btnSave = MakeButton("Сохранить...", "btnSave", this);
    lblLines_ = new QLabel("Получено строк:", this);
    lblLines_->setObjectName("lblLines");
    lblTime_ = new QLabel("Время выполнения: ", this);
    lblTime_->setObjectName("lblTime");

    auto* modes = new QGridLayout;
    modes->addWidget(rbAllDays_, 0, 0);
    modes->addWidget(rbOneDay_, 1, 0);
    modes->addWidget(edtDayNumber_, 1, 1);
    modes->addWidget(btnLastDay_, 1, 2, 1, 3, Qt::AlignLeft);
    modes->addWidget(rbDayRange_, 2, 0);
    modes->addWidget(new QLabel("с", this), 2, 1, Qt::AlignRight);
    modes->addWidget(edtFirstDay_, 2, 2);
    modes->addWidget(new QLabel("по", this), 2, 3, Qt::AlignRight);
    modes->addWidget(edtLastDay_, 2, 4);
    modes->setColumnStretch(5, 1);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btnExecute_);
    buttons->addWidget(btnStop_);
    buttons->addWidget(btnSave);
    buttons->addStretch();

    auto* top = new QHBoxLayout;
    top->addLayout(modes, 1);
    top->addLayout(buttons);
    auto* status = new QHBoxLayout;
    status->addWidget(lblLines_);
    status->addSpacing(24);
    status->addWidget(lblTime_);
    status->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(memTape_, 1);
    layout->addLayout(status);

    connect(btnExecute_, &QPushButton::clicked, this, [this] { Execute(); });
    // Disables itself first so that the cancel is requested once, then cancels the page's current
    // job.
    connect(btnStop_, &QPushButton::clicked, this, [this] {
        btnStop_->setEnabled(false);
        CancelJob();
    });
    connect(btnLastDay_, &QPushButton::clicked, this, [this] { LastDay(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { Save(); });
}

TStoredControls TfmControlTape::StoredControls() {
    return {{"DayNumber", edtDayNumber_}, {"FirstDay", edtFirstDay_},  {"LastDay", edtLastDay_},
            {"AllDays", rbAllDays_},      {"OneDay", rbOneDay_},       {"DayRange", rbDayRange_}};
}

// With "Все смены" checked, the request keeps its default-constructed fields. Day numbers must
// parse within 0..65535; a bad field shows an error and nothing starts.
void TfmControlTape::Execute() {
    TTapeRequest request;
    try {
        if (rbOneDay_->isChecked()) {
            request.Mode = TTapeRequest::OneDay;
            request.Day = static_cast<int32_t>(ParseInteger("Смена по номеру", edtDayNumber_->text(), 0, 65535));
        } else if (rbDayRange_->isChecked()) {
            request.Mode = TTapeRequest::DayRange;
            request.FirstDay = static_cast<int32_t>(ParseInteger("Диапазон смен, с", edtFirstDay_->text(), 0, 65535));
            request.LastDay = static_cast<int32_t>(ParseInteger("Диапазон смен, по", edtLastDay_->text(), 0, 65535));
        }
    } catch (...) {
        ShowError(std::current_exception());
        return;
    }
    // Start time, labels, buttons and the editor are reset only after the fields have parsed.
    start_ = std::chrono::steady_clock::now();
    lblLines_->setText("Получено строк:");
    lblTime_->setText("Время выполнения: ");
    btnStop_->setEnabled(true);
    btnStop_->setFocus();
    btnExecute_->setEnabled(false);
    btnLastDay_->setEnabled(false);
    memTape_->clear();

    // Held by shared_ptr so that the Work and Cancel lambdas share one flag that outlives Execute.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    TJob job;
    job.ButtonFrame = false;
    // Each line is copied into the lambda passed to Synchronize, so AddLine runs on the UI thread
    // with its own copy.
    job.Work = [this, request, stop](TNotifyThread& thread) {
        ReadControlTape(*Device(), request,
                        [this, &thread](const std::string& line) { thread.Synchronize([this, line] { AddLine(line); }); },
                        *stop);
    };
    // The flag stops the reading between lines, and CancelIO cuts the exchange in progress.
    job.Cancel = [stop] {
        *stop = true;
        Device()->CancelIO();
    };
    // Runs at the end of the job, and restores the buttons that Execute disabled.
    job.Finally = [this] {
        ShowProgress();
        btnStop_->setEnabled(false);
        btnExecute_->setEnabled(true);
        btnLastDay_->setEnabled(true);
        btnExecute_->setFocus();
    };
    StartJob(std::move(job));
}

void TfmControlTape::AddLine(const std::string& line) {
    memTape_->appendPlainText(CrLfText(line));
    ShowProgress();
}

// Unlike the other pages, the elapsed time here is not wrapped at 24 hours before it goes to
// QTime.
void TfmControlTape::ShowProgress() {
    lblLines_->setText(QString("Получено строк: %1").arg(memTape_->LineCount()));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
    lblTime_->setText("Время выполнения: " + QTime(0, 0).addMSecs(static_cast<int>(ms.count())).toString("HH:mm:ss"));
}

// The Work and Done lambdas share the result through a shared_ptr. The value is the status day
// number minus one, so day 15 gives 14 and day 0 gives -1. A failure is appended to the tape text.
void TfmControlTape::LastDay() {
    auto day = std::make_shared<int32_t>(0);
    TJob job;
    job.Work = [day](TNotifyThread&) { *day = static_cast<int32_t>(Device()->GetStatus2().DayNumber) - 1; };
    job.Done = [this, day] { edtDayNumber_->setText(QString::number(*day)); };
    job.Failed = [this](std::exception_ptr error) { memTape_->appendPlainText(ErrorText(error)); };
    StartJob(std::move(job));
}

// "log" is the extension offered when the user types none.
void TfmControlTape::Save() { SaveLinesToFile(this, memTape_->toPlainText(), "log"); }

// An empty name means the dialog was cancelled. A final newline is added when missing, and empty
// text writes an empty file. A write failure is shown on the page.
void SaveLinesToFile(TAppPage* page, const QString& text, const QString& defaultSuffix) {
    QString fileName = TUserDialogs::SaveFileName(page, "Текстовый файл (*.txt)", defaultSuffix);
    if (fileName.isEmpty()) return;
    try {
        std::string content = text.toStdString();
        if (!content.empty() && content.back() != '\n') content += '\n';
        WriteFileAtomic(fileName.toStdString(), content);
    } catch (...) {
        ShowException(page, std::current_exception());
    }
}

}  // namespace cronal::tst
