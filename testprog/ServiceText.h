// Plain-text layouts shared by the pages of CronalTst and `cronal`: the driver's connection
// settings and the time a job has run.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "testprog/CrDevice.h"

namespace cronal::tst {

// hh:mm:ss, or hh:mm:ss.zzz with milliseconds; the hours go on past 24.
std::string ElapsedText(std::chrono::milliseconds span, bool withMs = false);

// The driver's settings of the current cable.
struct TDriverSettings {
    int32_t ConnectionIndex = 0;
    std::string ConnectionName;
    std::string PortName;
    int32_t BaudRate = 0;
    int32_t ByteTimeout = 0;    // ms
    int32_t RetryCount = 0;
    int32_t DeviceOnTime = 0;   // ms
    int32_t DeviceOffTime = 0;  // ms
    int32_t SignalDelay = 0;    // µs
    bool LogEnabled = false;
};

// Reads them; the cable's name through GetConnectionParams (raising when the driver refuses it).
TDriverSettings ReadDriverSettings(ICrDevice& device);
// "Кабель:                %d, %s" ... "Лог включен:           да|нет": one line each, the values in a
// column.
std::vector<std::string> DriverSettingsLines(const TDriverSettings& settings);
// "Порты:" and then each port's name indented by two blanks.
std::vector<std::string> PortListLines(const TPortNameList& ports);

}  // namespace cronal::tst
