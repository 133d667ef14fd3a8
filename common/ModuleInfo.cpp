// The module's version, compiled in from the build, and where the module and the program live.
// "The module" is the shared library or program this code is linked into, found with dladdr.
#include "common/ModuleInfo.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdio>
#include <sstream>
#include <vector>

#include "CronalVersion.h"

namespace cronal {

namespace {

std::string ExePath() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

// Full path of the file that holds this function: the shared library it is linked into, or
// the program itself.
std::string ModulePath() {
    Dl_info info{};
    struct link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&ModulePath), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) == 0)
        return ExePath();
    // The program's own link map has an empty name; dladdr then reports argv[0], which may be
    // relative or a bare name found on PATH.
    if (map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0' || info.dli_fname == nullptr)
        return ExePath();
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) != nullptr) return resolved;
    return info.dli_fname;
}

std::string DirOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "./";
    return path.substr(0, slash + 1);
}

}  // namespace

std::string ModuleVersion() {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", CRONAL_VERSION_MAJOR, CRONAL_VERSION_MINOR,
                  CRONAL_VERSION_PATCH, CRONAL_VERSION_TWEAK);
    return buf;
}

std::string ModuleDir() { return DirOf(ModulePath()); }

std::string ExeDir() { return DirOf(ExePath()); }

std::string ModuleName() {
    std::string path = ModulePath();
    std::string name = path.substr(path.rfind('/') + 1);  // npos + 1 == 0
    // A shared library: "libCronalDrv.so" or "libCronalDrv.so.1" gives "CronalDrv".
    size_t so = name.find(".so");
    if (so != std::string::npos && (so + 3 == name.size() || name[so + 3] == '.')) {
        name.erase(so);
        if (name.size() > 3 && name.compare(0, 3, "lib") == 0) name.erase(0, 3);
        return name;
    }
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) name.erase(dot);
    return name;
}

std::string BuildTreeRoot(const std::string& dir) {
    if (dir.empty() || dir[0] != '/') return {};
    std::string path = dir;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    for (;;) {
        std::string folder = path == "/" ? path : path + "/";
        struct stat st{};
        if (::stat((folder + BuildTreeMarker).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return folder;
        if (path == "/") return {};
        size_t slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

bool IsInstalledDir(const std::string& dir) {
    if (dir.empty() || !BuildTreeRoot(dir).empty()) return false;
    std::vector<std::string> parts;
    std::istringstream in(dir);
    for (std::string part; std::getline(in, part, '/');)
        if (!part.empty()) parts.push_back(part);
    if (parts.empty()) return false;
    if (parts.back() == "bin" || parts.back() == "sbin") return true;
    for (const std::string& part : parts)
        if (part == "lib" || part == "lib32" || part == "lib64" || part == "libx32" || part == "libexec") return true;
    return false;
}

}  // namespace cronal
