// Ctrl-C (SIGINT) and SIGTERM while a long job of cronal runs. The first one sets a flag that the
// job looks at, so that it stops cleanly where it can (after the page, line, receipt or command in
// progress), and says that a second one ends the program at once; the second one does: the signal's
// default action is back in force after the first.
#pragma once

#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace cronal::cli {

class TInterruptGuard {
public:
    // Clears the flag and catches the signals until destroyed.
    TInterruptGuard();
    ~TInterruptGuard();
    TInterruptGuard(const TInterruptGuard&) = delete;
    TInterruptGuard& operator=(const TInterruptGuard&) = delete;

    // Set by the first signal.
    static const std::atomic<bool>& Interrupted();

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

// While it lives, a thread watches the interrupt flag and, `grace` after it is set, calls `cancel`
// (the device's CancelIO) once, so that an exchange in progress does not wait for a silent device's
// time-out. For jobs whose own loop looks at the flag only between exchanges; a grace lets a job
// that stops at a clean point (after a receipt) get there when the device answers.
class TCancelOnInterrupt {
public:
    explicit TCancelOnInterrupt(std::function<void()> cancel,
                                std::chrono::milliseconds grace = std::chrono::milliseconds(0));
    ~TCancelOnInterrupt() = default;  // the thread is asked to stop and joined
    TCancelOnInterrupt(const TCancelOnInterrupt&) = delete;
    TCancelOnInterrupt& operator=(const TCancelOnInterrupt&) = delete;

private:
    std::jthread watcher_;
};

}  // namespace cronal::cli
