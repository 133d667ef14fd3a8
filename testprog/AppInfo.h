// The program's title and the caption of its main window, shared by the front ends and the texts
// that name the program (the device check report, the replacement request).
#pragma once

#include <string>

#include "common/ModuleInfo.h"

namespace cronal::tst {

inline const char* const AppTitle = "Тест ЭКЛЗ";

// "Тест ЭКЛЗ", two blanks, the program's version.
inline std::string MainCaption() { return std::string(AppTitle) + "  " + ModuleVersion(); }

// What `--version` prints: the program's name, a blank, its version ("cronal 1.0.0.0").
inline std::string VersionLine(const std::string& program) { return program + " " + ModuleVersion(); }

}  // namespace cronal::tst
