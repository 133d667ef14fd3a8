// The byte channel of the serial-like connections.
//
// ISerialPort is what every serial-like port offers (this termios port, the FTDI serial port,
// a host's port that forwards to the driver); hosts may reach it through the driver, so the order
// of its operations is fixed. TSerialPort is the port on a Linux tty or on a raw TCP serial
// server. A port name is:
//   - a device path ("/dev/ttyUSB0"), or a bare tty name ("ttyUSB0", taken from /dev);
//   - "COMn", the n-th serial port, /dev/ttyS{n-1};
//   - "tcp://host:port", a raw TCP serial server (ser2net, the emulator's --tcp); such a port
//     has no modem lines and no line speed of its own.
// The port opens lazily, is opened exclusively, runs raw 8N1 at the stored rate and keeps the
// five time-outs of a Win32 port: every single read waits at most the limited values, and Read
// keeps reading until its full deadline.
//
// A port that cannot be opened says why: held by another program (-1, no link for now, as a TCP
// server that refuses or cannot be reached), no permission (naming the group to join), no such
// device. A TCP connection the server closes or resets is no link (-1) naming the port, and is
// connected again by the next operation. Every setting is read and changed under the port's lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/Errors.h"
#include "common/FileWrite.h"
#include "common/Types.h"
#include "driver/connections/SerialTcpChannel.h"
#include "driver/connections/SerialTtyChannel.h"
#include "driver/protocol/CrConnection.h"

namespace cronal {

// Raised only when a port cannot be opened for a reason to fix (no such device, no permission, a
// bad name): "Невозможно открыть порт \"<name>\": <reason>". A port held by another program is
// EDriverError -1 with the same words.
class ESerialPortException : public Exception {
public:
    explicit ESerialPortException(const std::string& message) : Exception(message) {}
};

// The five time-outs, in milliseconds, in the order of SetTimeouts.
struct TSerialTimeouts {
    int32_t ReadIntervalTimeout = 0;
    int32_t ReadTotalTimeoutMultiplier = 0;
    int32_t ReadTotalTimeoutConstant = 0;
    int32_t WriteTotalTimeoutMultiplier = 0;
    int32_t WriteTotalTimeoutConstant = 0;
    bool operator==(const TSerialTimeouts&) const = default;
};

class ISerialPort {
public:
    virtual ~ISerialPort() = default;

    virtual void Open() = 0;            // opens the port if it is not open
    virtual void Close() = 0;           // closes it; clears the cancel flag in every case
    virtual void Purge() = 0;           // discards both buffers
    virtual void Reset() = 0;           // clears the cancel flag
    virtual void Flush() = 0;           // pushes buffered output to the line
    virtual void CancelIO() = 0;        // sets the cancel flag (any thread, no lock)
    virtual void CheckCancelled() = 0;  // EAbort when the cancel flag is set
    virtual bool Opened() = 0;
    virtual void Write(const ByteString& data) = 0;  // all bytes, or EDriverError -1
    virtual ByteString Read(int32_t count) = 0;      // exactly count bytes, or EDriverError -1
    virtual void SetDTR(bool value) = 0;
    virtual void SetRTS(bool value) = 0;
    virtual int32_t GetBaudRate() = 0;
    virtual bool GetDTR() = 0;  // the state last set, not read back from the line
    virtual bool GetRTS() = 0;
    virtual void SetBaudRate(int32_t value) = 0;
    virtual std::string GetPortName() = 0;
    virtual void SetPortName(const std::string& value) = 0;
    virtual void SetTimeout(int32_t value) = 0;  // SetTimeouts(value, 0, value, 0, value)
    virtual void SetTimeouts(int32_t readIntervalTimeout, int32_t readTotalTimeoutMultiplier,
                             int32_t readTotalTimeoutConstant, int32_t writeTotalTimeoutMultiplier,
                             int32_t writeTotalTimeoutConstant) = 0;
};

class TSerialPort : public ISerialPort, private ISerialWaiter {
public:
    // The longest single wait handed to the port for one read call; Read itself waits up to
    // its full deadline.
    static constexpr int32_t MaxReadTotalTimeoutConstant = 1000;
    // The pause after closing an open tty before this port opens the same tty again (the device
    // and some adapters need it). It is waited for at that open, never at the close, and never for
    // a TCP port.
    static constexpr int32_t DefaultClosePause = 1000;

    TSerialPort();
    ~TSerialPort() override;
    TSerialPort(const TSerialPort&) = delete;
    TSerialPort& operator=(const TSerialPort&) = delete;

    void Open() override;
    void Close() override;
    void Purge() override;
    void Reset() override;
    void Flush() override;
    void CancelIO() override;
    void CheckCancelled() override;
    bool Opened() override;
    void Write(const ByteString& data) override;
    ByteString Read(int32_t count) override;
    void SetDTR(bool value) override;
    void SetRTS(bool value) override;
    int32_t GetBaudRate() override;
    bool GetDTR() override;
    bool GetRTS() override;
    void SetBaudRate(int32_t value) override;
    std::string GetPortName() override;
    void SetPortName(const std::string& value) override;
    void SetTimeout(int32_t value) override;
    void SetTimeouts(int32_t readIntervalTimeout, int32_t readTotalTimeoutMultiplier,
                     int32_t readTotalTimeoutConstant, int32_t writeTotalTimeoutMultiplier,
                     int32_t writeTotalTimeoutConstant) override;

    // The stored time-outs (Read uses them in full for its deadline).
    TSerialTimeouts GetTimeouts() const;
    // The pause before reopening a tty this port closed, DefaultClosePause unless changed (tools
    // and tests that reopen a port they know may shorten it).
    void SetClosePause(int32_t milliseconds) { tty_.SetClosePause(milliseconds); }

    // What a port name reaches: the device path of a tty, or the name itself for tcp://.
    static std::string DevicePath(const std::string& portName);
    static bool IsNetworkName(const std::string& portName);

private:
    using TClock = TSerialClock;
    using TTime = TSerialTime;

    void ApplySettings();  // line speed, 8N1 raw, DTR and RTS from the flags
    void ApplyTimeouts();  // hands the stored values, limited, to the single reads
    // One read call: waits at most the port's time-outs, returns what arrived (maybe nothing).
    size_t ReadOnce(char* buffer, size_t count);
    // The input queue: bytes taken off the line and not yet read.
    size_t TakeReceived(char* buffer, size_t count);
    void ReceiveAvailable();  // one non-blocking read of what the line has
    void DiscardReceived();
    // Waits until fd is readable or writable, the time runs out (false) or CancelIO wakes it
    // (EAbort). Without a time it waits for one of the other two.
    bool WaitPort(int fd, short events, const TTime* until) override;
    void DrainCancelEvent();
    [[noreturn]] void RaiseOSError(const std::string& what, int errorCode);
    // A connection the other end closed or reset: closed here, EDriverError -1 naming the port.
    [[noreturn]] void RaiseConnectionLost();

    std::atomic<int> fd_{-1};
    TTtyChannel tty_;
    TTcpChannel tcp_;
    ISerialChannel* channel_ = &tty_;  // the line fd_ belongs to
    int32_t baudRate_ = 57600;
    bool rts_ = false;
    bool dtr_ = false;
    std::string portName_ = "/dev/ttyS0";
    std::atomic<bool> cancelled_{false};
    TSerialTimeouts timeouts_{1000, 0, 10000, 0, 1000};
    TSerialTimeouts portTimeouts_{};  // what single read and write calls use
    ByteString received_;  // the input queue, from receivedPos_ on
    size_t receivedPos_ = 0;
    mutable std::recursive_mutex lock_;
    TFileDescriptor cancelEvent_;  // eventfd that wakes a waiting read or write on CancelIO
};

using TSerialPortPtr = std::shared_ptr<TSerialPort>;

}  // namespace cronal
