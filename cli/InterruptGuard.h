// Ctrl-C (SIGINT) and SIGTERM while a long job of cronal runs. The first one sets a flag that the
// job looks at, so that it stops cleanly where it can (after the page, line, receipt or command in
// progress), and says that a second one ends the program at once; the second one does: the signal's
// default action is back in force after the first.
#pragma once

#include <signal.h>

#include <atomic>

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

}  // namespace cronal::cli
