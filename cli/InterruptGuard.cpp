/*
 * Keeps one process-wide interrupt flag that the SIGINT/SIGTERM handler sets and long jobs read. A
 * TInterruptGuard installs the handler for its lifetime and restores the saved handlers when it is
 * destroyed. TCancelOnInterrupt runs a watcher thread that polls the same flag every 20 ms; once
 * the flag is set, it waits the grace period and then calls cancel a single time.
 */
#include "cli/InterruptGuard.h"

#include <unistd.h>

#include <chrono>
#include <optional>

namespace cronal::cli {

namespace {

std::atomic<bool> g_interrupted{false};

extern "C" void OnInterrupt(int) {
    g_interrupted = true;
    // Only async-signal-safe calls here.
    static const char kNote[] = "\nОстановка... Повторное Ctrl-C завершит программу сразу\n";
    ssize_t written = ::write(STDERR_FILENO, kNote, sizeof kNote - 1);
    (void)written;
}

}  // namespace

TInterruptGuard::TInterruptGuard() {
    // The flag is cleared on each construction, so a signal from an earlier job does not stop this
    // one.
    g_interrupted = false;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    // The handler runs once; the next signal has its default effect and ends the program.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
}

TInterruptGuard::~TInterruptGuard() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
}

const std::atomic<bool>& TInterruptGuard::Interrupted() { return g_interrupted; }

TCancelOnInterrupt::TCancelOnInterrupt(std::function<void()> cancel, std::chrono::milliseconds grace)
    : watcher_([cancel = std::move(cancel), grace](std::stop_token stop) {
          using Clock = std::chrono::steady_clock;
          std::optional<Clock::time_point> due;
          while (!stop.stop_requested()) {
              // The deadline is fixed at the first poll that sees the flag; with zero grace,
              // cancel runs in that same pass.
              if (g_interrupted && !due) due = Clock::now() + grace;
              if (due && Clock::now() >= *due) {
                  cancel();
                  return;
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
      }) {}

}  // namespace cronal::cli
