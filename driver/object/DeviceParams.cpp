/*
 * Reads, checks and writes the driver's connection settings kept as XML in Settings.xml, and works
 * out where that file lives. LoadFromFile parses with pugixml and turns every failure into an
 * ESettingsFileError, which carries both a log message and a message in the user's words. Load
 * wraps LoadFromFile: it logs the failure, falls back to the defaults, and returns the user text,
 * or an empty string when the file is simply absent. SaveToFile builds the whole document in
 * memory before writing it out. The checked setters keep the baud rate and the device times within
 * their allowed ranges on every path, loading included.
 */
#include "driver/object/DeviceParams.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include <pugixml.hpp>

#include "common/Errors.h"
#include "common/FileWrite.h"
#include "common/LogFile.h"
#include "common/ModuleInfo.h"
#include "common/Format.h"
#include "driver/object/XmlUtils.h"

namespace cronal {

namespace {

constexpr const char* SettingsName = "Settings.xml";

bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// What the checked elements may hold, for a value refused.
std::string AllowedValuesText(const std::string& element) {
    // Joins BaudRates in order, so the text lists every allowed rate: "2400, 4800, 9600, ...,
    // 115200".
    if (element == "BaudRate") {
        std::string rates;
        for (int32_t rate : BaudRates) rates += (rates.empty() ? "" : ", ") + std::to_string(rate);
        return "недопустимое значение (допустимы " + rates + ")";
    }
    if (element == "DeviceOnTime" || element == "DeviceOffTime")
        return Format("недопустимое значение (допустимо от 0 до %d мс)", TDeviceParams::MaxDeviceTime);
    return "недопустимое значение";
}

}  // namespace

const char* const DefaultsUsedText = "используются параметры по умолчанию";

std::string SettingsFileText(const std::string& fileName) { return "Файл настроек \"" + fileName + "\""; }

std::string SettingsValueText(const std::string& element, const std::string& value) {
    // The value as the file holds it, kept short and on one line.
    constexpr size_t kMaxValue = 40;
    std::string shown;
    // Each byte below 0x20 (newline, tab, and the other control bytes) becomes a blank, which
    // keeps the message on one line.
    for (char c : value) shown += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    if (shown.size() > kMaxValue) {
        size_t cut = kMaxValue;
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
        shown = shown.substr(0, cut) + "...";
    }
    return "элемент " + element + ", значение \"" + shown + "\"";
}

void TDeviceParams::SetBaudRate(int32_t value) {
    // An equal value returns before the list check.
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
        const std::string offset = std::to_string(static_cast<long long>(parsed.offset));
        switch (parsed.status) {
            case pugi::status_file_not_found:
                // Only a missing file is flagged as missing (the third argument). Load treats that
                // case as a first start and reports nothing to the user.
                throw ESettingsFileError(Format("%s: %s", parsed.description(), fileName.c_str()), "файла нет", true);
            case pugi::status_io_error:
                throw ESettingsFileError(Format("%s: %s", parsed.description(), fileName.c_str()),
                                         "файл не удается прочитать");
            case pugi::status_out_of_memory:
                throw ESettingsFileError(parsed.description(), "недостаточно памяти");
            case pugi::status_no_document_element:
                // The offset is the byte position pugixml reached, and it is also named in the
                // user text.
                throw ESettingsFileError(parsed.description() + std::string(" at offset ") + offset,
                                         "файл пустой или в нем нет элементов XML");
            default:
                throw ESettingsFileError(parsed.description() + std::string(" at offset ") + offset,
                                         "это не XML или XML с ошибкой (байт " + offset + ")");
        }
    }
    pugi::xml_node root = doc.child("root");
    if (!root) throw ESettingsFileError("Element \"root\" not found", "нет элемента root");
    pugi::xml_node node = root.child("ConnectionParams");
    if (!node) throw ESettingsFileError("Element \"ConnectionParams\" not found", "нет элемента ConnectionParams");

    // Each element read (and checked) on its own, so that a failure names it and its value.
    auto read = [&node](const char* name, auto&& take) {
        // Elements are looked up by name, so their order in the file does not matter.
        const std::string text = GetNodeText(node, name);
        try {
            take(text);
        } catch (const EConvertError& e) {
            // A conversion failure can mean two things: the element is absent, or its text is not
            // an integer. Checking for the child node tells them apart, so a missing
            // CommandTimeout reads "нет элемента CommandTimeout".
            if (!node.child(name)) throw ESettingsFileError(e.what(), Format("нет элемента %s", name));
            throw ESettingsFileError(e.what(), SettingsValueText(name, text) + ": не целое число");
        } catch (const std::exception& e) {
            // Any other failure caught here, such as a checked setter's refusal, gets the
            // allowed-values text. For example, BaudRate "1200" yields "элемент BaudRate, значение
            // \"1200\": недопустимое значение (допустимы 2400, ...)".
            throw ESettingsFileError(e.what(), SettingsValueText(name, text) + ": " + AllowedValuesText(name));
        }
    };
    read("ConnectionIndex", [&](const std::string& t) { ConnectionIndex = StrToInt(t); });
    read("PortName", [&](const std::string& t) { PortName = t; });
    read("BaudRate", [&](const std::string& t) { SetBaudRate(StrToInt(t)); });
    read("ByteTimeout", [&](const std::string& t) { ByteTimeout = StrToInt(t); });
    read("CommandTimeout", [&](const std::string& t) { CommandTimeout = StrToInt(t); });
    read("SignalDelay", [&](const std::string& t) { SignalDelay = StrToInt(t); });
    read("RetryCount", [&](const std::string& t) { RetryCount = StrToInt(t); });
    read("LogEnabled", [&](const std::string& t) { LogEnabled = t != "0"; });
    read("DeviceOnTime", [&](const std::string& t) { SetDeviceOnTime(StrToInt(t)); });
    read("DeviceOffTime", [&](const std::string& t) { SetDeviceOffTime(StrToInt(t)); });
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
    // The document is written as UTF-8 with a two-space indent. Writing it to a string first lets
    // the file be replaced in one step.
    doc.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
    // Whole or not at all; the folder (the per-user one on a first save) is made when missing.
    WriteFileAtomic(fileName, text.str(), /*createFolder=*/true);
}

std::string TDeviceParams::Load() {
    const std::string name = FileName();
    std::string problem;
    try {
        LoadFromFile(name);
        return {};
    } catch (const ESettingsFileError& e) {
        // Both the log message and the detail go to the log at error level. The user text is kept
        // only when the file exists.
        Logger().Error(Format("Error loading parameters from file \"%s\"", name.c_str()));
        Logger().Error(e.what());
        if (!e.Missing()) problem = e.UserText();
    } catch (const std::exception& e) {
        Logger().Error(Format("Error loading parameters from file \"%s\"", name.c_str()));
        Logger().Error(e.what());
        problem = e.what();
    }
    // Needed because LoadFromFile may already have changed some fields before it failed. Without
    // this, a half-read set would stay in use.
    SetDefaults();
    if (problem.empty()) return {};
    // For example: Файл настроек "/home/u/.config/cronal/Settings.xml": нет элемента root;
    // используются параметры по умолчанию
    return SettingsFileText(name) + ": " + problem + "; " + DefaultsUsedText;
}

void TDeviceParams::Save() const {
    const std::string name = FileName();
    try {
        // Failures are only logged and never reach the caller, so a failed save leaves the caller
        // unaware.
        SaveToFile(name);
    } catch (const std::exception& e) {
        Logger().Error(Format("Error saving parameters to file \"%s\"", name.c_str()));
        Logger().Error(e.what());
    }
}

std::string TDeviceParams::FileName() {
    // An empty CRONAL_SETTINGS counts as unset.
    if (const char* path = std::getenv("CRONAL_SETTINGS"); path != nullptr && path[0] != '\0') return path;

    // Beside the host, unless the host is an installed program (/usr/bin/python3, an installed
    // cronal): those never write into their installation.
    const std::string exeDir = ExeDir();
    const std::string beside = exeDir + SettingsName;
    // An existing file is used even in a read-only folder. Otherwise, write and search rights on
    // the folder are needed to create the file there.
    if (!IsInstalledDir(exeDir) && (FileExists(beside) || ::access(exeDir.c_str(), W_OK | X_OK) == 0))
        return beside;

    std::string config;
    // Only an absolute XDG_CONFIG_HOME is used. Without a usable HOME, the path falls back to
    // /tmp/.config.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        config = std::string(home != nullptr && home[0] != '\0' ? home : "/tmp") + "/.config";
    }
    while (config.size() > 1 && config.back() == '/') config.pop_back();
    // Trailing slashes are trimmed before joining: "/home/u/.config//" gives
    // "/home/u/.config/cronal/Settings.xml". A lone "/" is kept, which gives
    // "//cronal/Settings.xml".
    return config + "/cronal/" + SettingsName;
}

}  // namespace cronal
