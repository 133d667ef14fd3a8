// The exchange record of one command and the parameter record pushed to connections.
#pragma once

#include <cstdint>
#include <string>

#include "common/Types.h"

namespace cronal {

struct TCrCommandRec {
    ByteString TxData;       // the whole frame to send, STX to CRC
    ByteString RxData;       // the raw answer as read (plus the 512 page bytes in Mode 1)
    int32_t ResultCode = 0;
    int32_t Timeout = 0;     // ms to wait for the answer
    int32_t Mode = 0;        // 0 plain answer, 1 dump page
    int32_t AckTime = 0;     // ms from the last write of the frame to ACK/NAK
    int32_t ExecTime = 0;    // ms of the whole exchange
    int32_t RetryCount = 0;  // answer re-requests (ENQ) made for this command
    // Set by the connection once the device has acknowledged the frame. From then on the
    // command is in the device: a failed answer is re-requested, never written again.
    bool Acknowledged = false;
    // A short wait for ACK or NAK, in ms, for a probe of a device search: the serial cables wait
    // this long for the acknowledgement of each write, and no longer for a stale answer to fall
    // quiet before it. 0: an ordinary command, every wait as the connection's settings say.
    int32_t AckTimeout = 0;
};

// The connection settings a new engine and a new parameter set start from: the defaults of the
// settings file, so that settings a file leaves unapplied (an invalid ConnectionIndex stops applying
// it) keep the defaults and not values of the engine's own.
struct TSettingsDefaults {
    static constexpr const char* PortName = "COM1";
    static constexpr int32_t BaudRate = 9600;
    static constexpr int32_t RetryCount = 3;
    static constexpr int32_t ByteTimeout = 1000;  // ms
    static constexpr int32_t SignalDelay = 20;
    static constexpr int32_t CommandTimeout = 1;
    static constexpr int32_t ConnectionIndex = 0;
    static constexpr int32_t DeviceOnTime = 1500;  // ms
    static constexpr int32_t DeviceOffTime = 500;  // ms
    static constexpr bool LogEnabled = false;
};

struct TConnectionParams {
    std::string PortName;
    int32_t BaudRate = 0;
    int32_t RetryCount = 0;
    int32_t ByteTimeout = 0;  // ms
    int32_t SignalDelay = 0;
    int32_t DeviceOnTime = 0;   // ms
    int32_t DeviceOffTime = 0;  // ms
    bool operator==(const TConnectionParams&) const = default;
};

}  // namespace cronal
