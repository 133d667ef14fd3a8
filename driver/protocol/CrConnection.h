// The contract every connection (cable) implements for the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "driver/protocol/CronalTypes.h"

namespace cronal {

class ISerialPort;
using ISerialPortPtr = std::shared_ptr<ISerialPort>;

// GetProperty indexes.
constexpr int32_t PropCapBaudRate = 0;     // bool
constexpr int32_t PropCapSignalDelay = 1;  // bool
constexpr int32_t PropInterfaceType = 2;   // int: 0 serial-type, 1 I2C-type

using TPropertyValue = std::variant<bool, int32_t>;

class ICrConnection {
public:
    virtual ~ICrConnection() = default;

    virtual void Open() = 0;       // does nothing when already open
    virtual void Close() = 0;      // also forgets the device mode
    virtual void Reset() = 0;      // clears the cancelled state
    virtual void CancelIO() = 0;   // any thread, no lock: the running exchange ends with EAbort
    virtual void RestartDevice() = 0;
    virtual std::string GetName() = 0;
    virtual std::string GetText() = 0;
    virtual void UpdatePortNames() = 0;
    virtual std::string GetPortNames() = 0;  // CR LF separated
    virtual void Write(const ByteString& data) = 0;
    virtual ByteString Read(int32_t count) = 0;
    // Writes TxData, waits for ACK (writing again after NAK, at most RetryCount writes, then
    // RaiseNoLink), sets AckTime and Acknowledged, then reads the answer into RxData.
    virtual void SendCommand(TCrCommandRec& command) = 0;
    virtual void SetDeviceMode(int32_t mode) = 0;  // 1 working, 2 programming
    virtual void SetPowerMode(int32_t mode) = 0;
    virtual ISerialPortPtr GetSerialPort() = 0;
    virtual TConnectionParams GetParams() = 0;
    virtual void SetParams(const TConnectionParams& params) = 0;  // cheap, called often
    virtual TPropertyValue GetProperty(int32_t index) = 0;
    virtual ByteString ReadAnswer(int32_t mode, int32_t timeout) = 0;
    // Asks for the last answer again; txData receives what was written for the request.
    virtual ByteString RepeatAnswer(int32_t mode, int32_t timeout, ByteString& txData) = 0;
};

using ICrConnectionPtr = std::shared_ptr<ICrConnection>;

}  // namespace cronal
