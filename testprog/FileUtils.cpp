#include "testprog/FileUtils.h"

#include <cstdlib>

namespace cronal::tst {

namespace fs = std::filesystem;

fs::path ConfigDir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return fs::path(xdg) / "cronal";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".config" / "cronal";
}

}  // namespace cronal::tst
