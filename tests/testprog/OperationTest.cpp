// The background operation framework: the progress record on a manual clock, and the operation
// thread with its Busy flag, cancel, error handling and the completion call on the front end's
// thread.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "common/Errors.h"
#include "testprog/NotifyThread.h"
#include "testprog/OperationStatus.h"
#include "testprog/OperationThread.h"

using namespace std::chrono_literals;
using cronal::tst::IOperation;
using cronal::tst::TNotifyThread;
using cronal::tst::TOperationStatus;
using cronal::tst::TOperationThread;

namespace {

// A progress record on a clock the test moves by hand.
struct TStatusRig {
    // SetClock comes before Reset, so the start that Reset records is read from `now`. Every span
    // a test then advances is exactly the Elapsed the record reports, as the 3 s in
    // ElapsedFreezesWhenTheOperationEnds shows.
    TStatusRig() {
        // The clock captures `this`, so a rig must stay where it was built: a copy would keep
        // reading the original's `now`.
        status.SetClock([this] { return now; });
        status.Reset();
    }
    void Advance(std::chrono::milliseconds ms) { now += ms; }
    // A fixed point on the steady clock, independent of the real time, so every run of these tests
    // sees the same spans.
    TOperationStatus::TTickClock::time_point now = TOperationStatus::TTickClock::time_point(1000h);
    TOperationStatus status;
};

// A one-shot gate a test opens from its own thread.
class TGate {
public:
    // Sets the flag under the lock and notifies after releasing it. A Wait that checks the flag
    // under the same lock can then never miss an Open and sleep forever.
    void Open() {
        {
            std::lock_guard<std::mutex> g(lock_);
            open_ = true;
        }
        // notify_all wakes every waiter. The gate never closes again, so any later Wait returns at
        // once.
        changed_.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> g(lock_);
        // The predicate form returns at once when Open came first, and sleeps again after a
        // spurious wakeup.
        changed_.wait(g, [&] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Runs until released or cancelled; counts its calls.
class TBlockingOperation : public IOperation {
public:
    // Opening the gate is what lets a blocked Execute return. Stop, a second Start and the
    // thread's destruction all end the operation through here, and the count shows how often each
    // test did so.
    void Cancel() override {
        ++cancels;
        release.Open();
    }
    // Counts before blocking, so a test sees the call even when Cancel released the gate straight
    // away. The throw comes only after release, which sends the failure through the thread's own
    // error handling.
    void Execute() override {
        ++executes;
        release.Wait();
        if (fail) throw std::runtime_error("operation failed");
    }
    TGate release;
    // Atomic because the worker thread writes these counts while the test thread reads them.
    std::atomic<int> cancels{0}, executes{0};
    // A plain bool: every test that sets it does so before Start.
    bool fail = false;
};

}  // namespace

// Everything set before the Cancel is wiped by Reset, the cancel flag included, while ErrorCount
// stays at 5 from one run to the next.
TEST(OperationStatus, ResetStartsARunningOperationAndKeepsTheErrorCount) {
    TStatusRig rig;
    rig.status.SetErrorCount(5);
    rig.status.SetText("x");
    rig.status.SetMax(10);
    rig.status.Step(3);
    rig.status.AddBytes(100);
    rig.status.Cancel();
    rig.status.Reset();
    EXPECT_TRUE(rig.status.IsRunning());
    EXPECT_EQ(rig.status.Snapshot().Text, "");
    EXPECT_EQ(rig.status.Snapshot().Position, 0);
    EXPECT_EQ(rig.status.Snapshot().Max, 0);
    EXPECT_EQ(rig.status.Snapshot().TotalBytes, 0);
    EXPECT_EQ(rig.status.Snapshot().DataRate, 0u);
    EXPECT_FALSE(rig.status.Snapshot().CancelRequested);
    EXPECT_EQ(rig.status.Snapshot().ErrorCount, 5u);
}

// The cases fit TimeLeft = elapsed × (Max − Position) / Position: 50 of 100 in 10 s gives 10 s ×
// 50 / 50 = 10 s. At or past Max, or with Max 0, the answer is 0.
TEST(OperationStatus, TimeLeftIsScaledFromTheTimeSoFarAndNeverNegative) {
    const struct {
        int max, steps;
        std::chrono::milliseconds after, left;
    } cases[] = {
        {100, 25, 10s, 30s},  // a quarter in 10 s: 30 s to go
        {100, 50, 10s, 10s},
        {100, 100, 10s, 0s},  // reaching Max
        {100, 150, 10s, 0s},  // beyond Max: still 0, not negative
        {0, 10, 10s, 0s},     // no Max known
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        // A fresh rig for each case, so the elapsed time at the step is exactly `after` and no
        // earlier position carries over.
        TStatusRig rig;
        rig.status.SetMax(c.max);
        rig.Advance(c.after);
        // The step comes after the clock moves, so the estimate divides the full `after` span by
        // the steps taken.
        rig.status.Step(c.steps);
        EXPECT_EQ(rig.status.Snapshot().TimeLeft, c.left);
    }
}

// The rate is bytes × 1000 / elapsed ms and stays 0 while no time has passed, which keeps the
// division away from zero. TotalBytes counts every byte regardless.
TEST(OperationStatus, DataRateNeedsATickAndCountsFullDumps) {
    TStatusRig rig;
    rig.status.AddBytes(512);  // within the start tick
    EXPECT_EQ(rig.status.Snapshot().DataRate, 0u);
    EXPECT_EQ(rig.status.Snapshot().TotalBytes, 512);
    rig.Advance(500ms);
    rig.status.AddBytes(488);
    EXPECT_EQ(rig.status.Snapshot().DataRate, 2000u);  // 1000 bytes in 0.5 s

    // 32 MiB in 10 s: the byte count times 1000 needs more than 32 bits.
    TStatusRig big;
    big.Advance(10s);
    big.status.AddBytes(32 * 1024 * 1024);
    // 33554432 × 1000 = 33554432000, beyond the 4294967295 a 32-bit unsigned product can hold.
    // Divided by 10000 ms it is 3355443.2, truncated to 3355443.
    EXPECT_EQ(big.status.Snapshot().DataRate, 3355443u);
}

// Percent is Position × 100 / Max with the fraction dropped: 1 of 3 gives 33, and 65535 of 65536
// gives 99.998, shown as 99, so 100 appears only at Max. SetMax leaves the position alone, which
// is why a further step of 65534 reaches 65535.
TEST(OperationStatus, PercentAndStates) {
    TStatusRig rig;
    EXPECT_EQ(rig.status.Percent(), 0);  // Max 0
    rig.status.SetMax(3);
    rig.status.Step(1);
    EXPECT_EQ(rig.status.Percent(), 33);
    rig.status.SetMax(65536);
    rig.status.Step(65534);  // 65535 of 65536
    EXPECT_EQ(rig.status.Percent(), 99);

    // An error ends the running state and replaces the text. SetDone and SetCancelled still switch
    // the state after it.
    rig.status.SetError("Ошибка");
    EXPECT_TRUE(rig.status.IsError());
    EXPECT_FALSE(rig.status.IsRunning());
    EXPECT_EQ(rig.status.Snapshot().Text, "Ошибка");
    rig.status.SetDone("Готово");
    EXPECT_TRUE(rig.status.IsDone());
    rig.status.SetCancelled("Отменено");
    EXPECT_EQ(rig.status.Snapshot().State, TOperationStatus::stCancelled);
}

// The clock keeps moving after SetDone, yet Elapsed stays at the 3 s the operation took.
TEST(OperationStatus, ElapsedFreezesWhenTheOperationEnds) {
    TStatusRig rig;
    rig.Advance(3s);
    EXPECT_EQ(rig.status.Elapsed(), 3s);
    rig.status.SetDone("done");
    rig.Advance(5s);
    EXPECT_EQ(rig.status.Elapsed(), 3s);
}

// Cancel itself does not throw. The next Step raises EAbort with the cancel text before it moves
// the position, which stays at 1.
TEST(OperationStatus, CancelMakesTheNextStepRaiseTheSilentAbort) {
    TStatusRig rig;
    rig.status.SetMax(10);
    rig.status.Step(1);
    rig.status.Cancel();
    try {
        rig.status.Step(1);
        FAIL() << "no abort";
    } catch (const cronal::EAbort& e) {
        EXPECT_STREQ(e.what(), "Операция отменена");
    }
    EXPECT_EQ(rig.status.Snapshot().Position, 1);
}

// Start returns while Execute still blocks on the gate, so Busy is set and OnDone has not run yet.
// The inner scope destroys the thread before the counts and the use count are read.
TEST(OperationThread, StartReturnsWithBusySetAndOnDoneFollows) {
    auto op = std::make_shared<TBlockingOperation>();
    std::atomic<int> done{0};
    IOperation* seen = nullptr;
    {
        TOperationThread thread;
        // OnDone gets the operation by reference; `seen` confirms it is the very object handed to
        // Start.
        thread.OnDone = [&](TNotifyThread&, IOperation& o) {
            seen = &o;
            ++done;
        };
        thread.Start(op);
        EXPECT_TRUE(thread.Busy());
        EXPECT_EQ(done, 0);
        op->release.Open();
        thread.WaitFor();
        EXPECT_FALSE(thread.Busy());
        EXPECT_EQ(done, 1);
        EXPECT_EQ(seen, op.get());
    }
    EXPECT_EQ(op->executes, 1);
    EXPECT_EQ(op->cancels, 0);
    // Once the thread is gone, `op` is the only owner left.
    EXPECT_EQ(op.use_count(), 1) << "the thread dropped the operation";
}

// OnDone still runs after a Stop, and by then the thread reports Terminated.
TEST(OperationThread, StopCancelsTheRunningOperation) {
    auto op = std::make_shared<TBlockingOperation>();
    std::atomic<int> done{0};
    TOperationThread thread;
    thread.OnDone = [&](TNotifyThread& t, IOperation&) {
        EXPECT_TRUE(t.Terminated());
        ++done;
    };
    // Cancels ends at 1 below, so a Stop with no operation running calls no Cancel.
    thread.Stop();  // idle: nothing to cancel
    thread.Start(op);
    thread.Stop();
    thread.WaitFor();
    EXPECT_EQ(op->cancels, 1);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(thread.Busy());
}

// Execute throws after release, yet WaitFor returns normally, OnDone runs once and Busy clears, so
// the failure does not escape the worker.
TEST(OperationThread, AFailingOperationStillEndsWithOnDone) {
    auto op = std::make_shared<TBlockingOperation>();
    op->fail = true;
    std::atomic<int> done{0};
    TOperationThread thread;
    thread.OnDone = [&](TNotifyThread&, IOperation&) { ++done; };
    thread.Start(op);
    op->release.Open();
    thread.WaitFor();
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(thread.Busy());
}

// The second Start cancels the first before returning, so cancels is 1 at once. OnDone reports
// both, the first one first. Opening only the second gate is enough because Cancel already opened
// the first.
TEST(OperationThread, StartingAgainCancelsAndReplacesThePreviousOperation) {
    auto first = std::make_shared<TBlockingOperation>();
    auto second = std::make_shared<TBlockingOperation>();
    std::vector<IOperation*> done;
    TOperationThread thread;
    thread.OnDone = [&](TNotifyThread&, IOperation& o) { done.push_back(&o); };
    thread.Start(first);
    thread.Start(second);
    EXPECT_EQ(first->cancels, 1);
    EXPECT_TRUE(thread.Busy());
    second->release.Open();
    thread.WaitFor();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0], first.get());
    EXPECT_EQ(done[1], second.get());
}

// No OnDone and no WaitFor: leaving the scope with the operation blocked must cancel it. The
// counts read afterwards show one Execute and one Cancel.
TEST(OperationThread, DestroyingTheThreadCancelsAndWaits) {
    auto op = std::make_shared<TBlockingOperation>();
    {
        TOperationThread thread;
        thread.Start(op);
    }
    EXPECT_EQ(op->cancels, 1);
    EXPECT_EQ(op->executes, 1);
}

TEST(OperationThread, OnDoneRunsOnTheFrontEndThread) {
    // The test's thread plays the front end; waiting for the worker serves its synchronized call.
    std::atomic<int> wakeups{0};
    // The callback counts the wakeups the worker asks of the front end. One is expected, for the
    // OnDone call.
    cronal::tst::SetMainThread([&] { ++wakeups; });
    auto op = std::make_shared<TBlockingOperation>();
    std::thread::id onDoneThread;
    {
        TOperationThread thread;
        thread.OnDone = [&](TNotifyThread&, IOperation&) { onDoneThread = std::this_thread::get_id(); };
        thread.Start(op);
        op->release.Open();
        thread.WaitFor();
    }
    // Cleared only after the thread's scope, so this thread stays the front end for the whole life
    // of the worker.
    cronal::tst::ClearMainThread();
    // OnDone ran on the test's thread, the one waiting in WaitFor.
    EXPECT_EQ(onDoneThread, std::this_thread::get_id());
    EXPECT_EQ(wakeups, 1);
}

// The exception thrown by the call handed to Synchronize comes back out of Synchronize on the
// worker, where it is caught and its text kept. SetMainThread makes the test's thread the front
// end, which runs the call while it waits in WaitFor.
TEST(NotifyThread, SynchronizeRaisesTheErrorOfTheCallOnTheWorker) {
    cronal::tst::SetMainThread();
    std::string error;
    TNotifyThread worker([&](TNotifyThread& t) {
        try {
            t.Synchronize([] { throw cronal::Exception("on the front end"); });
        } catch (const cronal::Exception& e) {
            error = e.what();
        }
    });
    worker.Start();
    worker.WaitFor();
    cronal::tst::ClearMainThread();
    EXPECT_EQ(error, "on the front end");
}
