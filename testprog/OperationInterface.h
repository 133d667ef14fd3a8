// What the operation thread runs: a long job that can be asked to stop.
#pragma once

namespace cronal::tst {

class IOperation {
public:
    virtual ~IOperation() = default;
    // Called from another thread while Execute runs; asks it to end soon.
    virtual void Cancel() = 0;
    // The job itself, on the operation thread. Errors it raises are written to the log.
    virtual void Execute() = 0;
};

}  // namespace cronal::tst
