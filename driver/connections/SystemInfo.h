// The serial ports present on this machine, for the port choice of the serial connections.
// A port is a tty in /sys/class/tty with a device behind it (ttyS* only when the kernel found
// a UART there) and a node in /dev; the list is sorted by kind (ttyS, ttyUSB, ttyACM, others)
// and then by number, so /dev/ttyS2 comes before /dev/ttyS10.
#pragma once

#include <string>
#include <vector>

namespace cronal {

struct TPortInfo {
    std::string Name;  // the port name to use, "/dev/ttyUSB0"
    int Kind = 0;      // 0 ttyS, 1 ttyUSB, 2 ttyACM, 3 any other
    int Number = -1;   // the number at the end of the tty name, -1 when there is none
};

class TSystemInfo {
public:
    static constexpr const char* DefaultSysRoot = "/sys/class/tty";
    static constexpr const char* DefaultDevRoot = "/dev";

    // The ports, sorted. The roots can be pointed elsewhere (tests build a fake tree).
    static std::vector<TPortInfo> GetPortList(const std::string& sysRoot = DefaultSysRoot,
                                              const std::string& devRoot = DefaultDevRoot);
    // The names of GetPortList, each followed by CR LF.
    static std::string GetPortNames(const std::string& sysRoot = DefaultSysRoot,
                                    const std::string& devRoot = DefaultDevRoot);
};

}  // namespace cronal
