// "Проверка связи": the serial-number request sent again and again on a worker, with the counters
// of commands, retries and errors, the speed and the time per command shown every 100 ms. A test
// that stops on an error looks stopped: the timer ends and "Начать" is enabled again.
#pragma once

#include <QTimer>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "testprog/console/LinkTest.h"
#include "testprog/ui/AppPage.h"

class QCheckBox;
class QLabel;

namespace cronal::tst {

class TfmLinkTest : public TAppPage {
    Q_OBJECT
public:
    explicit TfmLinkTest(QWidget* parent = nullptr);
    ~TfmLinkTest() override;

    // Reads the connection's description afresh.
    void Activate() override;
    bool JobRunning() const override { return running_; }
    bool LocksTree() const override { return false; }
    void StopJobs() override;
    TStoredControls StoredControls() override;

private:
    // The counters the worker publishes after every command, read by the timer.
    struct TShared {
        std::mutex Lock;
        TLinkStatistics Statistics;
    };

    void Start();
    void Stop();
    void Finished(unsigned generation, std::exception_ptr error);
    void ShowStatistics();
    // Freezes the test time and stops the timer.
    void StopTiming();
    // The value labels in the order of LinkTestRows.
    std::array<QLabel*, 7> ValueLabels() const;

    QLabel* lblConnection_;
    QLabel* lblCommands_;
    QLabel* lblRetries_;
    QLabel* lblErrors_;
    QLabel* lblSpeed_;
    QLabel* lblCommandTime_;
    QLabel* lblErrorPercent_;
    QLabel* lblTestTime_;
    QCheckBox* chbStopOnError_;
    QPushButton* btnStart_;
    QPushButton* btnStop_;
    QTimer timer_;

    std::shared_ptr<TShared> shared_ = std::make_shared<TShared>();
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<TNotifyThread> worker_;
    unsigned generation_ = 0;
    bool running_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::duration elapsed_{};
    bool timing_ = false;
};

}  // namespace cronal::tst
