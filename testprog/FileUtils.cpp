/*
 * Works out the per-user configuration folder from the environment, and picks the folder the
 * program writes its own files to, falling back to that configuration folder.
 */
#include "testprog/FileUtils.h"

#include <unistd.h>

#include <cstdlib>

#include "common/ModuleInfo.h"

namespace cronal::tst {

namespace fs = std::filesystem;

fs::path ConfigDir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return fs::path(xdg) / "cronal";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".config" / "cronal";
}

fs::path ProgramOutputDir(const std::string& exeDir) {
    // Both write and search access are needed to create a file inside the folder.
    if (!exeDir.empty() && !IsInstalledDir(exeDir) && ::access(exeDir.c_str(), W_OK | X_OK) == 0) return exeDir;
    fs::path dir = ConfigDir();
    std::error_code ec;
    fs::create_directories(dir, ec);  // a failure shows when the file is written there
    return dir;
}

}  // namespace cronal::tst
