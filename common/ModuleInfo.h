// The module's version (set once in the build) and the folders of the module and the executable.
#pragma once

#include <string>

namespace cronal {

std::string ModuleVersion();  // "1.0.0.0"
std::string ModuleDir();      // folder of the library or program holding this code, with trailing '/'
std::string ExeDir();         // folder of the running executable, with trailing '/'
std::string ModuleName();     // file name of that module without folder and extension

// The file the build writes at the top of its build tree. Programs and libraries below it are
// development builds: they keep their settings and logs beside themselves.
inline constexpr const char* BuildTreeMarker = "cronal-build-tree";

// The top folder of the build tree holding `dir` (with trailing '/'), or "" when `dir` is not
// inside one.
std::string BuildTreeRoot(const std::string& dir);

// True when `dir` is where an installation keeps programs or libraries: outside any build tree,
// and a "bin" or "sbin" folder or inside a "lib", "lib32", "lib64", "libx32" or "libexec" folder
// (/usr/bin, /usr/local/bin, /usr/lib/x86_64-linux-gnu, /opt/cronal/bin). Installed programs
// never write there: their settings and logs go to the per-user folders.
bool IsInstalledDir(const std::string& dir);

}  // namespace cronal
