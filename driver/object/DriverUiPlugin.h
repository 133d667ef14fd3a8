// The contract between the driver and its dialogs library, libCronalDrvUi.so, which the driver
// loads only when a host asks for a dialog. The library exports these three functions. Each
// returns 0 when the dialog ran (whatever the user chose), or -1 with a UTF-8 message in
// error (NUL-terminated, at most errorSize bytes) when it could not be shown.
#pragma once

#include <cstdint>

#include "cronal/Cronal.h"

extern "C" {

#define CRONAL_UI_LIBRARY_NAME "libCronalDrvUi.so"

// The property page over the driver object, modal. The page calls the driver through its
// interface, on the calling thread and on a worker thread of its own for device work; the caller
// must not hold the object's lock while the page is shown.
typedef int32_t (*CronalUiShowPropertiesFn)(cronal::ICronal_1_0* driver, char* error, int32_t errorSize);
#define CRONAL_UI_SHOWPROPERTIES "CronalUiShowProperties"

// The delays dialog, modal, owned by parentWnd (0: no owner). Shows *deviceOnTime and
// *deviceOffTime; on OK writes the edited values back and sets *accepted to 1, else to 0.
typedef int32_t (*CronalUiShowDelaysDlgFn)(int32_t parentWnd, int32_t* deviceOnTime, int32_t* deviceOffTime,
                                           int32_t* accepted, char* error, int32_t errorSize);
#define CRONAL_UI_SHOWDELAYSDLG "CronalUiShowDelaysDlg"

// The about box, modal: the title and one version line.
typedef int32_t (*CronalUiAboutBoxFn)(const char* title, const char* versionLine, char* error, int32_t errorSize);
#define CRONAL_UI_ABOUTBOX "CronalUiAboutBox"
}
