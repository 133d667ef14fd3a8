// Checking a report file: its last line carries the signature of every line before it.
#pragma once

#include <string>

namespace cronal::tst {

class TVKReportFile {
public:
    // Returns the signed text; raises "Файл пустой", "Неверный формат отчета" or "Неверная подпись",
    // or EOSError when the file cannot be read.
    static std::string CheckReportFile(const std::string& fileName);
    // The same over the file's bytes.
    static std::string CheckReportText(const std::string& content);
};

}  // namespace cronal::tst
