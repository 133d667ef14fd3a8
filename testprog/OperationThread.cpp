/*
 * Runs one IOperation at a time on a TNotifyThread worker. Start stops and reaps the previous
 * worker, stores the operation, and blocks until the new worker has taken it and set busy_. The
 * worker runs Execute, logs anything it throws, clears busy_, calls OnDone through Synchronize,
 * and then drops the stored operation. A process-wide instance is made on demand and can be
 * released.
 */
#include "testprog/OperationThread.h"

#include "common/LogFile.h"

namespace cronal::tst {

TOperationThread::~TOperationThread() {
    Stop();
    WaitFor();
}

void TOperationThread::Start(std::shared_ptr<IOperation> operation) {
    Stop();
    {
        std::lock_guard<std::mutex> g(lock_);
        // Cleared before the new worker starts, so the wait below returns only after that worker
        // has set it.
        started_ = false;
    }
    WaitFor();  // the previous worker
    {
        std::lock_guard<std::mutex> g(lock_);
        operation_ = std::move(operation);
    }
    thread_ = std::make_unique<TNotifyThread>([this](TNotifyThread& thread) { Run(thread); });
    thread_->Start();
    std::unique_lock<std::mutex> g(lock_);
    startedChanged_.wait(g, [&] { return started_; });
}

void TOperationThread::Run(TNotifyThread& thread) {
    std::shared_ptr<IOperation> operation;
    {
        std::lock_guard<std::mutex> g(lock_);
        operation = operation_;
        busy_ = true;
        started_ = true;
    }
    // Notified only after the lock is released, so the woken Start can take the lock at once.
    startedChanged_.notify_all();
    if (operation) {
        try {
            operation->Execute();
        } catch (const std::exception& e) {
            Logger().Error(e.what());
        } catch (...) {
            Logger().Error("Unknown error in the operation");
        }
    }
    // Cleared before OnDone runs, so Busy reads false inside the handler.
    busy_ = false;
    if (OnDone && operation) {
        try {
            thread.Synchronize([&] { OnDone(thread, *operation); });
        } catch (const std::exception& e) {
            Logger().Error(e.what());
        }
    }
    std::lock_guard<std::mutex> g(lock_);
    // Clears the stored operation only if it is still the one this worker ran.
    if (operation_ == operation) operation_.reset();
}

void TOperationThread::Stop() {
    if (!busy_) return;
    std::shared_ptr<IOperation> operation;
    {
        std::lock_guard<std::mutex> g(lock_);
        operation = operation_;
    }
    // Marked first, so that the worker sees it once the cancelled operation returns.
    if (thread_) thread_->Terminate();
    if (operation) operation->Cancel();
}

void TOperationThread::WaitFor() {
    if (thread_) thread_.reset();  // the worker's destructor waits for it
}

namespace {
std::mutex g_threadLock;
std::unique_ptr<TOperationThread> g_thread;
}  // namespace

TOperationThread& OperationThread() {
    std::lock_guard<std::mutex> g(g_threadLock);
    if (!g_thread) g_thread = std::make_unique<TOperationThread>();
    return *g_thread;
}

void ReleaseOperationThread() {
    std::unique_ptr<TOperationThread> thread;
    {
        std::lock_guard<std::mutex> g(g_threadLock);
        thread = std::move(g_thread);
    }
    // Destroyed outside g_threadLock, so waiting for the worker does not block callers of
    // OperationThread; a later call there creates a new instance.
    thread.reset();
}

}  // namespace cronal::tst
