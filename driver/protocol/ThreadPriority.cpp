/*
 * Raises the calling thread's priority and can undo it. Raise first tries real-time SCHED_FIFO, at
 * the system maximum or else at RLIMIT_RTPRIO, and only then a lower nice value. It records which
 * of the two it changed, and Restore puts back exactly those on the same thread.
 */
#include "driver/protocol/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cronal {

namespace {

pid_t ThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

bool SetRealTime(int priority, int& error) {
    sched_param param{};
    param.sched_priority = priority;
    error = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param);
    return error == 0;
}

bool SetNice(int nice, int& error) {
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId()), nice) == 0) return true;
    error = errno;
    return false;
}

}  // namespace

bool TThreadPriority::Raise(std::string& errorText) {
    // Both flags are reset first so that Restore undoes only the changes of this call.
    policyChanged_ = false;
    niceChanged_ = false;

    sched_param param{};
    // If the policy cannot be read, the real-time attempts are skipped and only the nice value is
    // tried.
    if (::pthread_getschedparam(::pthread_self(), &oldPolicy_, &param) == 0) {
        oldSchedPriority_ = param.sched_priority;
        static const int highest = ::sched_get_priority_max(SCHED_FIFO);  // fixed for the system
        int error = 0;
        if (SetRealTime(highest, error)) {
            policyChanged_ = true;
            return true;
        }
        // Without the capability the soft RLIMIT_RTPRIO is the ceiling; take it when it is
        // still above the thread's present real-time priority.
        const bool realTime = oldPolicy_ == SCHED_FIFO || oldPolicy_ == SCHED_RR;
        const int present = realTime ? oldSchedPriority_ : 0;
        rlimit limit{};
        if (::getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
            static_cast<int>(limit.rlim_cur) > present && static_cast<int>(limit.rlim_cur) < highest &&
            SetRealTime(static_cast<int>(limit.rlim_cur), error)) {
            policyChanged_ = true;
            return true;
        }
        // A thread already under FIFO or RR is left as it is and still counts as raised.
        if (realTime) return true;  // already real-time: the nice value plays no part
    }

    // getpriority can legitimately return -1, so errno is cleared first to tell a failure from a
    // nice value of -1.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId()));
    if (nice == -1 && errno != 0) {
        errorText = std::strerror(errno);
        return false;
    }
    oldNice_ = nice;
    int error = 0;
    if (SetNice(-20, error)) {
        // A thread that was already at -20 records no change, so Restore leaves its nice value
        // alone.
        niceChanged_ = nice != -20;
        return true;
    }
    errorText = std::strerror(error);
    // Without the capability RLIMIT_NICE allows nice values down to 20 - limit.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        // Example: a limit of 25 allows a nice value down to -5. That value is taken only when it
        // is lower than the present nice value.
        const int lowest = 20 - static_cast<int>(limit.rlim_cur);
        int ignored = 0;
        if (lowest < nice && SetNice(lowest, ignored)) {
            niceChanged_ = true;
            errorText.clear();
            return true;
        }
    }
    return false;
}

void TThreadPriority::Restore() {
    // Each flag is cleared after use, so a second Restore does nothing.
    if (policyChanged_) {
        sched_param param{};
        param.sched_priority = oldSchedPriority_;
        ::pthread_setschedparam(::pthread_self(), oldPolicy_, &param);
        policyChanged_ = false;
    }
    if (niceChanged_) {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId()), oldNice_);
        niceChanged_ = false;
    }
}

}  // namespace cronal
