// The driver's dialogs, reached through libCronalDrvUi.so (beside the driver, or on the
// loader's path). Without a graphical display, or without the library, each raises Exception
// with a message saying which is missing; nothing is shown and nothing waits.
#pragma once

#include <cstdint>
#include <string>

#include "cronal/Cronal.h"

namespace cronal {

void UiShowProperties(ICronal_1_0* driver);
// True when the user confirmed; the two times then hold the edited values.
bool UiShowDelaysDlg(int32_t parentWnd, int32_t& deviceOnTime, int32_t& deviceOffTime);
void UiAboutBox(const std::string& title, const std::string& versionLine);

}  // namespace cronal
