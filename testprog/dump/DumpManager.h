// The process-wide dump manager: creates dumps by kind, loads and saves dump files, reads dumps from
// the device and makes report listings from data dumps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "testprog/dump/CustomDump.h"
#include "testprog/dump/DumpReportInterface.h"

namespace cronal::tst {

class IDumpDevice;

// What to read from the device: DumpKind 0 data dump, 1 full dump, 2 fragment dump (pages Page1 to
// Page2). These are not the type bytes of the dump file.
struct TDumpReadParams {
    int32_t DumpKind = 0;
    int32_t Page1 = 0;
    int32_t Page2 = 0;
};

class TDumpManager {
public:
    // 0 full, 1 fragment, 2 or 3 data dump; anything else raises InvalidDumpTypeText.
    std::unique_ptr<TCustomDump> CreateDump(int type);
    // Raises "Неверный формат файла" for an empty file, EOSError when it cannot be read.
    std::unique_ptr<TCustomDump> LoadDumpFromFile(const std::string& fileName);
    // The same from a file's content; the pages kept by a reading that did not end are refused with
    // a message that says what they are.
    std::unique_ptr<TCustomDump> LoadDumpFromContent(ByteString content);
    // Builds the whole file in memory, then writes it through a temporary file and a rename.
    void SaveDumpToFile(const TCustomDump& dump, const std::string& fileName);
    // Reads a dump through the process-wide device client.
    std::unique_ptr<TCustomDump> ReadDumpFromDevice(const TDumpReadParams& params);
    // The same through the given device; "Неверный тип дампа" for an unknown kind.
    std::unique_ptr<TCustomDump> ReadDumpFromDevice(const TDumpReadParams& params, IDumpDevice& device);
    // "Невозможно снять по дампу" unless the dump is a data dump.
    std::string ReportFromDump(const TCustomDump& dump, const TDumpReportParams& params);
    std::string ReportFromFile(const std::string& fileName, const TDumpReportParams& params);
};

TDumpManager& DumpManager();

// The largest dump file there can be: a data dump whose areas hold the whole archive memory (65536
// pages of 512 bytes), with its type byte, header, area lengths, activation area and signature. A
// full or fragment dump of the whole memory is smaller.
inline constexpr uint64_t MaxDumpFileSize = 1 + 189 + 16 + 256 + 65536ull * 512 + 128;

// The whole content of a file of at most maxSize bytes (a file larger than any valid one of its kind
// is refused before it is read, naming its size and the limit; what is not a regular file, a pipe or
// a device, is read up to the limit); `kind` names what the file should be ("дамп"). EOSError when it
// cannot be read.
ByteString ReadWholeFile(const std::string& fileName, uint64_t maxSize = MaxDumpFileSize,
                         const std::string& kind = "дамп");

}  // namespace cronal::tst
