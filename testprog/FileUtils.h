// File helpers of the test program: whole-file writes that never leave half a file behind and never
// write anything but a regular file, and the per-user configuration folder.
#pragma once

#include <filesystem>
#include <string>

namespace cronal::tst {

// Where a write of `fileName` lands: the name itself, or for a symbolic link the file it points to
// (links followed to their end; a link to a file not made yet gives that file's name). Raises when
// that is a folder, a device, a pipe or a socket, and when its folder does not exist (unless
// createFolder is set, then the folder is made) or is not a folder. The message names the file or
// the folder.
std::string WriteTarget(const std::string& fileName, bool createFolder = false);

// Writes the content to a temporary file in the folder of WriteTarget(fileName), flushes it to disk
// and renames it over that target: a symbolic link stays a link, and the file it points to gets the
// content. A file that is replaced keeps its permissions; a new one gets rw-r--r--. Raises on
// failure (EOSError for a failed system call); the target is then untouched.
void WriteFileAtomic(const std::string& fileName, const std::string& content, bool createFolder = false);

// ${XDG_CONFIG_HOME:-~/.config}/cronal
std::filesystem::path ConfigDir();

}  // namespace cronal::tst
