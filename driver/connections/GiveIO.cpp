#include "driver/connections/GiveIO.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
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

class TSystemPortIO : public IDirectPortIO {
public:
    bool Permit(uint32_t base, uint32_t count, bool on) override {
#if CRONAL_HAVE_PORT_IO
        return ::ioperm(base, count, on ? 1 : 0) == 0;
#else
        errno = ENOSYS;
        return false;
#endif
    }
    uint8_t In(uint32_t address) override {
#if CRONAL_HAVE_PORT_IO
        return ::inb(static_cast<unsigned short>(address));
#else
        return 0xFF;
#endif
    }
    void Out(uint32_t address, uint8_t value) override {
#if CRONAL_HAVE_PORT_IO
        ::outb(value, static_cast<unsigned short>(address));
#endif
    }
};

// Every direct opening gets a number of its own; a thread remembers the one whose ports it was
// granted last, and is granted again when it meets another.
std::atomic<uint64_t> lastSession{0};
thread_local uint64_t threadSession = 0;

}  // namespace

IDirectPortIOPtr SystemPortIO() {
    static const IDirectPortIOPtr system = std::make_shared<TSystemPortIO>();
    return system;
}

TGiveIO::TGiveIO(std::string deviceDir, bool rawAccess, IDirectPortIOPtr direct)
    : deviceDir_(std::move(deviceDir)), rawAccess_(rawAccess), direct_(direct ? std::move(direct) : SystemPortIO()) {}

TGiveIO::~TGiveIO() {
    std::lock_guard<std::mutex> guard(lock_);
    CloseLocked();
}

std::string TGiveIO::DeviceName(uint32_t baseAddress) {
    switch (baseAddress) {
        case Lpt1Base: return "parport0";
        case Lpt2Base: return "parport1";
        default: return std::string();
    }
}

bool TGiveIO::IsLptBase(uint32_t baseAddress) { return baseAddress == Lpt1Base || baseAddress == Lpt2Base; }

void TGiveIO::Open(uint32_t baseAddress) {
    // Whatever sits at another address (a disk controller, a timer) must never be written to.
    if (!IsLptBase(baseAddress)) {
        char text[128];
        std::snprintf(text, sizeof text, "Порт %.3Xh не является параллельным портом LPT1 (378h) или LPT2 (278h)",
                      baseAddress);
        throw EGiveIOException(text);
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (mode_ != TMode::Closed && base_ == baseAddress) return;
    CloseLocked();
    // Linux grants port access per open device (ppdev) or per thread (ioperm). There is no
    // port-access kernel driver to install and start as a service, so this build has no
    // service helper: opening the port is all it takes.
    OpenDevice(deviceDir_ + "/" + DeviceName(baseAddress), baseAddress);
}

void TGiveIO::OpenDevice(const std::string& path, uint32_t baseAddress) {
    TFileDescriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd) {
        const int error = errno;
        // Without the device (no parport_pc or ppdev module) root may still reach the port
        // directly; any other failure (no permission, port busy) is reported as it is.
        const bool missing = error == ENOENT || error == ENODEV || error == ENXIO;
        if (missing && rawAccess_ && OpenRaw(baseAddress)) return;
        throw EGiveIOException(CreateError(path, error));
    }
    if (::ioctl(fd.Get(), PPCLAIM) != 0) {
        const int error = errno;
        throw EGiveIOException(CreateError(path, error));
    }
    fd_ = std::move(fd);
    mode_ = TMode::Device;
    base_ = baseAddress;
}

bool TGiveIO::OpenRaw(uint32_t baseAddress) {
    if (!direct_->Permit(baseAddress, RegisterCount, true)) return false;
    mode_ = TMode::Raw;
    base_ = baseAddress;
    session_ = ++lastSession;
    threadSession = session_;
    return true;
}

void TGiveIO::PermitThisThread() {
    if (threadSession == session_) return;
    if (!direct_->Permit(base_, RegisterCount, true)) throw EGiveIOException(CreateError(RawName(base_), errno));
    threadSession = session_;
}

void TGiveIO::Close() {
    std::lock_guard<std::mutex> guard(lock_);
    CloseLocked();
}

void TGiveIO::CloseLocked() {
    if (mode_ == TMode::Device) {
        ::ioctl(fd_.Get(), PPRELEASE);
        fd_ = TFileDescriptor();
    } else if (mode_ == TMode::Raw) {
        // Only this thread's grant can be taken back; other threads keep theirs until they end.
        direct_->Permit(base_, RegisterCount, false);
        threadSession = 0;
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
    if (mode_ == TMode::Raw) {
        PermitThisThread();
        return direct_->In(address);
    }
    const uint32_t reg = address - base_;
    const unsigned long request = reg == DataRegister ? PPRDATA : reg == StatusRegister ? PPRSTATUS : PPRCONTROL;
    unsigned char value = 0;
    if (::ioctl(fd_.Get(), request, &value) != 0) throw MakeOSError("ppdev read", errno);
    return value;
}

void TGiveIO::WritePort(uint32_t address, uint8_t value) {
    std::lock_guard<std::mutex> guard(lock_);
    CheckAddress(address);
    if (mode_ == TMode::Raw) {
        PermitThisThread();
        direct_->Out(address, value);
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
    if (::ioctl(fd_.Get(), request, &byte) != 0) throw MakeOSError("ppdev write", errno);
}

}  // namespace cronal
