// Serves the emulator over file descriptors on one poll loop: a pseudo-terminal, a TCP listener (one
// client at a time: a second one is reset as soon as it connects) or one end of a socket pair, plus an optional control socket. With pacing, bytes
// go out and are taken in no faster than the line speed allows (10 bits per byte). On a pseudo-terminal
// the host's speed is read from the terminal settings, so a host at another speed is not heard.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "emulator/EmuCore.h"

namespace cronal::emu {

struct TServeOptions {
    bool Pace = false;
    std::string StatePath;        // saved when the state changed, at most every SaveIntervalMs, and on exit
    int SaveIntervalMs = 500;
};

class TEmuServer {
public:
    TEmuServer(std::shared_ptr<TEklzEmulator> emu, TServeOptions options = {});
    ~TEmuServer();
    TEmuServer(const TEmuServer&) = delete;
    TEmuServer& operator=(const TEmuServer&) = delete;

    // Transports; set up one before Run or Start. Each throws std::runtime_error when it fails.
    std::string OpenPty();                              // the slave's path
    int ListenTcp(const std::string& host, int port);  // the port bound (port 0 picks a free one)
    int OpenSocketPair();                               // the host's end; the caller closes it
    void OpenControl(const std::string& path);          // unix stream socket, one command per line

    // Runs the loop in the calling thread until RequestStop; or on a thread of its own.
    void Run();
    void Start();
    // Asks the loop to end; safe from a signal handler and from any thread.
    void RequestStop();
    // RequestStop, then waits for the thread started by Start.
    void Stop();

    TEklzEmulator& Emulator() { return *emu_; }

private:
    struct TControlClient {
        int Fd;
        std::string Buffer;
    };

    struct TPollSet;

    // One turn of the loop: the line's and the state file's work that is due, the descriptors to
    // wait on and when to wake at the latest, then the descriptors that woke.
    void ServeDue(EmuTime now);
    std::optional<EmuTime> WakeAt() const;
    TPollSet WatchedDescriptors() const;
    void ServeReady(const TPollSet& set);

    void CloseLine();
    void ReadLine();
    void PumpInput(EmuTime now);
    void PumpOutput(EmuTime now);
    void PollHostSpeed();
    void AcceptTcp();
    void AcceptControl();
    bool ServeControl(TControlClient& client);
    void MaybeSave(bool force);
    std::chrono::nanoseconds ByteTime() const;

    std::shared_ptr<TEklzEmulator> emu_;
    TServeOptions options_;
    int wake_[2] = {-1, -1};
    int lineFd_ = -1;
    int termiosFd_ = -1;  // the pseudo-terminal's slave, kept open to read its settings
    bool lineIsPty_ = false;
    int listenFd_ = -1;
    int controlFd_ = -1;
    std::string controlPath_;
    std::vector<TControlClient> controlClients_;
    ByteString inQueue_;   // received, not yet given to the device (pacing)
    ByteString outQueue_;  // taken from the device, not yet written
    EmuTime inFreeAt_{}, outFreeAt_{};
    EmuTime lastSave_{};
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace cronal::emu
