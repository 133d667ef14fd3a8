// Writing a file whole: the one way every part of the system (driver settings, dump files, report
// listings, the test program's settings, the emulator's state) replaces a file, so that a crash, a
// kill or a full disk leaves the old file or the new one, never half of either and no stray
// temporary file; and the owner of a file descriptor that closes it however a function ends.
#pragma once

#include <string>
#include <string_view>

namespace cronal {

// Owns one open file descriptor; closes it when it goes. Close reports what the destructor cannot.
class TFileDescriptor {
public:
    TFileDescriptor() = default;
    explicit TFileDescriptor(int fd) : fd_(fd) {}
    ~TFileDescriptor();
    TFileDescriptor(TFileDescriptor&& other) noexcept;
    TFileDescriptor& operator=(TFileDescriptor&& other) noexcept;
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;

    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int Release();
    // Closes it now; raises EOSError "<what>: <system text>" when the system reports a failure (a
    // write that did not reach the disk shows up here on some file systems). Nothing when empty.
    void Close(const std::string& what);

private:
    int fd_ = -1;
};

// Where a write of `fileName` lands: the name itself, or for a symbolic link the file it points to
// (links followed to their end; a link to a file not made yet gives that file's name). Raises when
// that is a folder, a device, a pipe or a socket, and when its folder does not exist (unless
// createFolder is set, then the folder is made) or is not a folder. The message names the file or
// the folder.
std::string WriteTarget(const std::string& fileName, bool createFolder = false);

// Writes the content whole to WriteTarget(fileName): into an unnamed file in the target's folder
// (O_TMPFILE; a hidden ".<name>.XXXXXX" where the file system has no unnamed files), flushed to
// disk, given a name only when complete and renamed over the target; then the folder itself is
// flushed, so the new name survives a power cut. A symbolic link stays a link and the file it
// points to gets the content. A file that is replaced keeps its permissions; a new one gets
// rw-r--r-- less what the umask takes away. Raises on failure (EOSError for a failed system call,
// with the file's name); the target is then untouched and nothing is left behind. A writer killed
// while it writes leaves the old file and nothing else: the content has no name until it is
// complete. Only a kill in the instant between naming the complete file and the rename leaves it
// under its hidden name (and, on a file system without unnamed files, a kill at any time before the
// rename).
void WriteFileAtomic(const std::string& fileName, std::string_view content, bool createFolder = false);

}  // namespace cronal
