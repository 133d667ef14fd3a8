/*
 * Builds the machine's serial port list by scanning a sysfs-style tty directory. It keeps each
 * entry that has a device link, a UART type other than 0 and a node under the device root. Each
 * kept name is split into its letter prefix and trailing digits, which give its kind and number.
 * The entries are then sorted, and only their TPortInfo parts are returned. GetPortNames joins
 * that list into text, and both functions take the two roots as arguments, so the same scan can
 * run on a built tree.
 */
#include "driver/connections/SystemInfo.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <tuple>

namespace cronal {

namespace fs = std::filesystem;

namespace {

// The kind is the first sort key, and unlisted prefixes such as "ttyAMA" rank last with 3.
int KindOf(const std::string& prefix) {
    if (prefix == "ttyS") return 0;
    if (prefix == "ttyUSB") return 1;
    if (prefix == "ttyACM") return 2;
    return 3;
}

// A serial-core tty reports its UART type; 0 is "no UART found" (a ttyS placeholder).
bool HasUnknownUart(const fs::path& ttyDir) {
    // A tty with no type file, such as a USB adapter, is not treated as unknown and is kept.
    std::ifstream in(ttyDir / "type");
    if (!in) return false;
    std::string value;
    in >> value;
    return value == "0";
}

}  // namespace

std::vector<TPortInfo> TSystemInfo::GetPortList(const std::string& sysRoot, const std::string& devRoot) {
    struct TEntry {
        TPortInfo info;
        std::string prefix;
    };
    std::vector<TEntry> entries;
    std::error_code ec;
    fs::directory_iterator it(sysRoot, ec), end;
    // An error opening or advancing the iterator ends the scan and returns what has been gathered,
    // so a missing sysRoot gives an empty list.
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const fs::path ttyDir = it->path();
        // Only ttys with a device behind them: no virtual consoles, no pseudo-terminals.
        if (!fs::exists(ttyDir / "device", ec) || ec) {
            // A failed exists check counts as absent, and the error is cleared so that it does not
            // end the loop condition.
            ec.clear();
            continue;
        }
        if (HasUnknownUart(ttyDir)) continue;
        if (!fs::exists(fs::path(devRoot) / name, ec) || ec) {
            ec.clear();
            continue;
        }
        // For example, "ttyUSB12" stops at digits 6, giving prefix "ttyUSB" and number 12, while a
        // name without trailing digits keeps number -1.
        size_t digits = name.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
        TEntry entry;
        entry.prefix = name.substr(0, digits);
        entry.info.Name = (fs::path(devRoot) / name).string();
        entry.info.Kind = KindOf(entry.prefix);
        entry.info.Number = -1;
        // At most nine digits are parsed, so stoi cannot overflow an int.
        if (digits < name.size() && name.size() - digits <= 9) entry.info.Number = std::stoi(name.substr(digits));
        entries.push_back(std::move(entry));
    }
    // The prefix keeps different names of kind 3 in separate groups, and Name comes last so the
    // order is total.
    std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
        return std::tie(a.info.Kind, a.prefix, a.info.Number, a.info.Name) <
               std::tie(b.info.Kind, b.prefix, b.info.Number, b.info.Name);
    });
    std::vector<TPortInfo> result;
    result.reserve(entries.size());
    for (auto& entry : entries) result.push_back(std::move(entry.info));
    return result;
}

std::string TSystemInfo::GetPortNames(const std::string& sysRoot, const std::string& devRoot) {
    std::string text;
    for (const auto& port : GetPortList(sysRoot, devRoot)) text += port.Name + "\r\n";
    return text;
}

}  // namespace cronal
