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

// The folder where the program writes files of its own, such as the report it opens at once: the
// program's folder `exeDir` when the program is not installed (IsInstalledDir) and may write there,
// else ConfigDir() (made when missing).
std::filesystem::path ProgramOutputDir(const std::string& exeDir);

}  // namespace cronal::tst
