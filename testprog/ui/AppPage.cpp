/*
 * A page runs at most one device job at a time on a TNotifyThread worker. Its buttons are disabled
 * around the job, and the outcome is handed back through Synchronize to FinishJob on the GUI
 * thread, which runs Done, Failed and Finally in that order. Errors that nobody handles are shown
 * later through a queued call, unless the page has been silenced by StopJobs or its destructor.
 * TAppPages keeps its list and each page's Pages back-pointer in step.
 */
#include "testprog/ui/AppPage.h"

#include <QApplication>
#include <QIcon>
#include <QPushButton>

#include <algorithm>

#include "testprog/ui/UserDialogs.h"

namespace cronal::tst {

TAppPage::TAppPage(const QString& caption, QWidget* parent) : QWidget(parent), caption_(caption) {}

TAppPage::~TAppPage() {
    // Normally nothing runs any more; a job that does is waited for without its completion
    // touching the half-destroyed page.
    quiet_ = true;
    // Signals are blocked so that the completion, run during the wait below, emits nothing to
    // listeners. The emptied handlers and the no-op Failed keep an error from reaching the error
    // display.
    blockSignals(true);
    if (job_ && job_->Cancel) job_->Cancel();
    if (worker_ && job_) {
        job_->Done = nullptr;
        job_->Failed = [](std::exception_ptr) {};
        job_->Finally = nullptr;
        job_->ButtonFrame = false;
        worker_->WaitFor();
    }
    if (Pages) Pages->Remove(this);
}

QString TAppPage::FormName() const {
    QString name = QString::fromLatin1(metaObject()->className());
    // For example, "cronal::tst::TFooPage" gives "TFooPage"; a name with no colon stays whole.
    return name.mid(name.lastIndexOf(':') + 1);
}

QIcon TAppPage::GetIcon() const { return {}; }

void TAppPage::EnableButtons(bool enabled) {
    if (!enabled) {
        QWidget* focus = QApplication::focusWidget();
        // Only buttons that were enabled are marked, so a button disabled beforehand stays
        // disabled afterwards. The focused button is remembered even if it was already disabled.
        for (QPushButton* button : findChildren<QPushButton*>()) {
            if (button == focus) focused_ = button;
            if (!button->isEnabled()) continue;
            button->setEnabled(false);
            marked_.emplace_back(button);
        }
        emit OnStart(this);
        return;
    }
    for (const auto& button : marked_)
        if (button) button->setEnabled(true);
    marked_.clear();
    // Focus returns only to a button that still exists and can take it.
    if (focused_ && focused_->isEnabled() && focused_->isVisible()) focused_->setFocus();
    focused_ = nullptr;
    emit OnDone(this);
}

void TAppPage::StartJob(TJob job) {
    if (job_) return;  // one job at a time (its buttons are disabled meanwhile)
    worker_.reset();  // the previous worker has ended: its completion has run
    job_ = std::make_unique<TJob>(std::move(job));
    if (job_->ButtonFrame) EnableButtons(false);
    emit JobChanged(this);
    // The worker gets its own copy of Work and never reads job_, which the GUI thread resets in
    // FinishJob.
    auto work = job_->Work;
    worker_ = std::make_unique<TNotifyThread>([this, work](TNotifyThread& thread) {
        std::exception_ptr error;
        try {
            if (work) work(thread);
        } catch (...) {
            error = std::current_exception();
        }
        // The outcome is passed by value to the GUI thread.
        thread.Synchronize([this, error] { FinishJob(error); });
    });
    worker_->Start();
}

void TAppPage::RunAction(std::function<void()> work, std::function<void()> done) {
    TJob job;
    job.Work = [work = std::move(work)](TNotifyThread&) { work(); };
    job.Done = std::move(done);
    StartJob(std::move(job));
}

void TAppPage::FinishJob(std::exception_ptr error) {
    // job_ is cleared first, so JobRunning is false inside the callbacks, and a second call finds
    // no job and returns.
    std::unique_ptr<TJob> job = std::move(job_);
    if (!job) return;
    if (!error && job->Done) {
        try {
            job->Done();
        } catch (...) {
            error = std::current_exception();
        }
    }
    // An error thrown by Work or Done goes to Failed and counts as handled; an error that Failed
    // itself throws is shown instead.
    if (error && job->Failed) {
        std::exception_ptr handled = std::exchange(error, nullptr);
        try {
            job->Failed(handled);
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (job->Finally) job->Finally();
    if (job->ButtonFrame) EnableButtons(true);
    emit JobChanged(this);
    // Shown once the worker is released (this runs while it waits).
    if (error && !quiet_) QMetaObject::invokeMethod(this, [this, error] { ShowError(error); }, Qt::QueuedConnection);
}

void TAppPage::CancelJob() {
    if (job_ && job_->Cancel) job_->Cancel();
}

void TAppPage::StopJobs() {
    // This is permanent: no error box appears after it.
    quiet_ = true;
    CancelJob();
    if (worker_) worker_->WaitFor();  // runs the completion meanwhile
    worker_.reset();
}

void TAppPage::ShowError(std::exception_ptr error) {
    if (!quiet_) ShowException(this, error);
}

// ---- TAppPages ----

void TAppPages::Add(TAppPage* page) {
    // A page belongs to at most one list. Adding it to its own list again moves it to the end.
    if (page->Pages) page->Pages->Remove(page);
    items_.push_back(page);
    page->Pages = this;
}

void TAppPages::Remove(TAppPage* page) {
    items_.erase(std::remove(items_.begin(), items_.end(), page), items_.end());
    if (Current == page) Current = nullptr;
    // The back-pointer is cleared only if it points to this list.
    if (page->Pages == this) page->Pages = nullptr;
}

}  // namespace cronal::tst
