// A worker thread whose body is one callback, and the way such a worker runs code on the front end's
// thread and waits for it (Synchronize).
//
// The front end's thread is the thread that called SetMainThread. Synchronize from a worker queues
// the call, wakes the front end through the hook given to SetSynchronizeWakeup, and waits until the
// front end has run it in CheckSynchronize. A front end thread that waits for a worker (WaitFor)
// keeps running queued calls while it waits, so the two never wait for each other. Without a main
// thread (the command-line program) Synchronize runs the call at once on the worker, one call at a
// time.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace cronal::tst {

// Makes the calling thread the front end's thread; the wake-up hook is called (on the worker) each
// time a call is queued, and should make the front end call CheckSynchronize soon.
void SetMainThread(std::function<void()> wakeup = {});
// Forgets the front end's thread (queued calls are run by the next CheckSynchronize or WaitFor).
void ClearMainThread();
bool IsMainThread();
// Runs the queued calls; on the front end's thread. True when it ran at least one.
bool CheckSynchronize();
// Runs the call on the front end's thread and returns when it has run; an error it raises is
// raised here.
void Synchronize(const std::function<void()>& call);

class TNotifyThread {
public:
    using TExecute = std::function<void(TNotifyThread& thread)>;

    // Created suspended: nothing runs until Start.
    explicit TNotifyThread(TExecute onExecute);
    // Waits for the body to end.
    ~TNotifyThread();
    TNotifyThread(const TNotifyThread&) = delete;
    TNotifyThread& operator=(const TNotifyThread&) = delete;

    void Start();
    // Marks the thread terminated; the body checks Terminated. It does not wait.
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    bool Finished() const { return finished_; }
    // Waits for the body to end (running queued synchronized calls when on the front end's thread).
    void WaitFor();
    void Synchronize(const std::function<void()>& call) { tst::Synchronize(call); }

private:
    TExecute onExecute_;
    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
};

}  // namespace cronal::tst
