/*
 * Runs a console command on a TNotifyThread worker. Start waits for any earlier worker, resets the
 * flags and launches Run, which executes the command once or in a loop. When Run returns, running_
 * is cleared and OnDone is called through Synchronize. An error thrown during a run is kept in
 * errorText_ under lock_, where ErrorText reads it.
 */
#include "testprog/console/CommandRunner.h"

#include "common/Errors.h"
#include "common/LogFile.h"

namespace cronal::tst {

TCommandRunner::~TCommandRunner() {
    // A loop only ends on a negative result: cancel the exchange so that it does.
    if (running_) Cancel();
    // Waits only after the cancel, so a repeating loop has a way to end first.
    WaitFor();
}

std::string TCommandRunner::ErrorText() const {
    std::lock_guard<std::mutex> g(lock_);
    return errorText_;
}

void TCommandRunner::Start() {
    // Waits for the previous worker before resetting the flags, so two runs never share count_,
    // cancelled_ or errorText_.
    WaitFor();
    cancelled_ = false;
    running_ = true;
    worker_ = std::make_unique<TNotifyThread>([this](TNotifyThread& thread) {
        Run();
        // Cleared before OnDone, so the handler already sees Running() as false.
        running_ = false;
        if (OnDone && Command) {
            try {
                // An exception from the handler is logged here instead of escaping the worker
                // thread.
                thread.Synchronize([&] { OnDone(*this, *Command); });
            } catch (const std::exception& e) {
                Logger().Error(e.what());
            }
        }
    });
    worker_->Start();
}

void TCommandRunner::Cancel() {
    // The flag is set before CancelIO, so a cancel that falls between two exchanges still ends the
    // loop at its next check.
    cancelled_ = true;
    if (Device) Device->CancelIO();
}

void TCommandRunner::WaitFor() { worker_.reset(); }

void TCommandRunner::Run() {
    count_ = 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        errorText_.clear();
    }
    try {
        if (!Device || !Command) throw Exception("Команда не задана");
        Device->ConnectionReset();
        if (!Repeat) {
            ++count_;
            Command->Execute(*Device);
        } else {
            while (!cancelled_) {
                ++count_;
                int32_t r = Command->Execute(*Device);
                // A negative result or a cancel ends the loop whatever StopOnError and MaxCount
                // say; with MaxCount 3 the loop stops after the third execution.
                if (r < 0 || cancelled_) break;
                if (StopOnError && Device->Failed(r)) break;
                if (MaxCount > 0 && count_ >= MaxCount) break;
            }
        }
        Device->ConnectionReset();
    } catch (const std::exception& e) {
        std::lock_guard<std::mutex> g(lock_);
        errorText_ = e.what();
    }
}

}  // namespace cronal::tst
