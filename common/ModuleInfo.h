// The module's version (set once in the build) and the folders of the module and the executable.
#pragma once

#include <string>

namespace cronal {

std::string ModuleVersion();  // "1.0.0.0"
std::string ModuleDir();      // folder of the library or program holding this code, with trailing '/'
std::string ExeDir();         // folder of the running executable, with trailing '/'
std::string ModuleName();     // file name of that module without folder and extension

}  // namespace cronal
