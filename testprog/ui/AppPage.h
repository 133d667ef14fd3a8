// The base of every page of the main window, and the list of pages.
//
// A page binds its controls to the core and to the device client; it holds no device logic. Every
// user-started device operation is bracketed by EnableButtons(false) and EnableButtons(true), which
// raise OnStart and OnDone: the main window notes the start time and then shows the result of the
// last call in its result panel.
//
// Device work runs on a worker (StartJob), never on the GUI thread: the page's buttons are disabled
// meanwhile, the page counts as busy (the tree stays on it, the connection settings are refused),
// and the completion runs on the GUI thread through the core's hand-off (Synchronize). A page with
// a background job of its own kind (a loop that runs while the user goes elsewhere) overrides
// JobRunning, LocksTree and StopJobs and emits JobChanged when the job starts and ends.
#pragma once

#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "testprog/NotifyThread.h"
#include "testprog/ui/FormStorage.h"

class QIcon;
class QPushButton;
class QSettings;

namespace cronal::tst {

class TAppPages;

class TAppPage : public QWidget {
    Q_OBJECT
public:
    explicit TAppPage(const QString& caption, QWidget* parent = nullptr);
    // Waits for a job still running (the main window stops them before, while everything is there).
    ~TAppPage() override;

    // The page's caption, also the text of its node in the tree.
    QString Caption() const { return caption_; }
    // The group the page's stored controls are kept under: the class name.
    virtual QString FormName() const;

    // false: every enabled push button of the page is disabled and marked, and the button with the
    // focus is remembered; OnStart is raised. true: the marked buttons are enabled again (a button
    // that was disabled before stays disabled), the focus goes back; OnDone is raised.
    virtual void EnableButtons(bool enabled);
    // The page becomes visible / is hidden.
    virtual void Activate() {}
    virtual void Deactivate() {}
    // An icon for the tree; none by default.
    virtual QIcon GetIcon() const;

    // A background job of this page runs.
    virtual bool JobRunning() const { return job_ != nullptr; }
    // The tree must stay on this page (a device job of the page runs).
    virtual bool LocksTree() const { return job_ != nullptr; }
    // Ends the page's background jobs (asking the stoppable ones to stop) and waits for them.
    virtual void StopJobs();
    // Asked before the program closes: false keeps it open (the page asked the user, who said no).
    virtual bool CanClose() { return true; }

    // The controls whose values persist (form storage); none by default.
    virtual TStoredControls StoredControls() { return {}; }
    void LoadState(QSettings& settings) { RestoreControls(settings, StoredControls()); }
    void SaveState(QSettings& settings) { StoreControls(settings, StoredControls()); }

    TAppPages* Pages = nullptr;

signals:
    void OnStart(cronal::tst::TAppPage* sender);
    void OnDone(cronal::tst::TAppPage* sender);
    // A background job started or ended.
    void JobChanged(cronal::tst::TAppPage* sender);

protected:
    // One device job of the page.
    struct TJob {
        // On the worker; reads nothing of the widgets. `thread.Synchronize` runs a call on the GUI
        // thread (to show progress).
        std::function<void(TNotifyThread& thread)> Work;
        // On the GUI thread after Work ended without an error.
        std::function<void()> Done;
        // On the GUI thread for an error of Work or Done; empty: the application's error display.
        std::function<void(std::exception_ptr error)> Failed;
        // On the GUI thread after Done or Failed, in every case.
        std::function<void()> Finally;
        // Asks a long job to stop (its own flag and the device's CancelIO); empty: the job is let
        // finish when the page stops its jobs.
        std::function<void()> Cancel;
        // Bracket the job with EnableButtons (false before, true after).
        bool ButtonFrame = true;
    };
    // Starts the job on a worker; nothing while a job of the page runs. Not to be called from a
    // job's completion.
    void StartJob(TJob job);
    // A device operation with the button frame: `work` on a worker, `done` on the GUI thread.
    void RunAction(std::function<void()> work, std::function<void()> done = {});
    // Shows an error through the application's error display (nothing for the silent abort).
    void ShowError(std::exception_ptr error);
    // Gives the stoppable job its stop request.
    void CancelJob();

private:
    void FinishJob(std::exception_ptr error);

    QString caption_;
    std::vector<QPointer<QPushButton>> marked_;
    QPointer<QWidget> focused_;
    std::unique_ptr<TJob> job_;
    std::unique_ptr<TNotifyThread> worker_;
    bool quiet_ = false;  // stopping for good: no more error boxes
};

// The pages of the main window in insertion order, and the page shown.
class TAppPages {
public:
    // Adding a page takes it out of the list it was in.
    void Add(TAppPage* page);
    void Remove(TAppPage* page);
    const std::vector<TAppPage*>& Items() const { return items_; }
    TAppPage* Current = nullptr;

private:
    std::vector<TAppPage*> items_;
};

}  // namespace cronal::tst
