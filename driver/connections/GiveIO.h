// Port access for the LPT I2C cable on Linux. The parallel port is reached through the kernel's
// ppdev driver (/dev/parport0 for the port at 378h, /dev/parport1 for the one at 278h): the
// device is claimed when opened and released when closed, and the status and control registers
// are read and written through its ioctls. When that device is missing, root may reach the port
// directly with ioperm and inb/outb (CAP_SYS_RAWIO). Only these two ports are ever touched: any
// other base address is refused before a register is reached.
//
// ioperm grants the calling thread alone, and a thread without the grant is killed by its first
// inb or outb. The engine runs an exchange on whichever thread calls it, so every thread is
// granted the ports before its first access, not only the one that opened them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/Errors.h"
#include "common/FileWrite.h"
#include "driver/connections/PortAccess.h"

namespace cronal {

// A port that cannot be opened, or a register access on a closed port.
class EGiveIOException : public Exception {
public:
    explicit EGiveIOException(const std::string& message) : Exception(message) {}
};

// Direct input and output on the processor's I/O ports, as ioperm, inb and outb offer it.
class IDirectPortIO {
public:
    virtual ~IDirectPortIO() = default;
    // Grants (on) or takes back the calling thread's access to count ports from base; false,
    // with errno set, when the system refuses.
    virtual bool Permit(uint32_t base, uint32_t count, bool on) = 0;
    // One byte from or to a port the calling thread has been granted.
    virtual uint8_t In(uint32_t address) = 0;
    virtual void Out(uint32_t address, uint8_t value) = 0;
};

using IDirectPortIOPtr = std::shared_ptr<IDirectPortIO>;

// The processor's own port input and output; where there is none, every grant is refused.
IDirectPortIOPtr SystemPortIO();

class TGiveIO : public IPortAccess {
public:
    // The two parallel ports the cable may use.
    static constexpr uint32_t Lpt1Base = 0x378;
    static constexpr uint32_t Lpt2Base = 0x278;

    // deviceDir: the folder of the ppdev devices; rawAccess: whether ioperm may be used when no
    // ppdev device fits; direct: the port input and output used then (the processor's when
    // none is given). Tests point all three away from the machine's real ports.
    explicit TGiveIO(std::string deviceDir = "/dev", bool rawAccess = true, IDirectPortIOPtr direct = nullptr);
    ~TGiveIO() override;
    TGiveIO(const TGiveIO&) = delete;
    TGiveIO& operator=(const TGiveIO&) = delete;

    // A port open at another base is closed first. A base other than 378h and 278h is refused
    // (EGiveIOException). Failure: EGiveIOException with "Ошибка создания файла " + device path
    // + CR LF + the system's text.
    void Open(uint32_t baseAddress) override;
    void Close() override;
    bool IsOpen() const override;
    // Only the three registers of the open port can be reached; a closed port raises
    // EGiveIOException "Файл не открыт".
    uint8_t ReadPort(uint32_t address) override;
    void WritePort(uint32_t address, uint8_t value) override;

    // The ppdev device name of a base address ("parport0" for 378h, "parport1" for 278h),
    // empty for any other base.
    static std::string DeviceName(uint32_t baseAddress);
    // Whether the base address is one of the two ports the cable may use.
    static bool IsLptBase(uint32_t baseAddress);
    // Whether the open port is reached through ppdev (false: directly, or closed).
    bool UsesDevice() const;

private:
    enum class TMode { Closed, Device, Raw };

    void OpenDevice(const std::string& path, uint32_t baseAddress);
    // Direct access: grants the opening thread; false with errno set when refused.
    bool OpenRaw(uint32_t baseAddress);
    void CloseLocked();
    void CheckAddress(uint32_t address) const;
    // Grants the calling thread the open port's registers unless it has them already.
    void PermitThisThread();

    const std::string deviceDir_;
    const bool rawAccess_;
    const IDirectPortIOPtr direct_;
    mutable std::mutex lock_;
    TMode mode_ = TMode::Closed;
    TFileDescriptor fd_;  // the ppdev device, claimed, while mode_ is Device
    uint32_t base_ = 0;
    uint64_t session_ = 0;  // tells one direct opening from every other, in the whole process
};

}  // namespace cronal
