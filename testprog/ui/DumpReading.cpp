/*
 * Runs one dump reading at a time on the shared operation thread and shows the process-wide
 * progress record in a group box. TDumpReading::Start checks that nothing else is using the device
 * and disconnects it. It then installs an OnDone handler that clears running_, runs the caller's
 * finish and emits BusyChanged, and only after that starts the operation. Stop and StopAndWait end
 * a reading early. TStatusGroup reads an OperationStatus snapshot on each Refresh and fills its
 * labels; the six extra labels exist only when the group is built with full.
 */
#include "testprog/ui/DumpReading.h"

#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTime>

#include "common/Errors.h"
#include "testprog/GlobalDevice.h"
#include "testprog/OperationThread.h"
#include "testprog/PageLock.h"
#include "testprog/ui/AppPage.h"

namespace cronal::tst {

// The first call creates the object and later calls return the same one; it is never deleted, so
// it outlives every page that refers to it.
TDumpReading& TDumpReading::Instance() {
    static TDumpReading* instance = new TDumpReading;  // lives as long as the program
    return *instance;
}

void TDumpReading::Start(TAppPage& page, std::shared_ptr<TLoadDumpOperation> operation,
                         std::function<void()> finish) {
    // Both the own flag and the thread's Busy are checked, because the thread may be busy with an
    // operation this object did not start.
    if (running_ || OperationThread().Busy()) throw Exception("Чтение дампа уже выполняется");
    bool jobRunning = GeneratorRunning;
    // When Pages is null, only the generator flag decides.
    if (page.Pages)
        for (TAppPage* other : page.Pages->Items()) jobRunning = jobRunning || other->JobRunning();
    if (jobRunning) throw Exception("Выполняется операция. Дождитесь ее окончания или прервите ее.");
    Device()->Disconnect();
    TOperationThread& thread = OperationThread();
    // The handler is installed before the thread starts, so it is in place however quickly the
    // operation ends; finish is moved into it and is owned by the thread's handler from then on.
    thread.OnDone = [this, finish = std::move(finish)](TNotifyThread&, IOperation&) {
        running_ = false;
        if (finish) finish();
        emit BusyChanged();
    };
    OperationStatus().Reset();
    // running_ is set before the start so that Busy is already true. If the start throws, the flag
    // is cleared and the exception is rethrown, so no BusyChanged is emitted for a reading that
    // never began.
    running_ = true;
    try {
        thread.Start(std::move(operation));
    } catch (...) {
        running_ = false;
        throw;
    }
    emit BusyChanged();
}

void TDumpReading::Stop() {
    if (!running_) return;
    // The reading ends after the page in progress; an exchange still waiting for the device's answer
    // is cut short (reading a page changes nothing in the device).
    OperationThread().Stop();
    Device()->CancelIO();
}

void TDumpReading::StopAndWait() {
    if (!running_) return;
    Stop();
    OperationThread().WaitFor();  // runs the finish meanwhile
}

namespace {

QString SpanText(std::chrono::milliseconds span) {
    // A negative span shows as 00:00:00. For example, 3725000 ms is 3725 s, which shows as
    // 01:02:05; hours do not wrap, so 100 hours shows as "100".
    long long ms = std::max<long long>(span.count(), 0);
    long long seconds = ms / 1000;
    return QString::asprintf("%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

QLabel* ValueLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

// Without full, only the progress bar and the state label are made, and the other label pointers
// stay null for Show and Clear to test.
TStatusGroup::TStatusGroup(bool full, QWidget* parent) : QGroupBox(parent) {
    setObjectName("gbStatus");
    auto* layout = new QFormLayout(this);
    if (full) {
        setTitle("Состояние");
        lblElapsed_ = ValueLabel("lblElapsed", this);
        lblTimeLeft_ = ValueLabel("lblTimeLeft", this);
        lblStartTime_ = ValueLabel("lblStartTime", this);
        lblPercent_ = ValueLabel("lblPercent", this);
        lblSpeed_ = ValueLabel("lblSpeed", this);
        lblErrors_ = ValueLabel("lblErrors", this);
        layout->addRow("Прошло:", lblElapsed_);
        layout->addRow("Осталось:", lblTimeLeft_);
        layout->addRow("Время начала:", lblStartTime_);
        layout->addRow("Выполнено:", lblPercent_);
        layout->addRow("Скорость:", lblSpeed_);
        layout->addRow("Ошибок:", lblErrors_);
    }
    pbProgress_ = new QProgressBar(this);
    pbProgress_->setObjectName("pbProgress");
    pbProgress_->setRange(0, 100);
    pbProgress_->setTextVisible(false);
    lblState_ = ValueLabel("lblState", this);
    lblState_->setWordWrap(true);
    layout->addRow("Прогресс:", pbProgress_);
    layout->addRow("Состояние:", lblState_);
    // The labels are filled at once, so none is blank before the first Refresh.
    Clear();
}

void TStatusGroup::Refresh() { Show(OperationStatus().Snapshot()); }

void TStatusGroup::Clear() {
    TOperationSnapshot empty;
    Show(empty);
    // Show writes the default snapshot's start time as a clock value; clearing the label
    // afterwards leaves that field blank.
    if (lblStartTime_) lblStartTime_->clear();
}

void TStatusGroup::Show(const TOperationSnapshot& s) {
    // lblElapsed_ stands for all six labels of the full layout, since they are created together.
    if (lblElapsed_) {
        lblElapsed_->setText(SpanText(s.Elapsed));
        lblTimeLeft_->setText(SpanText(s.TimeLeft));
        lblStartTime_->setText(QTime(s.StartTime.Hour, s.StartTime.Minute, s.StartTime.Second).toString("HH:mm:ss"));
        lblPercent_->setText(QString::number(s.Percent) + " %");
        lblSpeed_->setText(QString::asprintf("%u, байт/с", s.DataRate));
        lblErrors_->setText(QString::number(s.ErrorCount));
    }
    // The clamp keeps a percent outside 0..100 (for example 105) at the end of the bar, while
    // lblPercent_ shows the raw number.
    pbProgress_->setValue(std::clamp(s.Percent, 0, 100));
    lblState_->setText(QString::fromStdString(s.Text));
    // Red after a failure, the usual colour otherwise.
    lblState_->setStyleSheet(s.State == TOperationStatus::stError ? "color: red;" : QString());
}

}  // namespace cronal::tst
