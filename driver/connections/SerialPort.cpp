// The serial port: the one read loop with its time-outs and cancel, over a tty or a TCP channel.
#include "driver/connections/SerialPort.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "common/LogFile.h"
#include "driver/protocol/DriverError.h"
#include "driver/protocol/ResultCodes.h"

namespace cronal {

// ---------------------------------------------------------------------------------------------
// Port names

bool TSerialPort::IsNetworkName(const std::string& portName) { return TTcpChannel::IsNetworkName(portName); }

std::string TSerialPort::DevicePath(const std::string& portName) {
    if (IsNetworkName(portName)) return portName;
    return TTtyChannel::DevicePath(portName);
}

// ---------------------------------------------------------------------------------------------
// Life cycle

TSerialPort::TSerialPort() {
    cancelEvent_ = TFileDescriptor(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!cancelEvent_) throw MakeOSError("eventfd", errno);
    tty_.SetClosePause(DefaultClosePause);
    Logger().Debug("TSerialPort.Create");
}

TSerialPort::~TSerialPort() {
    Logger().Debug("TSerialPort.Destroy");
    Close();
}

void TSerialPort::Open() {
    CheckCancelled();
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (fd_ >= 0) return;
    ISerialChannel& channel = IsNetworkName(portName_) ? static_cast<ISerialChannel&>(tcp_) : tty_;
    fd_ = channel.Open(portName_, *this);
    channel_ = &channel;
    // A failure in the settings leaves the port open, as a failed settings call on an open port
    // would; the next baud-rate change applies them again.
    ApplySettings();
    ApplyTimeouts();
}

void TSerialPort::RaiseConnectionLost() {
    // The socket is of no use any more: the next operation connects again.
    ::close(fd_);
    fd_ = -1;
    DiscardReceived();
    throw EDriverError(ResultNoLink, "Нет связи с устройством: порт \"" + portName_ +
                                         "\" закрыл соединение (занят другой программой или сервер остановлен)");
}

void TSerialPort::Close() {
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (fd_ >= 0) {
            // A tty remembers the close: its next open waits for the rest of the pause.
            channel_->Close(fd_, portName_);
            fd_ = -1;
            DiscardReceived();
        }
    }
    Reset();
}

// ---------------------------------------------------------------------------------------------
// Settings

void TSerialPort::ApplySettings() { channel_->ApplySettings(fd_, portName_, {baudRate_, dtr_, rts_}); }

void TSerialPort::ApplyTimeouts() {
    if (fd_ < 0) return;
    portTimeouts_ = timeouts_;
    portTimeouts_.ReadTotalTimeoutConstant =
        std::min(timeouts_.ReadTotalTimeoutConstant, MaxReadTotalTimeoutConstant);
}

void TSerialPort::SetBaudRate(int32_t value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (value == baudRate_) return;
    baudRate_ = value;
    if (fd_ >= 0) ApplySettings();
}

int32_t TSerialPort::GetBaudRate() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return baudRate_;
}

std::string TSerialPort::GetPortName() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return portName_;
}

void TSerialPort::SetPortName(const std::string& value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (value == portName_) return;
    Close();
    portName_ = value;
}

void TSerialPort::SetTimeout(int32_t value) { SetTimeouts(value, 0, value, 0, value); }

void TSerialPort::SetTimeouts(int32_t readIntervalTimeout, int32_t readTotalTimeoutMultiplier,
                              int32_t readTotalTimeoutConstant, int32_t writeTotalTimeoutMultiplier,
                              int32_t writeTotalTimeoutConstant) {
    TSerialTimeouts value{readIntervalTimeout, readTotalTimeoutMultiplier, readTotalTimeoutConstant,
                          writeTotalTimeoutMultiplier, writeTotalTimeoutConstant};
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (value == timeouts_) return;
    timeouts_ = value;
    ApplyTimeouts();
}

TSerialTimeouts TSerialPort::GetTimeouts() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return timeouts_;
}

void TSerialPort::SetDTR(bool value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Open();
    channel_->SetModemLine(fd_, portName_, TModemLine::Dtr, value, true);
    dtr_ = value;
}

void TSerialPort::SetRTS(bool value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Open();
    channel_->SetModemLine(fd_, portName_, TModemLine::Rts, value, true);
    rts_ = value;
}

bool TSerialPort::GetDTR() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return dtr_;
}

bool TSerialPort::GetRTS() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return rts_;
}

bool TSerialPort::Opened() { return fd_ >= 0; }

// ---------------------------------------------------------------------------------------------
// Cancel

void TSerialPort::Reset() {
    // A wake-up CancelIO left in the event is drained by the next wait that sees it.
    cancelled_ = false;
}

void TSerialPort::CancelIO() {
    cancelled_ = true;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t rc = ::write(cancelEvent_.Get(), &one, sizeof(one));
}

void TSerialPort::CheckCancelled() {
    if (cancelled_) RaiseCancelled();
}

void TSerialPort::DrainCancelEvent() {
    uint64_t value;
    [[maybe_unused]] ssize_t rc = ::read(cancelEvent_.Get(), &value, sizeof(value));
}

// ---------------------------------------------------------------------------------------------
// Transfers

void TSerialPort::RaiseOSError(const std::string& what, int errorCode) {
    RaiseSerialOSError(portName_, what, errorCode);
}

bool TSerialPort::WaitPort(int fd, short events, const TTime* until) {
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {cancelEvent_.Get(), POLLIN, 0}};
        int wait = -1;
        if (until) {
            // Rounded up, so that the wait never ends before its time.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - TClock::now()).count();
            wait = int(std::clamp<int64_t>(left, 0, 1 << 30));
        }
        if (::poll(fds, 2, wait) < 0) {
            if (errno == EINTR) continue;
            RaiseOSError("poll", errno);
        }
        if (fds[1].revents & POLLIN) {
            if (cancelled_) RaiseCancelled();
            DrainCancelEvent();  // a wake-up left behind by a cancel that Reset has undone
        }
        if (fds[0].revents) return true;  // ready, or hung up: the next call tells which
        if (until && TClock::now() >= *until) return false;
    }
}

size_t TSerialPort::TakeReceived(char* buffer, size_t count) {
    const size_t n = std::min(count, received_.size() - receivedPos_);
    std::memcpy(buffer, received_.data() + receivedPos_, n);
    receivedPos_ += n;
    if (receivedPos_ == received_.size()) {
        received_.clear();
        receivedPos_ = 0;
    }
    return n;
}

void TSerialPort::ReceiveAvailable() {
    // Whatever the line has is taken in one call and kept for the reads that follow, as the
    // driver's input queue of a Win32 port would keep it.
    char chunk[4096];
    for (;;) {
        ssize_t rc = channel_->Receive(fd_, chunk, sizeof chunk);
        if (rc > 0) {
            received_.append(chunk, size_t(rc));
            return;
        }
        if (rc == 0) {
            // The other end hung up: the device is gone, or the server let the connection go.
            if (channel_->LostOnHangUp()) RaiseConnectionLost();
            RaiseNoLink();
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        if (channel_->IsConnectionLost(errno)) RaiseConnectionLost();
        RaiseOSError("read", errno);
    }
}

void TSerialPort::DiscardReceived() {
    received_.clear();
    receivedPos_ = 0;
}

size_t TSerialPort::ReadOnce(char* buffer, size_t count) {
    // One read call with the port's time-outs: the total time-out (multiplier x count +
    // constant, when either is set) bounds the whole call, the interval time-out the gap
    // between two bytes once the first has come; with neither the call waits for all bytes.
    using std::chrono::milliseconds;
    const TSerialTimeouts& t = portTimeouts_;
    const bool hasTotal = t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0;
    const TTime totalEnd =
        TClock::now() + milliseconds(int64_t(t.ReadTotalTimeoutMultiplier) * int64_t(count) +
                                     t.ReadTotalTimeoutConstant);
    TTime lastByte{};
    size_t got = 0;
    for (;;) {
        const size_t taken = TakeReceived(buffer + got, count - got);
        if (taken > 0) {
            got += taken;
            if (got == count) return got;
            lastByte = TClock::now();
        }
        // Win32's "return at once with what is there".
        if (t.ReadIntervalTimeout == -1 && !hasTotal) {
            ReceiveAvailable();
            return got + TakeReceived(buffer + got, count - got);
        }
        std::optional<TTime> until;
        if (hasTotal) until = totalEnd;
        if (t.ReadIntervalTimeout > 0 && got > 0) {
            TTime gapEnd = lastByte + milliseconds(t.ReadIntervalTimeout);
            if (!until || gapEnd < *until) until = gapEnd;
        }
        if (!WaitPort(fd_, POLLIN, until ? &*until : nullptr)) return got;
        ReceiveAvailable();
    }
}

ByteString TSerialPort::Read(int32_t count) {
    ByteString data;
    if (count <= 0) return data;
    CheckCancelled();
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Open();
    const TTime start = TClock::now();
    data.resize(size_t(count));
    size_t have = 0;
    while (have < size_t(count)) {
        CheckCancelled();
        const size_t got = ReadOnce(data.data() + have, size_t(count) - have);
        have += got;
        // The full stored constant counts here, not the limited one of the single reads; the
        // check follows every read, also the one that completed the data, in whole
        // milliseconds. A single read that ran out of time at the deadline itself ends the
        // wait too, rather than starting another one.
        const auto deadline = std::chrono::milliseconds(int64_t(count) * timeouts_.ReadTotalTimeoutMultiplier +
                                                        timeouts_.ReadTotalTimeoutConstant);
        const auto elapsed = TClock::now() - start;
        if (std::chrono::floor<std::chrono::milliseconds>(elapsed) > deadline ||
            (have < size_t(count) && elapsed >= deadline)) {
            RaiseNoLink();
        }
    }
    return data;
}

void TSerialPort::Write(const ByteString& data) {
    if (data.empty()) return;
    CheckCancelled();
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Open();
    // The write time-out bounds the whole write; with neither value set the write waits.
    const TSerialTimeouts& t = portTimeouts_;
    const bool hasTotal = t.WriteTotalTimeoutMultiplier != 0 || t.WriteTotalTimeoutConstant != 0;
    const TTime end = TClock::now() + std::chrono::milliseconds(int64_t(t.WriteTotalTimeoutMultiplier) *
                                                                     int64_t(data.size()) +
                                                                 t.WriteTotalTimeoutConstant);
    size_t sent = 0;
    while (sent < data.size()) {
        ssize_t rc = channel_->Send(fd_, data.data() + sent, data.size() - sent);
        if (rc > 0) {
            sent += size_t(rc);
            continue;
        }
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0 && channel_->IsConnectionLost(errno)) RaiseConnectionLost();
        if (rc < 0 && errno != EAGAIN && errno != EWOULDBLOCK) RaiseOSError("write", errno);
        if (hasTotal && TClock::now() >= end) break;
        if (!WaitPort(fd_, POLLOUT, hasTotal ? &end : nullptr)) break;
    }
    if (sent < data.size()) RaiseNoLink();
}

void TSerialPort::Purge() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Open();
    DiscardReceived();
    channel_->Purge(fd_);
}

void TSerialPort::Flush() {
    Open();
    channel_->Flush(fd_, portName_);
}

}  // namespace cronal
