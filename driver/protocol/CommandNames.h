// Names of the EKLZ command codes, for the logs of the driver and of the emulator.
#pragma once

#include <cstdint>

namespace cronal {

// "Неизвестная команда" for codes without a name.
const char* CommandNameText(int32_t code);

}  // namespace cronal
