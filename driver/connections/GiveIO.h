// Port access for the LPT I2C cable on Linux. The parallel port is reached through the kernel's
// ppdev driver (/dev/parport0 for the port at 378h, /dev/parport1 for the one at 278h): the
// device is claimed when opened and released when closed, and the status and control registers
// are read and written through its ioctls. A base address no ppdev device fits (or whose device
// is missing) is reached directly with ioperm and inb/outb, which needs root (CAP_SYS_RAWIO).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "common/Errors.h"
#include "driver/connections/PortAccess.h"

namespace cronal {

// A port that cannot be opened, or a register access on a closed port.
class EGiveIOException : public Exception {
public:
    explicit EGiveIOException(const std::string& message) : Exception(message) {}
};

class TGiveIO : public IPortAccess {
public:
    // deviceDir: the folder of the ppdev devices; rawAccess: whether ioperm may be used when no
    // ppdev device fits. Tests point both away from the machine's real ports.
    explicit TGiveIO(std::string deviceDir = "/dev", bool rawAccess = true);
    ~TGiveIO() override;
    TGiveIO(const TGiveIO&) = delete;
    TGiveIO& operator=(const TGiveIO&) = delete;

    // A port open at another base is closed first. Failure: EGiveIOException with
    // "Ошибка создания файла " + device path + CR LF + the system's text.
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
    // Whether the open port is reached through ppdev (false: directly, or closed).
    bool UsesDevice() const;

private:
    enum class TMode { Closed, Device, Raw };

    void OpenDevice(const std::string& path, uint32_t baseAddress);
    void OpenRaw(const std::string& name, uint32_t baseAddress);
    void CloseLocked();
    void CheckAddress(uint32_t address) const;

    const std::string deviceDir_;
    const bool rawAccess_;
    mutable std::mutex lock_;
    TMode mode_ = TMode::Closed;
    int fd_ = -1;
    uint32_t base_ = 0;
};

}  // namespace cronal
