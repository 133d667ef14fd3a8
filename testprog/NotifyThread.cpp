/*
 * Lets worker threads run calls on the front end's thread through one static queue. On a worker,
 * Synchronize queues a TSyncCall, wakes the front end and blocks on the shared condition variable.
 * It resumes once CheckSynchronize has run the call and set Done, and an error comes back through
 * the exception_ptr. A worker's WaitFor serves that queue while joining; finished_ is announced on
 * the same condition variable.
 */
#include "testprog/NotifyThread.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "common/LogFile.h"

namespace cronal::tst {

namespace {

// One queued call and its completion.
struct TSyncCall {
    std::function<void()> Call;
    std::exception_ptr Error;
    bool Done = false;
};

struct TSyncQueue {
    std::mutex Lock;
    std::condition_variable Changed;  // a call was queued or one was done
    std::deque<std::shared_ptr<TSyncCall>> Calls;
    std::optional<std::thread::id> MainThread;
    std::function<void()> Wakeup;
    std::mutex RunLock;  // serialises direct runs when there is no front end
};

TSyncQueue& Queue() {
    static TSyncQueue queue;
    return queue;
}

}  // namespace

void SetMainThread(std::function<void()> wakeup) {
    TSyncQueue& q = Queue();
    std::lock_guard<std::mutex> g(q.Lock);
    q.MainThread = std::this_thread::get_id();
    q.Wakeup = std::move(wakeup);
}

void ClearMainThread() {
    TSyncQueue& q = Queue();
    std::lock_guard<std::mutex> g(q.Lock);
    q.MainThread.reset();
    q.Wakeup = nullptr;
}

bool IsMainThread() {
    TSyncQueue& q = Queue();
    std::lock_guard<std::mutex> g(q.Lock);
    return q.MainThread && *q.MainThread == std::this_thread::get_id();
}

bool CheckSynchronize() {
    TSyncQueue& q = Queue();
    bool ran = false;
    for (;;) {
        std::shared_ptr<TSyncCall> call;
        {
            std::lock_guard<std::mutex> g(q.Lock);
            // The call is taken off under the lock but run outside it, so it can take the lock
            // itself, for example through IsMainThread or a nested Synchronize.
            if (q.Calls.empty()) break;
            call = q.Calls.front();
            q.Calls.pop_front();
        }
        try {
            call->Call();
        } catch (...) {
            call->Error = std::current_exception();
        }
        {
            // Done is set under the lock so the waiter cannot miss it between checking its
            // predicate and starting to wait.
            std::lock_guard<std::mutex> g(q.Lock);
            call->Done = true;
            call.reset();
        }
        q.Changed.notify_all();
        ran = true;
    }
    return ran;
}

void Synchronize(const std::function<void()>& call) {
    TSyncQueue& q = Queue();
    std::function<void()> wakeup;
    auto item = std::make_shared<TSyncCall>();
    {
        std::unique_lock<std::mutex> g(q.Lock);
        bool onMain = q.MainThread && *q.MainThread == std::this_thread::get_id();
        // On the main thread the call runs at once, since queueing it would wait on this very
        // thread. With no main thread, RunLock makes workers run their calls one at a time.
        if (onMain || !q.MainThread) {
            g.unlock();
            if (onMain) {
                call();
            } else {
                std::lock_guard<std::mutex> run(q.RunLock);
                call();
            }
            return;
        }
        item->Call = call;
        q.Calls.push_back(item);
        wakeup = q.Wakeup;
    }
    q.Changed.notify_all();
    // The hook was copied under the lock and is called outside it, on this worker.
    if (wakeup) wakeup();
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> g(q.Lock);
        // If the main thread is cleared meanwhile, the call stays queued until a later
        // CheckSynchronize or WaitFor runs it.
        q.Changed.wait(g, [&] { return item->Done; });
        error = std::move(item->Error);  // the worker alone holds the error from here on
    }
    if (error) std::rethrow_exception(error);
}

TNotifyThread::TNotifyThread(TExecute onExecute) : onExecute_(std::move(onExecute)) {}

TNotifyThread::~TNotifyThread() { WaitFor(); }

void TNotifyThread::Start() {
    // A running or finished worker ignores further Start calls, so the body runs at most once.
    if (thread_.joinable() || finished_) return;
    thread_ = std::thread([this] {
        try {
            if (onExecute_) onExecute_(*this);
        } catch (const std::exception& e) {
            Logger().Error(e.what());
        } catch (...) {
            Logger().Error("Unknown error in a worker thread");
        }
        {
            // finished_ is set under the queue lock and announced on the queue's condition
            // variable, so a main thread waiting for calls in WaitFor also wakes when the body
            // ends.
            std::lock_guard<std::mutex> g(Queue().Lock);
            finished_ = true;
        }
        Queue().Changed.notify_all();
    });
}

void TNotifyThread::WaitFor() {
    if (!thread_.joinable()) return;
    // Only the main thread serves the queue; joining there directly could deadlock with a worker
    // blocked in Synchronize.
    if (IsMainThread()) {
        // Keep serving the worker's synchronized calls until it has finished.
        TSyncQueue& q = Queue();
        for (;;) {
            CheckSynchronize();
            std::unique_lock<std::mutex> g(q.Lock);
            if (finished_) break;
            q.Changed.wait(g, [&] { return finished_ || !q.Calls.empty(); });
            // Leaves once the body has ended and no call is pending; otherwise loops to run the
            // newly queued calls.
            if (finished_ && q.Calls.empty()) break;
        }
    }
    thread_.join();
}

}  // namespace cronal::tst
