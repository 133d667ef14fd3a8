#include "driver/object/DriverUi.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "common/Errors.h"
#include "common/ModuleInfo.h"
#include "driver/object/DriverUiPlugin.h"

namespace cronal {

namespace {

constexpr int32_t ErrorSize = 1024;

// Whether a Qt platform that can show a window is at hand: QT_QPA_PLATFORM names one (offscreen,
// xcb, wayland, ...; a list separated by ';' is tried in order, options after ':' do not matter
// here), or, with no platform named, an X11 or Wayland display is set. xcb needs DISPLAY and
// wayland WAYLAND_DISPLAY; the other platforms draw without a display server. The dialogs library
// makes the full check (plugin present, server reachable) before it starts Qt.
bool HasEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

bool HasDisplay() {
    const char* platforms = std::getenv("QT_QPA_PLATFORM");
    if (platforms == nullptr || platforms[0] == '\0') return HasEnv("DISPLAY") || HasEnv("WAYLAND_DISPLAY");
    std::string list = platforms;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        const std::string entry = list.substr(start, end - start);
        const std::string name = entry.substr(0, entry.find(':'));
        if (name == "xcb") {
            if (HasEnv("DISPLAY")) return true;
        } else if (name.rfind("wayland", 0) == 0) {
            if (HasEnv("WAYLAND_DISPLAY")) return true;
        } else if (!name.empty()) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The library's handle, loaded once and kept for the life of the process (its dialogs may
// leave toolkit state behind that must not be unloaded).
void* UiLibrary() {
    static std::mutex lock;
    static void* handle = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    if (handle != nullptr) return handle;
    std::string reasons;
    const std::string beside = ModuleDir() + CRONAL_UI_LIBRARY_NAME;
    for (const std::string& candidate : {beside, std::string(CRONAL_UI_LIBRARY_NAME)}) {
        if (candidate.find('/') != std::string::npos && ::access(candidate.c_str(), F_OK) != 0) continue;
        handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) return handle;
        const char* why = ::dlerror();
        reasons = why != nullptr ? why : candidate;
    }
    if (reasons.empty()) reasons = "файл не найден";
    throw Exception(std::string("Не удалось загрузить библиотеку диалогов драйвера " CRONAL_UI_LIBRARY_NAME ": ") +
                    reasons);
}

template <class Fn>
Fn UiFunction(const char* name) {
    if (!HasDisplay())
        throw Exception(
            "Нет графического дисплея для диалогов драйвера: не задан ни DISPLAY, ни WAYLAND_DISPLAY, ни подходящий "
            "QT_QPA_PLATFORM");
    void* function = ::dlsym(UiLibrary(), name);
    if (function == nullptr)
        throw Exception(std::string("Библиотека " CRONAL_UI_LIBRARY_NAME " не содержит функцию ") + name);
    return reinterpret_cast<Fn>(function);
}

void Check(int32_t status, const char* error) {
    if (status != 0) throw Exception(error[0] != '\0' ? error : "Диалог драйвера не может быть показан");
}

}  // namespace

void UiShowProperties(ICronal_1_0* driver) {
    auto show = UiFunction<CronalUiShowPropertiesFn>(CRONAL_UI_SHOWPROPERTIES);
    char error[ErrorSize] = {};
    Check(show(driver, error, ErrorSize), error);
}

bool UiShowDelaysDlg(int32_t parentWnd, int32_t& deviceOnTime, int32_t& deviceOffTime) {
    auto show = UiFunction<CronalUiShowDelaysDlgFn>(CRONAL_UI_SHOWDELAYSDLG);
    char error[ErrorSize] = {};
    int32_t onTime = deviceOnTime, offTime = deviceOffTime, accepted = 0;
    Check(show(parentWnd, &onTime, &offTime, &accepted, error, ErrorSize), error);
    if (accepted == 0) return false;
    deviceOnTime = onTime;
    deviceOffTime = offTime;
    return true;
}

void UiAboutBox(const std::string& title, const std::string& versionLine) {
    auto show = UiFunction<CronalUiAboutBoxFn>(CRONAL_UI_ABOUTBOX);
    char error[ErrorSize] = {};
    Check(show(title.c_str(), versionLine.c_str(), error, ErrorSize), error);
}

}  // namespace cronal
