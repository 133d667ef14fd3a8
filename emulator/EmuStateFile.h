// The state file of --state: the device's persistent state and the used pages of its archive. Written
// whole (common/FileWrite.h), so a crash leaves the old file or the new one.
#pragma once

#include <string>

#include "emulator/EmuCore.h"

namespace cronal::emu {

// Both give an empty text on success and the reason otherwise.
std::string SaveStateFile(const std::string& path, TEklzEmulator& emu);
std::string LoadStateFile(const std::string& path, TEklzEmulator& emu);

}  // namespace cronal::emu
