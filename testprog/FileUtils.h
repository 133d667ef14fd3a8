// File helpers of the test program: whole-file writes (common/FileWrite.h: never half a file, never
// anything but a regular file) and the per-user configuration folder.
#pragma once

#include <filesystem>
#include <string>

#include "common/FileWrite.h"

namespace cronal::tst {

using cronal::WriteFileAtomic;
using cronal::WriteTarget;

// ${XDG_CONFIG_HOME:-~/.config}/cronal
std::filesystem::path ConfigDir();

}  // namespace cronal::tst
