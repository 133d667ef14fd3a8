// libCronalDrvUi.so: the driver's dialogs behind the three entry points the driver's loader
// expects (driver/object/DriverUiPlugin.h). Each runs its dialog modally on the calling thread
// and returns 0, or -1 with the reason in `error`; no exception leaves the library.
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "driver/object/DriverUiPlugin.h"
#include "driver/ui/PropertyFrame.h"
#include "driver/ui/UiApplication.h"
#include "driver/ui/UiUtils.h"
#include "driver/ui/fmuAbout.h"
#include "driver/ui/fmuDelays.h"

#define CRONAL_UI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace cronal;

// Copies the message, cut at a character boundary to fit the buffer; returns -1.
int32_t Fail(char* error, int32_t errorSize, const std::string& message) {
    if (error == nullptr || errorSize <= 0) return -1;
    size_t length = std::min(message.size(), static_cast<size_t>(errorSize - 1));
    while (length > 0 && length < message.size() && (static_cast<unsigned char>(message[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(error, message.data(), length);
    error[length] = '\0';
    return -1;
}

template <class F>
int32_t Run(char* error, int32_t errorSize, F&& dialog) {
    if (error != nullptr && errorSize > 0) error[0] = '\0';
    try {
        dialog();
        return 0;
    } catch (...) {
        return Fail(error, errorSize, CurrentErrorText().toStdString());
    }
}

// The window a host names by its id, else the host's active window, else none.
QWidget* OwnerOf(int32_t parentWnd) {
    if (parentWnd != 0) {
        if (QWidget* widget = QWidget::find(static_cast<WId>(static_cast<uint32_t>(parentWnd)))) return widget->window();
    }
    return TUiApplication::ActiveWindow();
}

}  // namespace

CRONAL_UI_EXPORT int32_t CronalUiShowProperties(cronal::ICronal_1_0* driver, char* error, int32_t errorSize) {
    return Run(error, errorSize, [&] {
        if (driver == nullptr) throw std::invalid_argument("Не задан объект драйвера");
        TUiApplication application;
        TPropertyFrame frame(*driver, TUiApplication::ActiveWindow());
        frame.exec();
    });
}

CRONAL_UI_EXPORT int32_t CronalUiShowDelaysDlg(int32_t parentWnd, int32_t* deviceOnTime, int32_t* deviceOffTime,
                                              int32_t* accepted, char* error, int32_t errorSize) {
    return Run(error, errorSize, [&] {
        if (deviceOnTime == nullptr || deviceOffTime == nullptr || accepted == nullptr)
            throw std::invalid_argument("Не заданы параметры диалога");
        *accepted = 0;
        TUiApplication application;
        TfmDelays dialog(OwnerOf(parentWnd));
        dialog.SetTimes(*deviceOnTime, *deviceOffTime);
        if (dialog.exec() != QDialog::Accepted) return;
        *deviceOnTime = dialog.DeviceOnTime();
        *deviceOffTime = dialog.DeviceOffTime();
        *accepted = 1;
    });
}

CRONAL_UI_EXPORT int32_t CronalUiAboutBox(const char* title, const char* versionLine, char* error, int32_t errorSize) {
    return Run(error, errorSize, [&] {
        TUiApplication application;
        TfmAbout box(QString::fromUtf8(title != nullptr ? title : ""),
                     QString::fromUtf8(versionLine != nullptr ? versionLine : ""), TUiApplication::ActiveWindow());
        box.exec();
    });
}
