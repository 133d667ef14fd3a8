#include "driver/object/DeviceParams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include <pugixml.hpp>

#include "common/Errors.h"
#include "common/LogFile.h"
#include "common/ModuleInfo.h"
#include "common/Format.h"
#include "driver/object/XmlUtils.h"

namespace cronal {

namespace {

constexpr const char* SettingsName = "Settings.xml";

bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p.
void MakeDirectories(const std::string& path) {
    if (path.empty() || IsDirectory(path)) return;
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) MakeDirectories(path.substr(0, slash));
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) throw MakeOSError("mkdir " + path, errno);
}

std::string DirOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, std::max<size_t>(slash, 1));
}

void WriteAll(int fd, const std::string& data, const std::string& name) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw MakeOSError("write " + name, errno);
        }
        done += static_cast<size_t>(n);
    }
}

}  // namespace

void TDeviceParams::SetBaudRate(int32_t value) {
    if (value == baudRate_) return;
    if (std::find(std::begin(BaudRates), std::end(BaudRates), value) == std::end(BaudRates))
        throw Exception(Format("Invalid baudrate value (%d)", value));
    baudRate_ = value;
}

void TDeviceParams::SetDeviceOnTime(int32_t value) {
    if (value < 0 || value > MaxDeviceTime) throw Exception(Format("Неверное время включения устройства, %d", value));
    deviceOnTime_ = value;
}

void TDeviceParams::SetDeviceOffTime(int32_t value) {
    if (value < 0 || value > MaxDeviceTime)
        throw Exception(Format("Неверное время выключения устройства, %d", value));
    deviceOffTime_ = value;
}

void TDeviceParams::LoadFromFile(const std::string& fileName) {
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_file(fileName.c_str());
    if (!parsed) {
        if (parsed.status == pugi::status_file_not_found || parsed.status == pugi::status_io_error)
            throw Exception(Format("%s: %s", parsed.description(), fileName.c_str()));
        throw Exception(Format("%s at offset %lld", parsed.description(), static_cast<long long>(parsed.offset)));
    }
    pugi::xml_node root = doc.child("root");
    if (!root) throw Exception("Element \"root\" not found");
    pugi::xml_node node = root.child("ConnectionParams");
    if (!node) throw Exception("Element \"ConnectionParams\" not found");

    ConnectionIndex = GetNodeInt(node, "ConnectionIndex");
    PortName = GetNodeText(node, "PortName");
    SetBaudRate(GetNodeInt(node, "BaudRate"));
    ByteTimeout = GetNodeInt(node, "ByteTimeout");
    CommandTimeout = GetNodeInt(node, "CommandTimeout");
    SignalDelay = GetNodeInt(node, "SignalDelay");
    RetryCount = GetNodeInt(node, "RetryCount");
    LogEnabled = GetNodeBool(node, "LogEnabled");
    SetDeviceOnTime(GetNodeInt(node, "DeviceOnTime"));
    SetDeviceOffTime(GetNodeInt(node, "DeviceOffTime"));
}

void TDeviceParams::SaveToFile(const std::string& fileName) const {
    pugi::xml_document doc;
    pugi::xml_node node = doc.append_child("root").append_child("ConnectionParams");
    AddTextNode(node, "PortName", PortName);
    AddIntNode(node, "BaudRate", baudRate_);
    AddIntNode(node, "ByteTimeout", ByteTimeout);
    AddIntNode(node, "SignalDelay", SignalDelay);
    AddIntNode(node, "RetryCount", RetryCount);
    AddBoolNode(node, "LogEnabled", LogEnabled);
    AddIntNode(node, "DeviceOnTime", deviceOnTime_);
    AddIntNode(node, "DeviceOffTime", deviceOffTime_);
    AddIntNode(node, "CommandTimeout", CommandTimeout);
    AddIntNode(node, "ConnectionIndex", ConnectionIndex);
    std::ostringstream text;
    doc.save(text, "  ", pugi::format_default, pugi::encoding_utf8);

    // Whole or not at all: a temporary file beside the target, renamed over it.
    const std::string dir = DirOf(fileName);
    MakeDirectories(dir);
    std::string temp = fileName + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) throw MakeOSError("mkstemp " + temp, errno);
    try {
        struct stat st;
        mode_t mode = ::stat(fileName.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
        ::fchmod(fd, mode);
        WriteAll(fd, text.str(), temp);
        if (::fsync(fd) != 0) throw MakeOSError("fsync " + temp, errno);
        if (::close(fd) != 0) {
            fd = -1;
            throw MakeOSError("close " + temp, errno);
        }
        fd = -1;
        if (::rename(temp.c_str(), fileName.c_str()) != 0) throw MakeOSError("rename " + fileName, errno);
    } catch (...) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
}

void TDeviceParams::Load() {
    const std::string name = FileName();
    try {
        LoadFromFile(name);
    } catch (const std::exception& e) {
        Logger().Error(Format("Error loading parameters from file \"%s\"", name.c_str()));
        Logger().Error(e.what());
        SetDefaults();
    }
}

void TDeviceParams::Save() const {
    const std::string name = FileName();
    try {
        SaveToFile(name);
    } catch (const std::exception& e) {
        Logger().Error(Format("Error saving parameters to file \"%s\"", name.c_str()));
        Logger().Error(e.what());
    }
}

std::string TDeviceParams::FileName() {
    if (const char* path = std::getenv("CRONAL_SETTINGS"); path != nullptr && path[0] != '\0') return path;

    // Beside the host, unless the host is an installed program (/usr/bin/python3, an installed
    // cronal): those never write into their installation.
    const std::string exeDir = ExeDir();
    const std::string beside = exeDir + SettingsName;
    if (!IsInstalledDir(exeDir) && (FileExists(beside) || ::access(exeDir.c_str(), W_OK | X_OK) == 0))
        return beside;

    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        config = std::string(home != nullptr && home[0] != '\0' ? home : "/tmp") + "/.config";
    }
    while (config.size() > 1 && config.back() == '/') config.pop_back();
    return config + "/cronal/" + SettingsName;
}

}  // namespace cronal
