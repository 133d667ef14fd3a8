// Checking a report file: its last line carries the signature of every line before it.
#pragma once

#include <cstdint>
#include <string>

namespace cronal::tst {

class TVKReportFile {
public:
    // The largest report file read: far beyond the listing of a whole archive, which stays within a
    // few hundred megabytes, so that a wrong file (a device, a disk image) cannot take the memory.
    static constexpr uint64_t MaxFileSize = 1ull << 30;

    // Returns the signed text; raises "Файл пустой", "Неверный формат отчета" or "Неверная подпись",
    // or EOSError when the file cannot be read; a file above MaxFileSize is refused unread.
    static std::string CheckReportFile(const std::string& fileName);
    // The same over the file's bytes.
    static std::string CheckReportText(const std::string& content);
};

}  // namespace cronal::tst
