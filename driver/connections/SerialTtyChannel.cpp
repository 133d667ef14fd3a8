// The serial port's line on a Linux tty (termios).
#include "driver/connections/SerialTtyChannel.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "common/Errors.h"
#include "common/FileWrite.h"
#include "common/LogFile.h"
#include "driver/connections/SerialPort.h"
#include "driver/protocol/DriverError.h"
#include "driver/protocol/ResultCodes.h"

namespace cronal {

namespace {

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
            throw EDriverError(ResultNoLink, SerialOpenErrorText(portName, BusyText));
        case EACCES:
        case EPERM: {
            const std::string group = DeviceGroup(path);
            throw ESerialPortException(SerialOpenErrorText(
                portName, group.empty() || group == "root"
                              ? "нет прав доступа к устройству " + path
                              : "нет прав доступа: добавьте пользователя в группу \"" + group +
                                    "\" (sudo usermod -aG " + group + " $USER) и войдите в систему заново"));
        }
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            throw ESerialPortException(SerialOpenErrorText(portName, "нет такого устройства (" + path + ")"));
        default:
            throw ESerialPortException(SerialOpenErrorText(portName, std::strerror(error)));
    }
}

// Errors of the modem-line calls on devices that have no modem lines (pseudo-terminals, some
// USB bridges).
bool IsNoModemLines(int errorCode) {
    return errorCode == ENOTTY || errorCode == EINVAL || errorCode == EOPNOTSUPP;
}

}  // namespace

std::string TTtyChannel::DevicePath(const std::string& portName) {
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

int TTtyChannel::Open(const std::string& portName, ISerialWaiter& waiter) {
    const std::string path = DevicePath(portName);
    // A tty is never reopened within the pause after this object closed it: some adapters and
    // the device behind them need the time. Nothing waits at a close itself.
    if (closedTty_ == path) {
        const TSerialTime reopenAt = closedAt_ + std::chrono::milliseconds(closePause_.load());
        while (TSerialClock::now() < reopenAt) {
            waiter.CheckCancelled();
            std::this_thread::sleep_for(
                std::min<TSerialClock::duration>(std::chrono::milliseconds(20), reopenAt - TSerialClock::now()));
        }
    }
    TFileDescriptor fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        const int error = errno;
        Logger().Debug("open " + path + ": " + std::strerror(error));
        RaiseOpenError(portName, path, error);
    }
    // Exclusive use: TIOCEXCL keeps other (unprivileged) openers out, the lock keeps out other
    // users of this driver, root included.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        Logger().Debug("flock " + path + ": " + std::strerror(error));
        fd = TFileDescriptor();
        RaiseOpenError(portName, path, error == EWOULDBLOCK ? EBUSY : error);
    }
    ::ioctl(fd.Get(), TIOCEXCL);
    return fd.Release();
}

void TTtyChannel::Close(int fd, const std::string& portName) {
    ::ioctl(fd, TIOCNXCL);
    // The next open of this tty waits for the rest of the pause (Open).
    closedTty_ = DevicePath(portName);
    closedAt_ = TSerialClock::now();
    ::close(fd);
}

void TTtyChannel::ApplySettings(int fd, const std::string& portName, const TSerialLine& line) {
    speed_t speed;
    if (!FindBaudCode(line.baudRate, speed)) {
        throw EOSError(EINVAL, "Неподдерживаемая скорость обмена: " + std::to_string(line.baudRate));
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) RaiseSerialOSError(portName, "tcgetattr", errno);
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
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) RaiseSerialOSError(portName, "tcsetattr", errno);
    // DTR and RTS follow the flags last set; a device without modem lines has nothing to drive.
    SetModemLine(fd, portName, TModemLine::Dtr, line.dtr, false);
    SetModemLine(fd, portName, TModemLine::Rts, line.rts, false);
}

void TTtyChannel::SetModemLine(int fd, const std::string& portName, TModemLine line, bool value,
                               bool mustExist) {
    int bits = line == TModemLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
    if (::ioctl(fd, value ? TIOCMBIS : TIOCMBIC, &bits) != 0) {
        int error = errno;
        if (!mustExist && IsNoModemLines(error)) return;
        RaiseSerialOSError(portName, line == TModemLine::Dtr ? "DTR" : "RTS", error);
    }
}

ssize_t TTtyChannel::Receive(int fd, char* buffer, size_t count) { return ::read(fd, buffer, count); }

ssize_t TTtyChannel::Send(int fd, const char* data, size_t count) { return ::write(fd, data, count); }

void TTtyChannel::Purge(int fd) { ::tcflush(fd, TCIOFLUSH); }

void TTtyChannel::Flush(int fd, const std::string& portName) {
    if (::tcdrain(fd) != 0) RaiseSerialOSError(portName, "tcdrain", errno);
}

}  // namespace cronal
