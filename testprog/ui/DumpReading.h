// The dump reading as the dump pages run it: one reading at a time on the program's operation
// thread, whichever page starts it. The page that started it is told on the GUI thread when it has
// ended; every page hears when a reading starts or ends, so that no page offers a second one
// meanwhile. And the status group that shows the reading's progress record.
#pragma once

#include <QGroupBox>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

#include "testprog/OperationStatus.h"
#include "testprog/dump/DumpLoaders.h"

class QLabel;
class QProgressBar;

namespace cronal::tst {

class TAppPage;

class TDumpReading : public QObject {
    Q_OBJECT
public:
    static TDumpReading& Instance();

    // A reading runs (its finish has not run yet).
    bool Busy() const { return running_; }
    // Resets the status and starts the operation on the operation thread; `finish` runs on the GUI
    // thread once it has ended. Raises while another reading runs, and while a device job of a page
    // (`page` among its list) or the document generator runs: the reading starts by closing the
    // connection they use.
    void Start(TAppPage& page, std::shared_ptr<TLoadDumpOperation> operation, std::function<void()> finish);
    // Asks the running reading to stop (and the exchange in progress to end at once); does not wait.
    void Stop();
    // Stops the reading and waits for it, its finish included (program end).
    void StopAndWait();

signals:
    // A reading started or ended.
    void BusyChanged();

private:
    TDumpReading() = default;
    bool running_ = false;
};

// The status group of a reading: with `full`, "Прошло:", "Осталось:", "Время начала:",
// "Выполнено:", "Скорость:" and "Ошибок:" above "Прогресс:" and "Состояние:"; otherwise only the
// last two. "Состояние:" is red after a failure.
class TStatusGroup : public QGroupBox {
    Q_OBJECT
public:
    TStatusGroup(bool full, QWidget* parent);
    // Shows the process-wide status of this moment.
    void Refresh();
    // Shows an empty status (before the first reading).
    void Clear();

private:
    void Show(const TOperationSnapshot& s);

    QLabel* lblElapsed_ = nullptr;
    QLabel* lblTimeLeft_ = nullptr;
    QLabel* lblStartTime_ = nullptr;
    QLabel* lblPercent_ = nullptr;
    QLabel* lblSpeed_ = nullptr;
    QLabel* lblErrors_ = nullptr;
    QProgressBar* pbProgress_;
    QLabel* lblState_;
};

}  // namespace cronal::tst
