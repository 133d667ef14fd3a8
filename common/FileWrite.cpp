#include "common/FileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <utility>

#include "common/Errors.h"

namespace cronal {

namespace fs = std::filesystem;

namespace {

// More links in a row than this is a loop.
constexpr int kMaxLinks = 40;
// Names tried for the finished file before giving up (they are random; a clash is rare).
constexpr int kNameAttempts = 100;

std::string Quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

// The folder a file of that name lives in ("." for a bare name).
fs::path FolderOf(const fs::path& file) {
    fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// The process's umask, read without changing it (umask() itself sets it, which races with other
// threads creating files).
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return 022;
}

// A name in the folder for the finished content before it replaces the target: hidden, after the
// target's own name.
std::string HiddenName(const fs::path& target) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += kLetters[random() % (sizeof kLetters - 1)];
    return "." + target.filename().string() + "." + suffix;
}

// True for a name HiddenName gives for the target.
bool IsHiddenNameOf(const std::string& name, const fs::path& target) {
    const std::string prefix = "." + target.filename().string() + ".";
    return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
}

// Removes hidden copies a writer of the same target left when it was killed between naming its
// finished content and the rename (a window of two system calls). Only regular files of the
// target's hidden names are touched.
void RemoveLeftovers(const TFileDescriptor& folder, const fs::path& folderPath, const fs::path& target) {
    std::error_code ec;
    for (fs::directory_iterator it(folderPath, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!IsHiddenNameOf(name, target)) continue;
        struct stat st {};
        if (::fstatat(folder.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(folder.Get(), name.c_str(), 0);
    }
}

void WriteAll(int fd, std::string_view content, const fs::path& target) {
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw MakeOSError("Не удается записать " + Quoted(target), n < 0 ? errno : EIO);
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// The content in a file without a name in the folder; empty when the file system has none.
TFileDescriptor OpenUnnamed(const fs::path& folder, const fs::path& target) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) return TFileDescriptor(fd);
    const int error = errno;
    if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) return TFileDescriptor();
    throw MakeOSError("Не удается создать файл в папке " + Quoted(folder) + " для " + Quoted(target), error);
}

// Gives the unnamed file a hidden name in the folder; returns it.
std::string NameUnnamed(const TFileDescriptor& file, const TFileDescriptor& folder, const fs::path& target) {
    const std::string self = "/proc/self/fd/" + std::to_string(file.Get());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = HiddenName(target);
        if (::linkat(AT_FDCWD, self.c_str(), folder.Get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) return name;
        int error = errno;
        // Without /proc: the descriptor itself (allowed to privileged processes only).
        if (error == ENOENT &&
            ::linkat(file.Get(), "", folder.Get(), name.c_str(), AT_EMPTY_PATH) == 0)
            return name;
        if (error == ENOENT) error = errno;
        if (error != EEXIST) throw MakeOSError("Не удается записать " + Quoted(target), error);
    }
    throw MakeOSError("Не удается записать " + Quoted(target), EEXIST);
}

}  // namespace

// ---- File descriptor ----

TFileDescriptor::~TFileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

TFileDescriptor::TFileDescriptor(TFileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TFileDescriptor& TFileDescriptor::operator=(TFileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

int TFileDescriptor::Release() { return std::exchange(fd_, -1); }

void TFileDescriptor::Close(const std::string& what) {
    if (fd_ < 0) return;
    // The descriptor is gone whatever close says (retrying it after EINTR could close another one).
    if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) throw MakeOSError(what, errno);
}

// ---- Whole-file writes ----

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

namespace {

// The new name reaches the disk with the folder. Some file systems cannot flush a folder.
void SyncFolder(TFileDescriptor& folder, const fs::path& folderPath, const fs::path& target) {
    if (::fsync(folder.Get()) != 0 && errno != EINVAL && errno != EROFS)
        throw MakeOSError("Файл " + Quoted(target) + " записан, но папка " + Quoted(folderPath) +
                              " не сохранена на диске",
                          errno);
    folder.Close("Не удается закрыть папку " + Quoted(folderPath));
}

}  // namespace

void WriteFileAtomic(const std::string& fileName, std::string_view content, bool createFolder) {
    const fs::path target(WriteTarget(fileName, createFolder));
    const fs::path folderPath = FolderOf(target);
    const std::string failed = "Не удается записать " + Quoted(target);

    // A file that is replaced keeps its permissions; a new one is rw-r--r-- within the umask.
    mode_t mode = 0644 & ~CurrentUmask();
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;

    TFileDescriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) throw MakeOSError(failed, errno);

    // The content goes into a file without a name; it gets one only when it is complete. Where the
    // file system has no unnamed files, a hidden named one takes its place from the start.
    std::string name;
    TFileDescriptor file = OpenUnnamed(folderPath, target);
    if (!file) {
        for (int attempt = 0; attempt < kNameAttempts && !file; ++attempt) {
            name = HiddenName(target);
            file = TFileDescriptor(::openat(folder.Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            if (!file && errno != EEXIST)
                throw MakeOSError("Не удается создать файл в папке " + Quoted(folderPath), errno);
        }
        if (!file) throw MakeOSError("Не удается создать файл в папке " + Quoted(folderPath), EEXIST);
    }
    try {
        WriteAll(file.Get(), content, target);
        if (::fchmod(file.Get(), mode) != 0) throw MakeOSError(failed, errno);
        if (::fsync(file.Get()) != 0) throw MakeOSError(failed, errno);
        if (name.empty()) {
            // A new file takes its name at once, complete; only a replacement needs a hidden
            // name before the rename.
            const std::string self = "/proc/self/fd/" + std::to_string(file.Get());
            if (::linkat(AT_FDCWD, self.c_str(), folder.Get(), target.filename().c_str(), AT_SYMLINK_FOLLOW) == 0) {
                file.Close(failed);
                SyncFolder(folder, folderPath, target);
                return;
            }
            name = NameUnnamed(file, folder, target);
        }
        file.Close(failed);
        if (::renameat(folder.Get(), name.c_str(), folder.Get(), target.filename().c_str()) != 0)
            throw MakeOSError("Не удается заменить " + Quoted(target), errno);
    } catch (...) {
        if (!name.empty()) ::unlinkat(folder.Get(), name.c_str(), 0);
        throw;
    }
    RemoveLeftovers(folder, folderPath, target);
    SyncFolder(folder, folderPath, target);
}

}  // namespace cronal
