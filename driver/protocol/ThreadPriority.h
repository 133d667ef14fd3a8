// Raises the calling thread to the highest scheduling priority the process may take for the
// length of one exchange, so that millisecond byte time-outs and bus signal delays are met,
// and puts the previous priority back afterwards.
#pragma once

#include <string>

namespace cronal {

class TThreadPriority {
public:
    virtual ~TThreadPriority() = default;

    // Tries, in order: the highest real-time priority (SCHED_FIFO), the real-time priority
    // RLIMIT_RTPRIO allows, the lowest nice value, the lowest nice value RLIMIT_NICE allows.
    // Returns false with the system's text in `errorText` when nothing could be raised.
    virtual bool Raise(std::string& errorText);
    // Puts back what the last Raise changed; does nothing when it changed nothing.
    virtual void Restore();

private:
    bool policyChanged_ = false;
    int oldPolicy_ = 0;
    int oldSchedPriority_ = 0;
    bool niceChanged_ = false;
    int oldNice_ = 0;
};

}  // namespace cronal
