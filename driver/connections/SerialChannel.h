// The line under TSerialPort: a tty (termios) or a raw TCP serial server.
//
// TSerialPort keeps the descriptor, the input queue, the time-outs, the cancel and the one read
// loop; a channel opens and closes its kind of line, moves bytes with one non-blocking call, says
// which failures mean the other end dropped the connection, and drives the line settings it has.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace cronal {

using TSerialClock = std::chrono::steady_clock;
using TSerialTime = TSerialClock::time_point;

// What a channel uses of its port while it opens: the cancel check, and the wait CancelIO ends.
class ISerialWaiter {
public:
    virtual void CheckCancelled() = 0;
    // Waits until fd is ready for events, the time runs out (false) or CancelIO wakes it (EAbort).
    // Without a time it waits for one of the other two.
    virtual bool WaitPort(int fd, short events, const TSerialTime* until) = 0;

protected:
    ~ISerialWaiter() = default;
};

// The line settings the port keeps and hands to the channel at every open and change.
struct TSerialLine {
    int32_t baudRate = 0;
    bool dtr = false;
    bool rts = false;
};

enum class TModemLine { Dtr, Rts };

class ISerialChannel {
public:
    virtual ~ISerialChannel() = default;

    // Opens the line a port name reaches and returns its non-blocking descriptor; a line that
    // cannot be opened raises the port's open errors.
    virtual int Open(const std::string& portName, ISerialWaiter& waiter) = 0;
    // Closes a descriptor Open returned, when the port itself closes.
    virtual void Close(int fd, const std::string& portName) = 0;
    // Line speed, raw 8N1, DTR and RTS; a line without settings of its own keeps them.
    virtual void ApplySettings(int fd, const std::string& portName, const TSerialLine& line) = 0;
    // Drives one modem line; mustExist says whether a line without modem lines is an error.
    virtual void SetModemLine(int fd, const std::string& portName, TModemLine line, bool value,
                              bool mustExist) = 0;
    // One non-blocking transfer, as read(2) and write(2) answer.
    virtual ssize_t Receive(int fd, char* buffer, size_t count) = 0;
    virtual ssize_t Send(int fd, const char* data, size_t count) = 0;
    // Whether the end of input, or this error of a transfer, means the other end let the
    // connection go (the port closes it and the next operation connects again) rather than a
    // device that is gone.
    virtual bool LostOnHangUp() const = 0;
    virtual bool IsConnectionLost(int error) const = 0;
    // Discards what the line holds in both directions, as far as the line allows.
    virtual void Purge(int fd) = 0;
    // Waits until buffered output is on the line.
    virtual void Flush(int fd, const std::string& portName) = 0;
};

// "Невозможно открыть порт \"<name>\": <reason>", the words of every open error.
std::string SerialOpenErrorText(const std::string& portName, const std::string& reason);
// A system call of the port that failed, named with the port.
[[noreturn]] void RaiseSerialOSError(const std::string& portName, const std::string& what, int errorCode);

}  // namespace cronal
