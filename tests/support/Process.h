// Programs run by the tests and benchmarks as child processes: run to their end with their output
// and exit status (optionally under a memory and a time limit), or kept running in the background
// with their error output on a pipe, to be interrupted. A child never outlives the process that
// started it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace cronal::test {

// Extra environment of a child: NAME=VALUE; an empty value removes the variable.
using TEnvironment = std::vector<std::pair<std::string, std::string>>;

struct TRunResult {
    int ExitCode = -1;  // 128 + the signal when a signal ended it
    std::string Out, Err;
};

struct TRunLimits {
    size_t AddressSpace = 0;  // bytes of address space (RLIMIT_AS); 0: no limit
    int Seconds = 0;          // a run that outlives this is killed (exit 128 + SIGKILL); 0: no limit
};

// Runs a program (args[0] is its path) to its end. Its standard input is /dev/null: it never sees
// a terminal.
TRunResult RunProgram(const std::vector<std::string>& args, const TEnvironment& env = {},
                      const TRunLimits& limits = {});

// A program running in the background: its standard input is /dev/null, its error output is read
// through a pipe, its standard output too when asked for (else it goes to /dev/null). A child
// still running when the object goes is killed.
class TChildProcess {
public:
    TChildProcess(const std::vector<std::string>& args, const TEnvironment& env = {}, bool captureOut = false);
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signal) const;

    // Reads the error output until `done` holds for all of it read so far; false when it ended, or
    // no byte came for `quiet`, first.
    bool ReadErrUntil(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds quiet);
    // Reads the error output until it ends (or no byte comes for `quiet`).
    void ReadErrToEnd(std::chrono::milliseconds quiet = std::chrono::minutes(1));
    // Reads what the error output holds now without waiting, then closes it (for a child that has ended).
    void DrainErr();
    const std::string& Err() const { return err_; }
    // Reads the standard output (when captured) until it ends.
    std::string ReadOutToEnd();

    // Whether the child still runs (it is reaped when it has ended).
    bool Running();
    // Waits up to `limit` for the child to end; whether it did.
    bool WaitFor(std::chrono::milliseconds limit);
    // Waits for the child to end; its raw wait status.
    int Wait();
    // The raw wait status of the ended child.
    int Status() const { return status_; }

private:
    pid_t pid_ = -1;
    int err_fd_ = -1;
    int out_fd_ = -1;
    int status_ = 0;
    std::string err_;
};

}  // namespace cronal::test
