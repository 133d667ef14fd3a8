// The serial port on a Linux tty (termios) or on a raw TCP serial server.
#include "driver/connections/SerialPort.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <grp.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "common/LogFile.h"
#include "driver/protocol/DriverError.h"
#include "driver/protocol/ResultCodes.h"

namespace cronal {

namespace {

constexpr const char* TcpPrefix = "tcp://";
// How long connecting to a TCP serial server may take.
constexpr int64_t TcpConnectTimeoutMs = 5000;

struct TBaudEntry {
    int32_t rate;
    speed_t code;
};

constexpr TBaudEntry BaudTable[] = {
    {50, B50},         {75, B75},           {110, B110},         {134, B134},
    {150, B150},       {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},     {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},     {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200}, {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool FindBaudCode(int32_t rate, speed_t& code) {
    for (const auto& entry : BaudTable) {
        if (entry.rate == rate) {
            code = entry.code;
            return true;
        }
    }
    return false;
}

std::string OpenErrorText(const std::string& portName, const std::string& reason) {
    return "Невозможно открыть порт \"" + portName + "\": " + reason;
}

constexpr const char* BusyText = "порт занят другой программой";

// The group a user must belong to for the device (dialout on Debian), from the device file.
std::string DeviceGroup(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    group entry {};
    group* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
    return found->gr_name;
}

// A tty that cannot be opened: a port held by another program is no link for now (-1), like a
// device that does not answer; a missing device or a missing permission is a failure to fix (-100).
[[noreturn]] void RaiseOpenError(const std::string& portName, const std::string& path, int error) {
    switch (error) {
        case EBUSY:
        case EWOULDBLOCK:
            throw EDriverError(ResultNoLink, OpenErrorText(portName, BusyText));
        case EACCES:
        case EPERM: {
            const std::string group = DeviceGroup(path);
            throw ESerialPortException(OpenErrorText(
                portName, group.empty() || group == "root"
                              ? "нет прав доступа к устройству " + path
                              : "нет прав доступа: добавьте пользователя в группу \"" + group +
                                    "\" (sudo usermod -aG " + group + " $USER) и войдите в систему заново"));
        }
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            throw ESerialPortException(OpenErrorText(portName, "нет такого устройства (" + path + ")"));
        default:
            throw ESerialPortException(OpenErrorText(portName, std::strerror(error)));
    }
}

// A TCP serial server that refuses, resets or cannot be reached: no link (-1), with the port named.
bool IsNoLinkSocketError(int error) {
    return error == ECONNREFUSED || error == ECONNRESET || error == EPIPE || error == ENOTCONN ||
           error == ETIMEDOUT || error == EHOSTUNREACH || error == ENETUNREACH || error == ECONNABORTED;
}

// Errors of the modem-line calls on devices that have no modem lines (pseudo-terminals, some
// USB bridges).
bool IsNoModemLines(int errorCode) {
    return errorCode == ENOTTY || errorCode == EINVAL || errorCode == EOPNOTSUPP;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Port names

bool TSerialPort::IsNetworkName(const std::string& portName) {
    return portName.rfind(TcpPrefix, 0) == 0;
}

std::string TSerialPort::DevicePath(const std::string& portName) {
    if (IsNetworkName(portName)) return portName;
    // COMn, in any letter case, is the n-th serial port.
    if (portName.size() > 3 && std::toupper(static_cast<unsigned char>(portName[0])) == 'C' &&
        std::toupper(static_cast<unsigned char>(portName[1])) == 'O' &&
        std::toupper(static_cast<unsigned char>(portName[2])) == 'M' && portName.size() <= 12 &&
        std::all_of(portName.begin() + 3, portName.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
        long number = std::stol(portName.substr(3));
        if (number >= 1) return "/dev/ttyS" + std::to_string(number - 1);
    }
    if (portName.find('/') != std::string::npos) return portName;
    return "/dev/" + portName;
}

// ---------------------------------------------------------------------------------------------
// Life cycle

TSerialPort::TSerialPort() {
    cancelEvent_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (cancelEvent_ < 0) throw MakeOSError("eventfd", errno);
    Logger().Debug("TSerialPort.Create");
}

TSerialPort::~TSerialPort() {
    Logger().Debug("TSerialPort.Destroy");
    Close();
    if (cancelEvent_ >= 0) ::close(cancelEvent_);
}

void TSerialPort::Open() {
    CheckCancelled();
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (fd_ >= 0) return;
    if (IsNetworkName(portName_)) {
        OpenTcp();
    } else {
        OpenTty(DevicePath(portName_));
    }
}

void TSerialPort::OpenTty(const std::string& path) {
    // A tty is never reopened within the pause after this object closed it: some adapters and
    // the device behind them need the time. Nothing waits at a close itself.
    if (closedTty_ == path) {
        const TTime reopenAt = closedAt_ + std::chrono::milliseconds(closePause_.load());
        while (TClock::now() < reopenAt) {
            CheckCancelled();
            std::this_thread::sleep_for(
                std::min<TClock::duration>(std::chrono::milliseconds(20), reopenAt - TClock::now()));
        }
    }
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        Logger().Debug("open " + path + ": " + std::strerror(error));
        RaiseOpenError(portName_, path, error);
    }
    // Exclusive use: TIOCEXCL keeps other (unprivileged) openers out, the lock keeps out other
    // users of this driver, root included.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        Logger().Debug("flock " + path + ": " + std::strerror(error));
        ::close(fd);
        RaiseOpenError(portName_, path, error == EWOULDBLOCK ? EBUSY : error);
    }
    ::ioctl(fd, TIOCEXCL);
    fd_ = fd;
    kind_ = TKind::Tty;
    // A failure in the settings leaves the port open, as a failed settings call on an open port
    // would; the next baud-rate change applies them again.
    ApplySettings();
    ApplyTimeouts();
}

void TSerialPort::OpenTcp() {
    // tcp://host:port, the host may be a bracketed IPv6 address.
    std::string rest = portName_.substr(std::strlen(TcpPrefix));
    std::string host, service;
    if (!rest.empty() && rest[0] == '[') {
        size_t close = rest.find(']');
        if (close != std::string::npos && close + 1 < rest.size() && rest[close + 1] == ':') {
            host = rest.substr(1, close - 1);
            service = rest.substr(close + 2);
        }
    } else {
        size_t colon = rest.rfind(':');
        if (colon != std::string::npos) {
            host = rest.substr(0, colon);
            service = rest.substr(colon + 1);
        }
    }
    while (!service.empty() && service.back() == '/') service.pop_back();
    if (host.empty() || service.empty())
        throw ESerialPortException(OpenErrorText(portName_, "нужно имя вида tcp://узел:порт"));

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        Logger().Debug("getaddrinfo " + portName_ + ": " + gai_strerror(rc));
        throw ESerialPortException(OpenErrorText(portName_, "узел \"" + host + "\" или порт \"" + service + "\" не найден"));
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(list, &::freeaddrinfo);

    int lastError = 0;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0 && errno != EINPROGRESS) {
            lastError = errno;
            ::close(fd);
            continue;
        }
        // Wait for the connection, still answering CancelIO.
        fd_ = fd;
        kind_ = TKind::Tcp;
        bool connected = false;
        try {
            const TTime until = TClock::now() + std::chrono::milliseconds(TcpConnectTimeoutMs);
            connected = WaitPort(POLLOUT, &until);
        } catch (...) {
            fd_ = -1;
            ::close(fd);
            throw;
        }
        fd_ = -1;
        int soError = ETIMEDOUT;
        if (connected) {
            socklen_t len = sizeof(soError);
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
        }
        if (soError != 0) {
            lastError = soError;
            ::close(fd);
            continue;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        fd_ = fd;
        ApplyTimeouts();
        return;
    }
    Logger().Debug("connect " + portName_ + ": " + std::strerror(lastError));
    if (lastError == ECONNREFUSED)
        throw EDriverError(ResultNoLink, OpenErrorText(portName_, "соединение отклонено (сервер не запущен или занят)"));
    if (IsNoLinkSocketError(lastError))
        throw EDriverError(ResultNoLink, OpenErrorText(portName_, "сервер не отвечает"));
    throw ESerialPortException(OpenErrorText(portName_, std::strerror(lastError)));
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
            if (kind_ == TKind::Tty) {
                ::ioctl(fd_, TIOCNXCL);
                // The next open of this tty waits for the rest of the pause (OpenTty).
                closedTty_ = DevicePath(portName_);
                closedAt_ = TClock::now();
            }
            ::close(fd_);
            fd_ = -1;
            DiscardReceived();
        }
    }
    Reset();
}

// ---------------------------------------------------------------------------------------------
// Settings

void TSerialPort::ApplySettings() {
    if (kind_ != TKind::Tty) return;  // a TCP server keeps its own line settings
    speed_t speed;
    if (!FindBaudCode(baudRate_, speed)) {
        throw EOSError(EINVAL, "Неподдерживаемая скорость обмена: " + std::to_string(baudRate_));
    }
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) RaiseOSError("tcgetattr", errno);
    // Raw bytes, 8 data bits, no parity, one stop bit, no flow control of any kind.
    ::cfmakeraw(&tio);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP | IGNPAR | PARMRK | BRKINT | IGNBRK);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    // Reads never block (the descriptor is non-blocking and waits go through poll); VMIN 1
    // makes a read without data say EAGAIN and keeps 0 for a hung-up line.
    std::fill(std::begin(tio.c_cc), std::end(tio.c_cc), 0);
    tio.c_cc[VMIN] = 1;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(fd_, TCSANOW, &tio) != 0) RaiseOSError("tcsetattr", errno);
    // DTR and RTS follow the flags last set; a device without modem lines has nothing to drive.
    SetModemLine(TIOCM_DTR, dtr_, false);
    SetModemLine(TIOCM_RTS, rts_, false);
}

void TSerialPort::SetModemLine(int line, bool value, bool mustExist) {
    if (kind_ != TKind::Tty) {
        if (!mustExist) return;
        throw EOSError(EOPNOTSUPP, "Линии DTR и RTS недоступны на порту \"" + portName_ + "\"");
    }
    int bits = line;
    if (::ioctl(fd_, value ? TIOCMBIS : TIOCMBIC, &bits) != 0) {
        int error = errno;
        if (!mustExist && IsNoModemLines(error)) return;
        RaiseOSError(line == TIOCM_DTR ? "DTR" : "RTS", error);
    }
}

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
    SetModemLine(TIOCM_DTR, value, true);
    dtr_ = value;
}

void TSerialPort::SetRTS(bool value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Open();
    SetModemLine(TIOCM_RTS, value, true);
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
    [[maybe_unused]] ssize_t rc = ::write(cancelEvent_, &one, sizeof(one));
}

void TSerialPort::CheckCancelled() {
    if (cancelled_) RaiseCancelled();
}

void TSerialPort::DrainCancelEvent() {
    uint64_t value;
    [[maybe_unused]] ssize_t rc = ::read(cancelEvent_, &value, sizeof(value));
}

// ---------------------------------------------------------------------------------------------
// Transfers

void TSerialPort::RaiseOSError(const std::string& what, int errorCode) {
    throw MakeOSError(portName_ + ": " + what, errorCode);
}

bool TSerialPort::WaitPort(short events, const TTime* until) {
    for (;;) {
        pollfd fds[2] = {{fd_, events, 0}, {cancelEvent_, POLLIN, 0}};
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
        ssize_t rc = kind_ == TKind::Tcp ? ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT)
                                         : ::read(fd_, chunk, sizeof chunk);
        if (rc > 0) {
            received_.append(chunk, size_t(rc));
            return;
        }
        if (rc == 0) {
            // The other end hung up: the device is gone, or the server let the connection go.
            if (kind_ == TKind::Tcp) RaiseConnectionLost();
            RaiseNoLink();
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        if (kind_ == TKind::Tcp && IsNoLinkSocketError(errno)) RaiseConnectionLost();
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
        if (!WaitPort(POLLIN, until ? &*until : nullptr)) return got;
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
        ssize_t rc = kind_ == TKind::Tcp
                         ? ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT)
                         : ::write(fd_, data.data() + sent, data.size() - sent);
        if (rc > 0) {
            sent += size_t(rc);
            continue;
        }
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0 && kind_ == TKind::Tcp && IsNoLinkSocketError(errno)) RaiseConnectionLost();
        if (rc < 0 && errno != EAGAIN && errno != EWOULDBLOCK) RaiseOSError("write", errno);
        if (hasTotal && TClock::now() >= end) break;
        if (!WaitPort(POLLOUT, hasTotal ? &end : nullptr)) break;
    }
    if (sent < data.size()) RaiseNoLink();
}

void TSerialPort::Purge() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Open();
    DiscardReceived();
    if (kind_ == TKind::Tty) {
        ::tcflush(fd_, TCIOFLUSH);
        return;
    }
    // A socket cannot take back what it sent; what has arrived is read and dropped.
    char scratch[1024];
    while (::recv(fd_, scratch, sizeof(scratch), MSG_DONTWAIT) > 0) {
    }
}

void TSerialPort::Flush() {
    Open();
    if (kind_ != TKind::Tty) return;  // TCP hands the bytes on by itself
    if (::tcdrain(fd_) != 0) RaiseOSError("tcdrain", errno);
}

}  // namespace cronal
