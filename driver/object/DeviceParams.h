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
#include <utility>

#include "common/Errors.h"
#include "driver/protocol/CronalTypes.h"

namespace cronal {

// The baud rates a serial connection may be set to, in rising order.
inline constexpr int32_t BaudRates[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};

// Reading the settings file failed. The message is the text for the log; UserText says the same
// in the user's words ("элемент BaudRate, значение \"fast\": не целое число").
class ESettingsFileError : public Exception {
public:
    ESettingsFileError(const std::string& message, std::string userText, bool missing = false)
        : Exception(message), userText_(std::move(userText)), missing_(missing) {}
    const std::string& UserText() const { return userText_; }
    // There is no file at all.
    bool Missing() const { return missing_; }

private:
    std::string userText_;
    bool missing_;
};

class TDeviceParams {
public:
    static constexpr const char* DefaultPortName = TSettingsDefaults::PortName;
    static constexpr int32_t DefaultBaudRate = TSettingsDefaults::BaudRate;
    static constexpr int32_t DefaultRetryCount = TSettingsDefaults::RetryCount;
    static constexpr int32_t DefaultByteTimeout = TSettingsDefaults::ByteTimeout;
    static constexpr int32_t DefaultSignalDelay = TSettingsDefaults::SignalDelay;
    static constexpr int32_t DefaultCommandTimeout = TSettingsDefaults::CommandTimeout;
    static constexpr int32_t DefaultConnectionIndex = TSettingsDefaults::ConnectionIndex;
    static constexpr int32_t DefaultDeviceOnTime = TSettingsDefaults::DeviceOnTime;
    static constexpr int32_t DefaultDeviceOffTime = TSettingsDefaults::DeviceOffTime;
    static constexpr bool DefaultLogEnabled = TSettingsDefaults::LogEnabled;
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

    // Reads the file; raises ESettingsFileError on anything wrong (not there, not XML, an element
    // missing or not an integer, a value a checked setter refuses), leaving the fields read so far
    // changed.
    void LoadFromFile(const std::string& fileName);
    // Writes the file whole (common/FileWrite.h), making its folder when missing; raises on failure.
    void SaveToFile(const std::string& fileName) const;

    // LoadFromFile(FileName()); a failure is logged at error level and leaves the defaults. Returns
    // what went wrong in the user's words, naming the file, the element and its value, ending with
    // the defaults being used: empty when the file was read in full, and when there is no file at
    // all (a first start, where the defaults are what is expected).
    std::string Load();
    // SaveToFile(FileName()); a failure is logged at error level.
    void Save() const;

    static std::string FileName();

    bool operator==(const TDeviceParams&) const = default;

private:
    int32_t baudRate_ = DefaultBaudRate;
    int32_t deviceOnTime_ = DefaultDeviceOnTime;
    int32_t deviceOffTime_ = DefaultDeviceOffTime;
};

// Pieces of the messages about the settings file, in the user's words: Format of "Файл настроек
// \"<name>\"", "элемент <name>, значение \"<text>\"" (the text cut to 40 bytes, control characters
// as blanks), and the closing "используются параметры по умолчанию".
std::string SettingsFileText(const std::string& fileName);
std::string SettingsValueText(const std::string& element, const std::string& value);
extern const char* const DefaultsUsedText;

}  // namespace cronal
