#include "driver/ui/UiApplication.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QThread>
#include <QWidget>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <set>
#include <thread>

#include "common/Errors.h"

namespace cronal {

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The platform names the installed platform plugins offer, read from their metadata (the plugins
// are not loaded): the folders of QT_QPA_PLATFORM_PLUGIN_PATH, QT_PLUGIN_PATH and Qt's own.
std::set<std::string> InstalledPlatforms() {
    QStringList folders;
    if (!Env("QT_QPA_PLATFORM_PLUGIN_PATH").empty()) folders << QString::fromStdString(Env("QT_QPA_PLATFORM_PLUGIN_PATH"));
    for (const std::string& path : Split(Env("QT_PLUGIN_PATH"), ':'))
        if (!path.empty()) folders << QString::fromStdString(path) + "/platforms";
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms";
    std::set<std::string> names;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& file : dir.entryList({"*.so"}, QDir::Files)) {
            const QJsonObject meta = QPluginLoader(dir.filePath(file)).metaData().value("MetaData").toObject();
            for (const auto& key : meta.value("Keys").toArray()) names.insert(Lower(key.toString().toStdString()));
        }
    }
    return names;
}

// A connection to the X server through libxcb, the library Qt's xcb plugin uses itself; empty
// when the server does not answer. It is held until Qt has connected: an X server that resets
// when its last client leaves must not be resetting just when Qt comes. A server in the middle of
// such a reset is asked again a few times.
std::shared_ptr<void> ConnectX(const std::string& display) {
    void* xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (xcb == nullptr) return nullptr;
    using ConnectFn = void* (*)(const char*, int*);
    using HasErrorFn = int (*)(void*);
    using DisconnectFn = void (*)(void*);
    auto connect = reinterpret_cast<ConnectFn>(::dlsym(xcb, "xcb_connect"));
    auto hasError = reinterpret_cast<HasErrorFn>(::dlsym(xcb, "xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<DisconnectFn>(::dlsym(xcb, "xcb_disconnect"));
    if (connect == nullptr || hasError == nullptr || disconnect == nullptr) {
        ::dlclose(xcb);
        return nullptr;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        void* connection = connect(display.c_str(), nullptr);
        if (connection != nullptr && hasError(connection) == 0) {
            return std::shared_ptr<void>(connection, [xcb, disconnect](void* c) {
                disconnect(c);
                ::dlclose(xcb);
            });
        }
        if (connection != nullptr) disconnect(connection);
    }
    ::dlclose(xcb);
    return nullptr;
}

bool WaylandDisplayThere(const std::string& display) {
    const std::string path = display[0] == '/' ? display : Env("XDG_RUNTIME_DIR") + "/" + display;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Empty when the platform entry can show windows here, else why not. An X display is kept
// connected in `display`.
std::string PlatformProblem(const std::string& entry, const std::set<std::string>& installed,
                            std::shared_ptr<void>& display) {
    const std::string name = Lower(entry.substr(0, entry.find(':')));
    if (name.empty()) return "пустое имя платформы";
    if (installed.count(name) == 0) return "нет модуля платформы Qt \"" + name + "\"";
    if (name == "xcb") {
        const std::string x = Env("DISPLAY");
        if (x.empty()) return "xcb: не задан DISPLAY";
        display = ConnectX(x);
        if (!display) return "xcb: нет связи с дисплеем X11 \"" + x + "\"";
    } else if (name.rfind("wayland", 0) == 0) {
        const std::string wayland = Env("WAYLAND_DISPLAY");
        if (wayland.empty()) return name + ": не задан WAYLAND_DISPLAY";
        if (!WaylandDisplayThere(wayland)) return name + ": нет дисплея Wayland \"" + wayland + "\"";
    }
    return {};
}

}  // namespace

TQtPlatform ChooseQtPlatform() {
    std::vector<std::string> candidates;
    const std::string named = Env("QT_QPA_PLATFORM");
    if (!named.empty()) {
        candidates = Split(named, ';');
    } else if (Env("XDG_SESSION_TYPE") == "wayland") {
        candidates = {"wayland", "xcb"};
    } else {
        candidates = {"xcb", "wayland"};
    }
    const std::set<std::string> installed = InstalledPlatforms();
    std::string reasons;
    for (const std::string& entry : candidates) {
        TQtPlatform platform;
        const std::string problem = PlatformProblem(entry, installed, platform.Display);
        if (problem.empty()) {
            platform.Name = entry;
            return platform;
        }
        reasons += (reasons.empty() ? "" : "; ") + problem;
    }
    throw Exception("Диалоги драйвера не могут быть показаны: нет графического дисплея (" + reasons + ")");
}

TUiApplication::TUiApplication() {
    if (QCoreApplication* running = QCoreApplication::instance()) {
        if (qobject_cast<QApplication*>(running) == nullptr)
            throw Exception("Диалоги драйвера не могут быть показаны: приложение Qt программы не поддерживает окна");
        if (QThread::currentThread() != running->thread())
            throw Exception("Диалоги драйвера можно открыть только из потока интерфейса программы");
        return;
    }
    const TQtPlatform platform = ChooseQtPlatform();
    args_ = {"CronalDrv", "-platform", platform.Name};
    for (std::string& arg : args_) argv_.push_back(arg.data());
    argv_.push_back(nullptr);
    argc_ = static_cast<int>(args_.size());
    // Qt sets the C library's locale from the environment; the host's own setting is put back,
    // so that its number formats (and the driver's) stay as they were.
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    owned_ = std::make_unique<QApplication>(argc_, argv_.data());
    std::setlocale(LC_ALL, locale.c_str());
}

TUiApplication::~TUiApplication() = default;

QWidget* TUiApplication::ActiveWindow() { return QApplication::activeWindow(); }

}  // namespace cronal
