// File helpers of the test program: whole-file writes that never leave half a file behind, and the
// per-user configuration folder.
#pragma once

#include <filesystem>
#include <string>

namespace cronal::tst {

// Writes the content to a temporary file in the target's folder (created when missing), flushes it
// to disk and renames it over the target. Raises EOSError on failure; the target is then untouched.
void WriteFileAtomic(const std::string& fileName, const std::string& content);

// ${XDG_CONFIG_HOME:-~/.config}/cronal
std::filesystem::path ConfigDir();

}  // namespace cronal::tst
