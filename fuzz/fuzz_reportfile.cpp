// Fuzzes the report file check: any bytes, read from a file as CheckReportFile reads them, give the
// signed text or one of the documented errors ("Файл пустой", "Неверный формат отчета", "Неверная
// подпись", file errors), never a crash, another exception or a hang. The same bytes, taken as lines
// and signed, must pass the check and give back exactly the text that was signed.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "common/Errors.h"
#include "common/StrUtils.h"
#include "testprog/DocSignature.h"
#include "testprog/dump/VKReportFile.h"

using namespace cronal;
using namespace cronal::tst;

namespace {

// One scratch file per process, removed after each input.
const std::string& TempFile() {
    static const std::string name = "/tmp/fuzz_reportfile." + std::to_string(::getpid()) + ".txt";
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    {
        std::ofstream out(TempFile(), std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    std::string fromFile, fromText;
    bool fileOk = false, textOk = false;
    try {
        fromFile = TVKReportFile::CheckReportFile(TempFile());
        fileOk = true;
    } catch (const Exception&) {
    }
    try {
        fromText = TVKReportFile::CheckReportText(input);
        textOk = true;
    } catch (const Exception&) {
    }
    std::remove(TempFile().c_str());
    if (fileOk != textOk || fromFile != fromText) __builtin_trap();

    // The input's lines (split at LF, CR dropped), each ended by CR LF, with their signature line.
    std::string text, line;
    for (char c : input) {
        if (c == '\r') continue;
        if (c == '\n') {
            text += line + "\r\n";
            line.clear();
        } else {
            line += c;
        }
    }
    text += line + "\r\n";
    std::string report = text + "Сертификат отчета: " + StrToHexPacked(TDocSignature::Sign(text)) + "\r\n";
    if (TVKReportFile::CheckReportText(report) != text) __builtin_trap();
    return 0;
}
