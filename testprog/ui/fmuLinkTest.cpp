/*
 * Runs a link test on a TNotifyThread worker and shows its counters while it runs. Start builds a
 * TLinkTest whose statistics callback writes into the mutex-guarded TShared block. A 100 ms timer
 * copies that block and formats it through LinkTestRows into the seven value labels. A run is
 * ended through the shared atomic stop flag together with Device()->CancelIO. A generation counter
 * is raised by Start, StopJobs and the destructor, so Finished ignores the completion of a worker
 * from an earlier generation.
 */
#include "testprog/ui/fmuLinkTest.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <array>
#include <vector>

#include "testprog/GlobalDevice.h"
#include "testprog/ui/PageLayout.h"
#include "testprog/ui/UserDialogs.h"

namespace cronal::tst {

TfmLinkTest::TfmLinkTest(QWidget* parent) : TAppPage("Проверка связи", parent) {
    lblConnection_ = new QLabel(this);
    lblConnection_->setObjectName("lblConnection");
    lblConnection_->setWordWrap(true);
    lblConnection_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Makes a named value label with a 120-pixel minimum width, so the value column keeps its
    // width as the texts change.
    auto value = [this](const char* name) {
        auto* label = new QLabel(this);
        label->setObjectName(name);
        label->setMinimumWidth(120);
        return label;
    };
    lblCommands_ = value("lblCommands");
    lblRetries_ = value("lblRetries");
    lblErrors_ = value("lblErrors");
    lblSpeed_ = value("lblSpeed");
    lblCommandTime_ = value("lblCommandTime");
    lblErrorPercent_ = value("lblErrorPercent");
    lblTestTime_ = value("lblTestTime");
    chbStopOnError_ = new QCheckBox("Остановка при ошибке", this);
    chbStopOnError_->setObjectName("chbStopOnError");
    chbStopOnError_->setChecked(true);
    btnStart_ = MakeButton("Начать", "btnStart", this);
    btnStop_ = MakeButton("Прервать", "btnStop", this);
    btnStop_->setEnabled(false);

    auto* connection = new QHBoxLayout;
    auto* connectionCaption = new QLabel("Параметры связи:", this);
    connection->addWidget(connectionCaption, 0, Qt::AlignTop);
    connection->addWidget(lblConnection_, 1);
    // The captions and the values of the link test's rows, as cronal prints them.
    auto* counters = new QGridLayout;
    // Rows built from empty statistics and zero time give the captions and the initial values. The
    // loop stops at the shorter of the two lists, so only rows that have a label are shown.
    std::vector<TLinkTestRow> rows = LinkTestRows({}, {});
    std::array<QLabel*, 7> values = ValueLabels();
    for (size_t row = 0; row < values.size() && row < rows.size(); ++row) {
        values[row]->setText(QString::fromStdString(rows[row].Value));
        counters->addWidget(new QLabel(QString::fromStdString(rows[row].Caption), this), static_cast<int>(row), 0);
        counters->addWidget(values[row], static_cast<int>(row), 1);
    }
    // Column 2 stays empty and takes the spare width, which keeps the captions and values packed
    // to the left.
    counters->setColumnStretch(2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnStart_);
    buttons->addWidget(btnStop_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(connection);
    layout->addSpacing(8);
    layout->addLayout(counters);
    layout->addWidget(chbStopOnError_);
    layout->addLayout(buttons);
    layout->addStretch();

    // Runs only between Start and StopTiming.
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, [this] { ShowStatistics(); });
    connect(btnStart_, &QPushButton::clicked, this, [this] { Start(); });
    connect(btnStop_, &QPushButton::clicked, this, [this] { Stop(); });
}

TfmLinkTest::~TfmLinkTest() {
    // Signals are blocked so that no JobChanged reaches the main window during teardown.
    blockSignals(true);
    ++generation_;  // the completion of a worker still running changes nothing any more
    *stop_ = true;
    // CancelIO breaks off a command in progress, and WaitFor blocks until the thread ends, so the
    // worker never runs on past the page whose members it uses.
    if (worker_) {
        Device()->CancelIO();
        worker_->WaitFor();
    }
}

TStoredControls TfmLinkTest::StoredControls() { return {{"StopOnError", chbStopOnError_}}; }

// Any exception from the device calls becomes the label's text instead of a dialog.
void TfmLinkTest::Activate() {
    try {
        ICrDevicePtr device = Device();
        device->CheckResult(device->GetConnectionParams(device->ConnectionIndex()));
        lblConnection_->setText(QString::fromStdString(device->ConnectionText()));
    } catch (...) {
        lblConnection_->setText(ErrorText(std::current_exception()));
    }
}

void TfmLinkTest::Start() {
    btnStart_->setEnabled(false);
    try {
        // The new generation is taken first, so the previous worker's Finished returns early if it
        // still runs. The stop flag is raised before the reset so that worker can leave its loop.
        unsigned generation = ++generation_;
        *stop_ = true;
        worker_.reset();  // waits for the previous worker (its completion no longer applies)
        Device()->Disconnect();
        start_ = std::chrono::steady_clock::now();
        timing_ = true;
        *stop_ = false;
        {
            // The counters are zeroed under the lock, so the first timer tick never shows the
            // previous run's figures.
            std::lock_guard<std::mutex> guard(shared_->Lock);
            shared_->Statistics = {};
        }
        bool stopOnError = chbStopOnError_->isChecked();
        // The worker gets its own copies of the shared pointers, which keeps the statistics block
        // and the stop flag alive for as long as it runs.
        auto shared = shared_;
        auto stop = stop_;
        worker_ = std::make_unique<TNotifyThread>([this, generation, stopOnError, shared, stop](TNotifyThread& thread) {
            std::exception_ptr error;
            try {
                TLinkTest test;
                test.StopOnError = stopOnError;
                test.OnStatistics = [shared](const TLinkStatistics& s) {
                    std::lock_guard<std::mutex> guard(shared->Lock);
                    shared->Statistics = s;
                };
                test.Run(*Device(), *stop);
            } catch (...) {
                error = std::current_exception();
            }
            // Finished runs on the GUI thread and receives this worker's generation and any
            // exception the test threw.
            thread.Synchronize([this, generation, error] { Finished(generation, error); });
        });
        running_ = true;
        emit OnStart(this);
        worker_->Start();
        ShowStatistics();
        timer_.start();
        btnStop_->setEnabled(true);
        btnStop_->setFocus();
        emit JobChanged(this);
    } catch (...) {
        ShowError(std::current_exception());
        btnStart_->setEnabled(true);
        btnStart_->setFocus();
    }
}

// Only asks the run to end. worker_ and running_ are left for Finished to clear when the thread
// reports back. Because Start is enabled here, Finished later leaves the focus alone.
void TfmLinkTest::Stop() {
    *stop_ = true;
    StopTiming();
    Device()->CancelIO();
    btnStop_->setEnabled(false);
    btnStart_->setEnabled(true);
    btnStart_->setFocus();
}

void TfmLinkTest::Finished(unsigned generation, std::exception_ptr error) {
    running_ = false;
    // A completion from an earlier generation only clears running_ and notifies the main window.
    // For example, after two Starts the first worker carries 1 while generation_ is 2, so the
    // buttons and timer of the newer run are left untouched.
    if (generation != generation_) {
        emit JobChanged(this);
        return;
    }
    StopTiming();
    btnStop_->setEnabled(false);
    // Start is re-enabled and focused only when Stop has not done it already, as when the test
    // ended on its own after an error.
    if (!btnStart_->isEnabled()) {
        btnStart_->setEnabled(true);
        btnStart_->setFocus();
    }
    emit JobChanged(this);
    emit OnDone(this);
    // Shown once the worker is released (this runs while it waits).
    if (error) QMetaObject::invokeMethod(this, [this, error] { ShowError(error); }, Qt::QueuedConnection);
}

// The generation is raised so that no later completion acts. I/O is cancelled only while a run is
// active. Resetting worker_ waits for the thread, so no worker is left on return.
void TfmLinkTest::StopJobs() {
    ++generation_;
    *stop_ = true;
    StopTiming();
    if (worker_ && running_) Device()->CancelIO();
    worker_.reset();
    running_ = false;
    btnStop_->setEnabled(false);
    btnStart_->setEnabled(true);
    emit JobChanged(this);
}

void TfmLinkTest::ShowStatistics() {
    TLinkStatistics s;
    {
        std::lock_guard<std::mutex> guard(shared_->Lock);
        s = shared_->Statistics;
    }
    auto elapsed = timing_ ? std::chrono::steady_clock::now() - start_ : elapsed_;
    std::vector<TLinkTestRow> rows =
        LinkTestRows(s, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed));
    std::array<QLabel*, 7> values = ValueLabels();
    for (size_t row = 0; row < values.size() && row < rows.size(); ++row)
        values[row]->setText(QString::fromStdString(rows[row].Value));
}

std::array<QLabel*, 7> TfmLinkTest::ValueLabels() const {
    return {lblCommands_, lblRetries_, lblErrors_, lblSpeed_, lblCommandTime_, lblErrorPercent_, lblTestTime_};
}

void TfmLinkTest::StopTiming() {
    // Only the first call after a Start records elapsed_; later calls keep the frozen value. The
    // final ShowStatistics shows the last counters.
    if (timing_) elapsed_ = std::chrono::steady_clock::now() - start_;
    timing_ = false;
    timer_.stop();
    ShowStatistics();
}

}  // namespace cronal::tst
