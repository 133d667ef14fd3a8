/*
 * Formats a duration as clock text, and reads the driver's connection settings and lays them out,
 * with the port list, as text lines.
 */
#include "testprog/ServiceText.h"

#include "common/Format.h"

namespace cronal::tst {

std::string ElapsedText(std::chrono::milliseconds span, bool withMs) {
    long long ms = span.count();
    // Hours are not reduced modulo 24: 3,723,456 ms gives "01:02:03", or "01:02:03.456" with
    // milliseconds, and 90,000,000 ms gives "25:00:00".
    std::string text = Format("%.2lld:%.2lld:%.2lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
    return withMs ? text + Format(".%.3lld", ms % 1000) : text;
}

TDriverSettings ReadDriverSettings(ICrDevice& device) {
    TDriverSettings s;
    s.ConnectionIndex = device.ConnectionIndex();
    // The index read first is passed to GetConnectionParams, and CheckResult checks the result
    // before any other value is read.
    device.CheckResult(device.GetConnectionParams(s.ConnectionIndex));
    s.ConnectionName = device.ConnectionName();
    s.PortName = device.PortName();
    s.BaudRate = device.BaudRate();
    s.ByteTimeout = device.ByteTimeout();
    s.RetryCount = device.RetryCount();
    s.DeviceOnTime = device.DeviceOnTime();
    s.DeviceOffTime = device.DeviceOffTime();
    s.SignalDelay = device.SignalDelay();
    s.LogEnabled = device.LogEnabled();
    return s;
}

std::vector<std::string> DriverSettingsLines(const TDriverSettings& s) {
    // Every label is padded to 23 characters, so the values start in one column.
    return {
        "Кабель:                " + std::to_string(s.ConnectionIndex) + ", " + s.ConnectionName,
        "Порт:                  " + s.PortName,
        "Скорость:              " + std::to_string(s.BaudRate),
        "Таймаут, мс:           " + std::to_string(s.ByteTimeout),
        "Количество повторов:   " + std::to_string(s.RetryCount),
        "Время включения, мс:   " + std::to_string(s.DeviceOnTime),
        "Время выключения, мс:  " + std::to_string(s.DeviceOffTime),
        "Задержка, мксек.:      " + std::to_string(s.SignalDelay),
        std::string("Лог включен:           ") + (s.LogEnabled ? "да" : "нет"),
    };
}

std::vector<std::string> PortListLines(const TPortNameList& ports) {
    std::vector<std::string> lines = {"Порты:"};
    for (const TPortName& p : ports) lines.push_back("  " + p.Name);
    return lines;
}

}  // namespace cronal::tst
