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

namespace {

// More links in a row than this is a loop.
constexpr int kMaxLinks = 40;

std::string Quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

// The folder a file of that name lives in ("." for a bare name).
fs::path FolderOf(const fs::path& file) {
    fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

}  // namespace

std::string WriteTarget(const std::string& fileName, bool createFolder) {
    if (fileName.empty()) throw Exception("Не задано имя файла");
    fs::path target(fileName);
    for (int links = 0;; ++links) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0) {
            // A file not made yet (or a folder on its way that is missing: the check below names it).
            if (errno == ENOENT || errno == ENOTDIR) break;
            throw MakeOSError("Не удается записать " + Quoted(target), errno);
        }
        if (S_ISLNK(st.st_mode)) {
            if (links >= kMaxLinks) throw MakeOSError("Не удается записать " + Quoted(fileName), ELOOP);
            std::error_code ec;
            fs::path next = fs::read_symlink(target, ec);
            if (ec) throw MakeOSError("Не удается записать " + Quoted(target), ec.value());
            target = next.is_absolute() ? next : target.parent_path() / next;
            continue;
        }
        if (S_ISREG(st.st_mode)) break;
        if (S_ISDIR(st.st_mode)) throw Exception("Не удается записать " + Quoted(target) + ": это папка");
        throw Exception("Не удается записать " + Quoted(target) +
                        ": это не обычный файл (устройство, канал или сокет)");
    }

    fs::path folder = FolderOf(target);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        int error = errno;
        if (error == ENOENT && createFolder) {
            std::error_code ec;
            fs::create_directories(folder, ec);
            if (ec) throw MakeOSError("Не удается создать папку " + Quoted(folder), ec.value());
        } else if (error == ENOENT) {
            throw Exception("Не удается записать " + Quoted(target) + ": папка " + Quoted(folder) + " не существует");
        } else if (error == ENOTDIR) {
            throw Exception("Не удается записать " + Quoted(target) + ": " + Quoted(folder) + " не папка");
        } else {
            throw MakeOSError("Не удается записать " + Quoted(target), error);
        }
    } else if (!S_ISDIR(st.st_mode)) {
        throw Exception("Не удается записать " + Quoted(target) + ": " + Quoted(folder) + " не папка");
    }
    return target.string();
}

void WriteFileAtomic(const std::string& fileName, const std::string& content, bool createFolder) {
    const fs::path target(WriteTarget(fileName, createFolder));
    // A file that is replaced keeps its permissions.
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;

    std::string pattern = FolderOf(target) / ("." + target.filename().string() + ".XXXXXX");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) throw MakeOSError("Не удается создать файл в папке " + Quoted(FolderOf(target)), errno);
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int err = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(name.data());
            throw MakeOSError("Не удается записать " + Quoted(target), err);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    ::fchmod(fd, mode);
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int err = errno;
        ::unlink(name.data());
        throw MakeOSError("Не удается записать " + Quoted(target), err);
    }
    if (::rename(name.data(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(name.data());
        throw MakeOSError("Не удается заменить " + Quoted(target), err);
    }
}

fs::path ConfigDir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return fs::path(xdg) / "cronal";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".config" / "cronal";
}

}  // namespace cronal::tst
