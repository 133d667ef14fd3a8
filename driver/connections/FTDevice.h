// One FTDI adapter, in two layers. TD2Device holds the library's handle and makes exactly one
// library call per operation, returning the library's status (0 is success). TFTDevice is what
// the FTDI cables use: every non-zero status becomes an EFTDeviceError with the status text,
// and it lists the adapters present as port names ("0. <description>, №<serial>").
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Errors.h"
#include "common/Types.h"
#include "driver/connections/D2XX.h"

namespace cronal {

// A failed library call or an operation on a closed adapter: "Ошибка D2: <text>".
class EFTDeviceError : public Exception {
public:
    explicit EFTDeviceError(const std::string& message) : Exception(message) {}
};

// The text of a library status: "Устройство не найдено" for 2, "Неизвестная ошибка" for codes
// the library does not define.
std::string D2StatusText(uint32_t status);

// The adapter's serial number in a port name: the text after the first "№", or the whole name.
std::string SerialNumberOfPortName(const std::string& portName);

class TD2Device {
public:
    using TStatus = d2xx::FT_STATUS;
    using TTraceHook = std::function<void(const std::string&)>;

    TD2Device() = default;
    ~TD2Device();  // Close, then the binding is released
    TD2Device(const TD2Device&) = delete;
    TD2Device& operator=(const TD2Device&) = delete;

    // Adapters present; no handle needed.
    static TStatus GetDeviceCount(int32_t& count);
    static TStatus GetSerialNo(int32_t index, std::string& serial);
    static TStatus GetDescription(int32_t index, std::string& description);

    // Does nothing (and succeeds) while a handle is held, whatever the serial number.
    TStatus OpenBySerial(const std::string& serial);
    TStatus Close();
    // Exactly count bytes within the read time-out, else EDriverError -1 (no link).
    TStatus Read(int32_t count, ByteString& data);
    TStatus Write(const ByteString& data);
    TStatus SetBaudRate(int32_t rate);
    TStatus SetDataCharacteristics(uint8_t wordLength, uint8_t stopBits, uint8_t parity);
    TStatus SetRTS(bool value);
    TStatus SetDTR(bool value);
    TStatus Purge();
    TStatus SetTimeouts(int32_t readTimeout, int32_t writeTimeout);  // ms
    // Bytes received and not yet read.
    TStatus GetQueueStatus(uint32_t& count);
    TStatus GetLatencyTimer(uint8_t& value);
    TStatus SetLatencyTimer(uint8_t value);
    TStatus GetBitMode(uint8_t& value);
    TStatus SetBitMode(uint8_t mask, uint8_t mode);
    TStatus SetUSBParameters(int32_t inSize, int32_t outSize);
    bool Opened() const { return handle_ != nullptr; }

    // Receives a text before and after every call ("SetBitMode(0xf1,0x20)", "...=0"); none is
    // set in the delivered build. May be set from any thread, also while calls are traced.
    static void SetTraceHook(TTraceHook hook);

private:
    // Binds the library (once per object) and gives the handle; a closed adapter raises
    // "Ошибка D2: Устройство не открыто".
    d2xx::FT_HANDLE Handle();
    void Bind();

    d2xx::FT_HANDLE handle_ = nullptr;
    bool bound_ = false;
};

class TFTDevice {
public:
    TFTDevice() = default;
    TFTDevice(const TFTDevice&) = delete;
    TFTDevice& operator=(const TFTDevice&) = delete;

    bool Close();
    bool Opened();
    void Purge();
    // Exactly count bytes. Waits until they have come, until the read time-out last set has
    // passed (then the no-link error, EDriverError -1, with what came taken off the line) or
    // until CancelIO (the abort error); a read time-out of 0 takes what is there. Only bytes
    // already received are asked of the library, so no library call waits on its own.
    ByteString Read(int32_t count);
    void Write(const ByteString& data);
    void SetBaudRate(int32_t rate);
    void SetDTR(bool value);
    void SetRTS(bool value);
    void SetTimeouts(int32_t readTimeout, int32_t writeTimeout);
    void OpenBySerial(const std::string& serial);
    void SetDataCharacteristics(uint8_t wordLength, uint8_t stopBits, uint8_t parity);
    void SetLatencyTimer(uint8_t value);
    uint8_t GetLatencyTimer();
    void SetUSBParameters(int32_t inSize, int32_t outSize);
    void SetBitMode(uint8_t mask, uint8_t mode);
    uint8_t GetBitMode();

    // "%d. %s, №%s" per adapter whose serial number and description can be read (the index
    // counts every adapter); empty when the adapters cannot be counted.
    static std::vector<std::string> GetDeviceList();
    // The same lines, each ended with CR LF.
    static std::string GetDeviceNames();

    // Status 0 does nothing; anything else is logged and raised as EFTDeviceError.
    static void Check(uint32_t status);

    // The cancel flag shared by the cable and the port on this adapter. CancelIO may be called
    // from any thread and takes no lock: a running or later Read ends with the abort error
    // ("Операция отменена") until Reset.
    void CancelIO() { cancelled_ = true; }
    void Reset() { cancelled_ = false; }
    void CheckCancelled() const;

    // How often a Read looks for new bytes while it waits.
    static constexpr auto PollPeriod = std::chrono::milliseconds(1);

private:
    TD2Device& Device();

    std::unique_ptr<TD2Device> device_;
    int32_t readTimeout_ = 0;  // ms, as last set
    std::atomic<bool> cancelled_{false};
};

using TFTDevicePtr = std::shared_ptr<TFTDevice>;

}  // namespace cronal
