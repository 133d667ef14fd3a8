// The protocol engine: one EKLZ command in, one framed exchange over the current connection,
// the decoded result code and answer out. It owns the five connections, their settings and the
// exchange statistics. The command operations (one per EKLZ command) sit on top of Send.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/Types.h"
#include "driver/protocol/CrConnection.h"
#include "driver/protocol/CrStatistics.h"
#include "driver/protocol/CronalTypes.h"

namespace cronal {

// Number of connections the engine owns, in the fixed order: 0 RS-232, 1 LPT I2C,
// 2 RS-232 ISP, 3 FTDI RS-232, 4 FTDI I2C.
constexpr int ConnectionCount = 5;

class TCrDevice {
public:
    // Takes the five connections in the fixed order (tests hand in scripted ones).
    explicit TCrDevice(std::vector<ICrConnectionPtr> connections);
    ~TCrDevice();
    TCrDevice(const TCrDevice&) = delete;
    TCrDevice& operator=(const TCrDevice&) = delete;

    // ---- Exchange engine (CrDevice.cpp) ----

    // One complete exchange of the command data; returns the result code, answer data in `answer`.
    int32_t Send(const ByteString& data, ByteString& answer, int32_t mode = 0);
    // Raises EDriverError(code, ErrorText(code)) when the code is a failure.
    void Check(int32_t code);
    void Connect();
    void Disconnect();
    int32_t ReadAnswer();
    void WriteData(const ByteString& data);
    void ReadData(int32_t count);
    void ResetStatistics();
    // Stops a running exchange from another thread (no lock).
    void CancelIO();

    // Decodes an answer frame: returns the result code, the answer data in `answer`.
    static int32_t DecodeAnswer(const ByteString& frame, ByteString& answer);

    const std::vector<ICrConnectionPtr>& Connections() const { return connections_; }
    ICrConnectionPtr Connection() const { return connection_; }
    TConnectionParams GetConnectionParams() const;

    int32_t ConnectionIndex() const { return connectionIndex_; }
    void SetConnectionIndex(int32_t value);
    const std::string& PortName() const { return portName_; }
    void SetPortName(const std::string& value);
    int32_t BaudRate() const { return baudRate_; }
    void SetBaudRate(int32_t value);
    int32_t RetryCount() const { return retryCount_; }
    void SetRetryCount(int32_t value);
    int32_t ByteTimeout() const { return byteTimeout_; }
    void SetByteTimeout(int32_t value);
    int32_t SignalDelay() const { return signalDelay_; }
    void SetSignalDelay(int32_t value);
    int32_t CommandTimeout() const { return commandTimeout_; }
    void SetCommandTimeout(int32_t value);
    int32_t DeviceOnTime() const { return deviceOnTime_; }
    void SetDeviceOnTime(int32_t value);
    int32_t DeviceOffTime() const { return deviceOffTime_; }
    void SetDeviceOffTime(int32_t value);

    const ByteString& TxData() const { return txData_; }
    const ByteString& RxData() const { return rxData_; }
    const ByteString& Answer() const { return answer_; }
    int32_t TextLength() const { return textLength_; }
    const TCrStatistics& Statistics() const { return statistics_; }

    // ---- Commands (CrDeviceCommands.cpp) ----

private:
    void Execute(TCrCommandRec& command);
    void PushParams();

    std::vector<ICrConnectionPtr> connections_;
    ICrConnectionPtr connection_;
    int32_t connectionIndex_ = 0;
    std::string portName_ = "/dev/ttyS0";
    int32_t baudRate_ = 9600;
    int32_t retryCount_ = 3;
    int32_t byteTimeout_ = 100;
    int32_t signalDelay_ = 0;
    int32_t commandTimeout_ = 1000;
    int32_t deviceOnTime_ = 0;
    int32_t deviceOffTime_ = 0;
    ByteString txData_;
    ByteString rxData_;
    ByteString answer_;
    int32_t textLength_ = 40;
    TCrStatistics statistics_;
    std::recursive_mutex lock_;
    bool priorityRefusalLogged_ = false;
};

}  // namespace cronal
