// A ready device for demonstrations and tests: activated, with three closed days holding documents of
// every type, discounts, a markup and free texts. Built by running the commands through the model, so
// the archive is exactly what a real registration would leave.
#pragma once

#include "emulator/EklzDevice.h"

namespace cronal::emu {

// Applies the preset to a device that is not activated; false (and nothing done) otherwise.
bool ApplyPreset(TEklzDevice& device);

}  // namespace cronal::emu
