#include "driver/connections/GiveIO.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <sys/io.h>
#define CRONAL_HAVE_PORT_IO 1
#else
#define CRONAL_HAVE_PORT_IO 0
#endif

namespace cronal {

namespace {

constexpr uint32_t RegisterCount = 3;  // data, status, control
constexpr uint32_t DataRegister = 0;
constexpr uint32_t StatusRegister = 1;

// The four output lines of the control register (STROBE, AUTOFEED, INIT, SELECT IN).
constexpr uint8_t ControlLines = 0x0F;

std::string CreateError(const std::string& path, int error) {
    return "Ошибка создания файла " + path + "\r\n" + std::strerror(error);
}

// How a port reached without a device is named in messages.
std::string RawName(uint32_t baseAddress) {
    char text[32];
    std::snprintf(text, sizeof text, "ioperm %.3Xh", baseAddress);
    return text;
}

// Grants this process the three registers at base; false with errno set when refused.
bool GrantPorts(uint32_t baseAddress) {
#if CRONAL_HAVE_PORT_IO
    return ::ioperm(baseAddress, RegisterCount, 1) == 0;
#else
    errno = ENOSYS;
    return false;
#endif
}

void RevokePorts(uint32_t baseAddress) {
#if CRONAL_HAVE_PORT_IO
    ::ioperm(baseAddress, RegisterCount, 0);
#endif
}

uint8_t InByte(uint32_t address) {
#if CRONAL_HAVE_PORT_IO
    return ::inb(static_cast<unsigned short>(address));
#else
    return 0xFF;
#endif
}

void OutByte(uint32_t address, uint8_t value) {
#if CRONAL_HAVE_PORT_IO
    ::outb(value, static_cast<unsigned short>(address));
#endif
}

}  // namespace

TGiveIO::TGiveIO(std::string deviceDir, bool rawAccess) : deviceDir_(std::move(deviceDir)), rawAccess_(rawAccess) {}

TGiveIO::~TGiveIO() {
    std::lock_guard<std::mutex> guard(lock_);
    CloseLocked();
}

std::string TGiveIO::DeviceName(uint32_t baseAddress) {
    switch (baseAddress) {
        case 0x378: return "parport0";
        case 0x278: return "parport1";
        default: return std::string();
    }
}

void TGiveIO::Open(uint32_t baseAddress) {
    std::lock_guard<std::mutex> guard(lock_);
    if (mode_ != TMode::Closed && base_ == baseAddress) return;
    CloseLocked();
    // Linux grants port access per open device (ppdev) or per process (ioperm). There is no
    // port-access kernel driver to install and start as a service, so this build has no
    // service helper: opening the port is all it takes.
    const std::string name = DeviceName(baseAddress);
    if (name.empty()) {
        OpenRaw(RawName(baseAddress), baseAddress);
        return;
    }
    OpenDevice(deviceDir_ + "/" + name, baseAddress);
}

void TGiveIO::OpenDevice(const std::string& path, uint32_t baseAddress) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // Without the device (no parport_pc or ppdev module) root may still reach the port
        // directly; any other failure (no permission, port busy) is reported as it is.
        const bool missing = error == ENOENT || error == ENODEV || error == ENXIO;
        if (missing && rawAccess_ && GrantPorts(baseAddress)) {
            mode_ = TMode::Raw;
            base_ = baseAddress;
            return;
        }
        throw EGiveIOException(CreateError(path, error));
    }
    if (::ioctl(fd, PPCLAIM) != 0) {
        const int error = errno;
        ::close(fd);
        throw EGiveIOException(CreateError(path, error));
    }
    fd_ = fd;
    mode_ = TMode::Device;
    base_ = baseAddress;
}

void TGiveIO::OpenRaw(const std::string& name, uint32_t baseAddress) {
    if (!rawAccess_) throw EGiveIOException(CreateError(name, EPERM));
    if (!GrantPorts(baseAddress)) throw EGiveIOException(CreateError(name, errno));
    mode_ = TMode::Raw;
    base_ = baseAddress;
}

void TGiveIO::Close() {
    std::lock_guard<std::mutex> guard(lock_);
    CloseLocked();
}

void TGiveIO::CloseLocked() {
    if (mode_ == TMode::Device) {
        ::ioctl(fd_, PPRELEASE);
        ::close(fd_);
        fd_ = -1;
    } else if (mode_ == TMode::Raw) {
        RevokePorts(base_);
    }
    mode_ = TMode::Closed;
}

bool TGiveIO::IsOpen() const {
    std::lock_guard<std::mutex> guard(lock_);
    return mode_ != TMode::Closed;
}

bool TGiveIO::UsesDevice() const {
    std::lock_guard<std::mutex> guard(lock_);
    return mode_ == TMode::Device;
}

void TGiveIO::CheckAddress(uint32_t address) const {
    if (mode_ == TMode::Closed) throw EGiveIOException("Файл не открыт");
    // Outside the granted registers inb/outb would kill the process, and ppdev has no way there.
    if (address < base_ || address - base_ >= RegisterCount) {
        char text[96];
        std::snprintf(text, sizeof text, "Port %Xh is not a register of the parallel port at %.3Xh", address, base_);
        throw EGiveIOException(text);
    }
}

uint8_t TGiveIO::ReadPort(uint32_t address) {
    std::lock_guard<std::mutex> guard(lock_);
    CheckAddress(address);
    if (mode_ == TMode::Raw) return InByte(address);
    const uint32_t reg = address - base_;
    const unsigned long request = reg == DataRegister ? PPRDATA : reg == StatusRegister ? PPRSTATUS : PPRCONTROL;
    unsigned char value = 0;
    if (::ioctl(fd_, request, &value) != 0) throw MakeOSError("ppdev read", errno);
    return value;
}

void TGiveIO::WritePort(uint32_t address, uint8_t value) {
    std::lock_guard<std::mutex> guard(lock_);
    CheckAddress(address);
    if (mode_ == TMode::Raw) {
        OutByte(address, value);
        return;
    }
    const uint32_t reg = address - base_;
    if (reg == StatusRegister) return;  // read-only, as on the port itself
    unsigned char byte = value;
    unsigned long request = PPWDATA;
    if (reg != DataRegister) {
        // The kernel takes only the four output lines of the control register; bit 5 would turn
        // the data lines around and bit 4 would enable the port's interrupt, both its business.
        byte = value & ControlLines;
        request = PPWCONTROL;
    }
    if (::ioctl(fd_, request, &byte) != 0) throw MakeOSError("ppdev write", errno);
}

}  // namespace cronal
