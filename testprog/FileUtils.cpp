#include "testprog/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "common/Errors.h"

namespace cronal::tst {

namespace fs = std::filesystem;

void WriteFileAtomic(const std::string& fileName, const std::string& content) {
    fs::path target(fileName);
    fs::path dir = target.parent_path();
    if (!dir.empty()) {
        std::error_code ec;
        fs::create_directories(dir, ec);
    }
    std::string pattern = (dir.empty() ? fs::path(".") : dir) / ("." + target.filename().string() + ".XXXXXX");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) throw MakeOSError("Cannot create a file in \"" + dir.string() + "\"", errno);
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int err = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(name.data());
            throw MakeOSError("Cannot write \"" + fileName + "\"", err);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    ::fchmod(fd, 0644);
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int err = errno;
        ::unlink(name.data());
        throw MakeOSError("Cannot write \"" + fileName + "\"", err);
    }
    if (::rename(name.data(), fileName.c_str()) != 0) {
        int err = errno;
        ::unlink(name.data());
        throw MakeOSError("Cannot replace \"" + fileName + "\"", err);
    }
}

fs::path ConfigDir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return fs::path(xdg) / "cronal";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".config" / "cronal";
}

}  // namespace cronal::tst
