// The driver's connection settings as one value set, with their defaults and checks, and the
// settings file Settings.xml they are kept in:
//
//   <root>
//     <ConnectionParams>
//       <PortName>COM1</PortName> <BaudRate>9600</BaudRate> <ByteTimeout>1000</ByteTimeout>
//       <SignalDelay>20</SignalDelay> <RetryCount>3</RetryCount> <LogEnabled>0</LogEnabled>
//       <DeviceOnTime>1500</DeviceOnTime> <DeviceOffTime>500</DeviceOffTime>
//       <CommandTimeout>1</CommandTimeout> <ConnectionIndex>0</ConnectionIndex>
//     </ConnectionParams>
//   </root>
//
// Where the file lives: CRONAL_SETTINGS when set; else beside the host's executable when that
// folder is writable or the file is already there, and the host is not an installed program
// (IsInstalledDir); else ${XDG_CONFIG_HOME:-~/.config}/cronal.
#pragma once

#include <cstdint>
#include <string>

namespace cronal {

// The baud rates a serial connection may be set to, in rising order.
inline constexpr int32_t BaudRates[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};

class TDeviceParams {
public:
    static constexpr const char* DefaultPortName = "COM1";
    static constexpr int32_t DefaultBaudRate = 9600;
    static constexpr int32_t DefaultRetryCount = 3;
    static constexpr int32_t DefaultByteTimeout = 1000;
    static constexpr int32_t DefaultSignalDelay = 20;
    static constexpr int32_t DefaultCommandTimeout = 1;
    static constexpr int32_t DefaultConnectionIndex = 0;
    static constexpr int32_t DefaultDeviceOnTime = 1500;
    static constexpr int32_t DefaultDeviceOffTime = 500;
    static constexpr bool DefaultLogEnabled = false;
    static constexpr int32_t MaxDeviceTime = 10000;  // ms, for DeviceOnTime and DeviceOffTime

    TDeviceParams() = default;  // the defaults
    void SetDefaults() { *this = TDeviceParams(); }

    std::string PortName = DefaultPortName;
    int32_t RetryCount = DefaultRetryCount;
    int32_t ByteTimeout = DefaultByteTimeout;  // ms
    int32_t SignalDelay = DefaultSignalDelay;
    int32_t CommandTimeout = DefaultCommandTimeout;
    int32_t ConnectionIndex = DefaultConnectionIndex;
    bool LogEnabled = DefaultLogEnabled;

    // Checked: one of BaudRates, else Exception "Invalid baudrate value (%d)"; setting the value
    // the set already holds does nothing.
    int32_t BaudRate() const { return baudRate_; }
    void SetBaudRate(int32_t value);
    // Checked: 0 to 10000 ms, else Exception "Неверное время включения устройства, %d".
    int32_t DeviceOnTime() const { return deviceOnTime_; }
    void SetDeviceOnTime(int32_t value);
    // Checked: 0 to 10000 ms, else Exception "Неверное время выключения устройства, %d".
    int32_t DeviceOffTime() const { return deviceOffTime_; }
    void SetDeviceOffTime(int32_t value);

    // Reads the file; raises on anything wrong (not there, not XML, an element missing or not
    // an integer, a value a checked setter refuses), leaving the fields read so far changed.
    void LoadFromFile(const std::string& fileName);
    // Writes the file whole through a temporary file in the same folder; raises on failure.
    void SaveToFile(const std::string& fileName) const;

    // LoadFromFile(FileName()); a failure is logged at error level and leaves the defaults.
    void Load();
    // SaveToFile(FileName()); a failure is logged at error level.
    void Save() const;

    static std::string FileName();

    bool operator==(const TDeviceParams&) const = default;

private:
    int32_t baudRate_ = DefaultBaudRate;
    int32_t deviceOnTime_ = DefaultDeviceOnTime;
    int32_t deviceOffTime_ = DefaultDeviceOffTime;
};

}  // namespace cronal
