// Runs one console command on a worker thread, once or in a loop: a loop ends at the first
// negative result (a cancelled exchange, a lost link) or, with StopOnError, at the first failure.
// Cancel ends the exchange in progress through the device's CancelIO.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "testprog/CrDevice.h"
#include "testprog/NotifyThread.h"
#include "testprog/console/CrCommand.h"

namespace cronal::tst {

class TCommandRunner {
public:
    using TDoneEvent = std::function<void(TCommandRunner& runner, TCrCommand& command)>;

    TCommandRunner() = default;
    // Cancels a run still in progress and waits for it.
    ~TCommandRunner();
    TCommandRunner(const TCommandRunner&) = delete;
    TCommandRunner& operator=(const TCommandRunner&) = delete;

    TCrCommand* Command = nullptr;
    ICrDevicePtr Device;
    bool Repeat = false;
    bool StopOnError = false;
    int MaxCount = 0;  // with Repeat: at most this many executions (0: no limit)
    TDoneEvent OnDone;  // on the front end's thread when the run ends

    // Starts a run (waiting for the previous worker first).
    void Start();
    // Ends the exchange in progress; a repeating run ends with it, also when the cancel comes
    // between two exchanges (where the next exchange would clear the device's cancel).
    void Cancel();
    // Waits for the worker to end.
    void WaitFor();
    // The body of a run on the calling thread (what the worker runs).
    void Run();

    bool Running() const { return running_; }
    int Count() const { return count_; }
    std::string ErrorText() const;

private:
    std::unique_ptr<TNotifyThread> worker_;
    std::atomic<int> count_{0};
    std::atomic<bool> running_{false};
    std::atomic<bool> cancelled_{false};
    mutable std::mutex lock_;
    std::string errorText_;
};

}  // namespace cronal::tst
