// eklz-emu as a child process for one test or benchmark, on a fresh pseudo-terminal or a free TCP
// port (the emulator prints where it listens on its first output line). It is stopped when the
// object goes, and dies with this process if that ends any other way.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace cronal::test {

// One command to a running emulator's control socket (its --control PATH); the reply line. Throws
// when the socket cannot be reached.
std::string EmulatorControl(const std::string& socketPath, const std::string& command);

class TEmulator {
public:
    enum class TTransport { Pty, Tcp };
    static constexpr TTransport Pty = TTransport::Pty;
    static constexpr TTransport Tcp = TTransport::Tcp;

    // On a fresh pseudo-terminal or a free TCP port, with its log and (unless extra names one with
    // --control) its control socket in a temporary folder of its own; extra: further eklz-emu
    // options (--pace, --baud 115200, ...).
    TEmulator(const std::string& program, TTransport transport, const std::vector<std::string>& extra = {});
    // With exactly the options given (a transport among them); its error output goes to logFile
    // (appended), or is left to this process's when logFile is empty. A --control PATH among the
    // options is the socket Control() talks to.
    TEmulator(const std::string& program, const std::vector<std::string>& options, const std::string& logFile);
    ~TEmulator();
    TEmulator(const TEmulator&) = delete;
    TEmulator& operator=(const TEmulator&) = delete;

    // "pty" or "tcp", as test parameters name the transports.
    static TTransport TransportNamed(const std::string& name);

    // The port name a host uses: the pseudo-terminal's path or tcp://127.0.0.1:port.
    const std::string& Where() const { return where_; }
    // The TCP port number (0 on a pseudo-terminal).
    int TcpPort() const;

    // One control command; the emulator's one-line reply ("OK ...", "ERR ..."; "ERR cannot connect
    // ..." when its control socket cannot be reached).
    std::string Control(const std::string& command) const;
    // Frames with a correct checksum the emulator received for a command code; -1 when unknown.
    long FramesReceived(int code) const;
    // What the emulator logged so far.
    std::string Log() const;
    const std::string& ControlPath() const { return controlPath_; }

    // The emulator's process (one thread), for benchmarks that place it on a processor.
    pid_t Pid() const { return pid_; }

    // SIGTERM, then SIGKILL when it has not ended after a while; its exit status (-1 when a signal
    // ended it). StoppedOnTerm() says whether SIGTERM was enough.
    int Stop();
    bool StoppedOnTerm() const { return stoppedOnTerm_; }

private:
    void Spawn(const std::vector<std::string>& args, const std::string& logFile, bool appendLog);

    std::unique_ptr<TempDir> dir_;
    std::string controlPath_;
    std::string logPath_;
    std::string where_;
    pid_t pid_ = -1;
    int exitStatus_ = -1;
    bool stoppedOnTerm_ = true;
};

}  // namespace cronal::test
