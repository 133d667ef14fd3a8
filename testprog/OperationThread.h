// The single background-operation thread of the program: runs one IOperation at a time on a worker,
// reports Busy, and calls OnDone on the front end's thread (Synchronize) when the operation has
// ended.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "testprog/NotifyThread.h"
#include "testprog/OperationInterface.h"

namespace cronal::tst {

class TOperationThread {
public:
    using TDoneEvent = std::function<void(TNotifyThread& thread, IOperation& operation)>;

    TOperationThread() = default;
    // Stops a running operation and waits for its worker.
    ~TOperationThread();
    TOperationThread(const TOperationThread&) = delete;
    TOperationThread& operator=(const TOperationThread&) = delete;

    // Stops the running operation, waits for the previous worker, starts the operation on a new one
    // and returns once the worker has set Busy. Not to be called from inside OnDone.
    void Start(std::shared_ptr<IOperation> operation);
    // When busy: cancels the operation and marks the worker terminated. Does not wait.
    void Stop();
    bool Busy() const { return busy_; }
    // Waits until the current worker, if any, has ended (OnDone included).
    void WaitFor();

    TDoneEvent OnDone;

private:
    void Run(TNotifyThread& thread);

    std::atomic<bool> busy_{false};
    std::mutex lock_;  // guards operation_ and the Started event
    std::condition_variable startedChanged_;
    bool started_ = false;
    std::shared_ptr<IOperation> operation_;
    std::unique_ptr<TNotifyThread> thread_;
};

// The process-wide operation thread, created on first use.
TOperationThread& OperationThread();
// Destroys it (stopping and waiting for a running operation); the next use creates a new one.
void ReleaseOperationThread();

}  // namespace cronal::tst
