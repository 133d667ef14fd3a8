// The byte-channel interface of a serial-like port, as the test program sees it: the driver's
// serial pass-through (TDriverSerialPort) offers it to tools that speak to the line directly.
#pragma once

#include <cstdint>
#include <string>

#include "common/Types.h"

namespace cronal::tst {

class ISerialPort {
public:
    virtual ~ISerialPort() = default;

    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void Purge() = 0;
    virtual void Reset() = 0;
    virtual void Flush() = 0;
    virtual void CancelIO() = 0;
    virtual void CheckCancelled() = 0;
    virtual bool Opened() = 0;
    virtual void Write(const ByteString& data) = 0;
    virtual ByteString Read(int32_t count) = 0;
    virtual void SetDTR(bool value) = 0;
    virtual void SetRTS(bool value) = 0;
    virtual int32_t GetBaudRate() = 0;
    virtual bool GetDTR() = 0;
    virtual bool GetRTS() = 0;
    virtual void SetBaudRate(int32_t value) = 0;
    virtual std::string GetPortName() = 0;
    virtual void SetPortName(const std::string& value) = 0;
    virtual void SetTimeout(int32_t value) = 0;
    virtual void SetTimeouts(int32_t readIntervalTimeout, int32_t readTotalTimeoutMultiplier,
                             int32_t readTotalTimeoutConstant, int32_t writeTotalTimeoutMultiplier,
                             int32_t writeTotalTimeoutConstant) = 0;
};

}  // namespace cronal::tst
