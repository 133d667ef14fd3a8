// The document generator: registers receipts (operation positions, text lines, a discount and a
// charge), closes them and closes days, with fixed or random values, on a worker thread. The
// status record (text and counts) is shared with the display under the runner's lock. A stop
// request is seen before each receipt, so the receipt in progress is finished; a cancel also cuts
// the exchange in progress.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "testprog/CrDevice.h"
#include "testprog/NotifyThread.h"
#include "testprog/console/DocParams.h"

namespace cronal::tst {

struct TDocRunnerStatus {
    std::string Text;
    uint32_t DayCount = 0;      // days closed
    uint32_t ReceiptCount = 0;  // receipts closed
};

class TDocRunner {
public:
    using TDoneEvent = std::function<void(TDocRunner& sender)>;
    // Uniform integer in 0..n-1 (0 for n <= 0); replaceable for tests.
    using TRandom = std::function<int32_t(int32_t n)>;

    TDocRunner();
    ~TDocRunner();  // stops and waits
    TDocRunner(const TDocRunner&) = delete;
    TDocRunner& operator=(const TDocRunner&) = delete;

    void Start(const TDocParams& params, ICrDevicePtr device);
    // Asks the worker to stop before its next receipt and waits for it.
    void Stop();
    // Asks the worker to stop before its next receipt without waiting (a signal handler's way).
    void RequestStop() { stop_ = true; }
    // Stops at once without waiting: the exchange in progress is cut (CancelIO), so the receipt in
    // progress stays open on the device (the next run cancels it) and is not counted. The run ends
    // with the status "Операция отменена" and its counts; OnDone follows as usual.
    void Cancel();
    void WaitFor();
    bool Running() const { return running_; }

    TDocRunnerStatus GetStatus() const;
    void SetStatus(const TDocRunnerStatus& status);
    std::chrono::milliseconds Elapsed();

    TDoneEvent OnDone;  // on the front end's thread when the worker ends
    TRandom Random;

    // The run on the calling thread (the worker's body).
    void Run();

private:
    int32_t RandomValue(int32_t n) { return n <= 0 ? 0 : Random(n); }
    void MakeReceipt(ICrDevice& device);
    void CheckStop();

    TDocParams params_;
    ICrDevicePtr device_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> cancelled_{false};
    std::unique_ptr<TNotifyThread> worker_;
    mutable std::mutex lock_;
    TDocRunnerStatus status_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::milliseconds elapsed_{0};
    std::mt19937 engine_;
};

}  // namespace cronal::tst
