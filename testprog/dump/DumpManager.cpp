// The dump manager.
#include "testprog/dump/DumpManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/Errors.h"
#include "common/FileWrite.h"
#include "common/Format.h"
#include "testprog/AppSettings.h"
#include "testprog/FileUtils.h"
#include "testprog/GlobalDevice.h"
#include "testprog/dump/DumpLoaders.h"
#include "testprog/dump/KorDumpReport.h"
#include "testprog/dump/PartialDump.h"

namespace cronal::tst {

// Reads the file through one descriptor. For a regular file, fstat gives its size, so an oversized
// file is refused before any byte is read and the data is read straight into a buffer of that
// size. Anything past that size, and any file fstat cannot size, such as a pipe, goes through a 64
// KiB chunk on the stack. Example: a 100-byte regular file gets a 100-byte buffer, one read fills
// it, the next read returns 0, and 100 bytes are returned.
ByteString ReadWholeFile(const std::string& fileName, uint64_t maxSize, const std::string& kind) {
    TFileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) throw MakeOSError("Не удается открыть файл \"" + fileName + "\"", errno);
    const std::string tooLarge = "Файл \"" + fileName + "\" слишком большой: ";
    const std::string limit = Format("%llu байт — наибольший возможный размер (%s)",
                                     static_cast<unsigned long long>(maxSize), kind.c_str());
    // One buffer of the file's size; what is not a regular file, or grows while read, is appended to it
    // until its end, never beyond the limit.
    struct stat st {};
    ByteString data;
    if (::fstat(file.Get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        if (static_cast<uint64_t>(st.st_size) > maxSize)
            throw Exception(tooLarge + Format("%llu байт, а ", static_cast<unsigned long long>(st.st_size)) + limit);
        data.resize(static_cast<size_t>(st.st_size));
    }
    size_t done = 0;
    char more[64 * 1024];
    for (;;) {
        // Reads fill the presized buffer until it is full, then go through the chunk and are
        // appended, so a file that grew after fstat is still read to its end.
        bool inBuffer = done < data.size();
        ssize_t n = inBuffer ? ::read(file.Get(), data.data() + done, data.size() - done)
                             : ::read(file.Get(), more, sizeof more);
        // A read interrupted by a signal is retried, not reported as an error.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw MakeOSError("Ошибка чтения файла \"" + fileName + "\"", errno);
        if (n == 0) break;
        if (!inBuffer) {
            // Checked before appending, so the data never exceeds maxSize; a file without a size
            // up front meets only this check.
            if (data.size() + static_cast<size_t>(n) > maxSize) throw Exception(tooLarge + "больше, чем " + limit);
            data.append(more, static_cast<size_t>(n));
        }
        done += static_cast<size_t>(n);
    }
    // Cuts the buffer back when the file shrank after fstat and fewer bytes arrived than it
    // claimed.
    data.resize(done);
    return data;
}

std::unique_ptr<TCustomDump> TDumpManager::CreateDump(int type) {
    switch (type) {
    case dtFullDump: return std::make_unique<TFullDump>();
    case dtFragmentDump: return std::make_unique<TFragmentDump>();
    // Both data dump type values make the same class.
    case dtKorDump:
    case dtKorDumpOld: return std::make_unique<TKorDump>();
    default: throw Exception(InvalidDumpTypeText(type));
    }
}

std::unique_ptr<TCustomDump> TDumpManager::LoadDumpFromFile(const std::string& fileName) {
    return LoadDumpFromContent(ReadWholeFile(fileName));
}

std::unique_ptr<TCustomDump> TDumpManager::LoadDumpFromContent(ByteString content) {
    // Must come before the type byte at content[0] is read below.
    if (content.empty()) throw Exception("Неверный формат файла");
    if (TPartialDump::IsPartialFile(content))
        throw Exception("Это страницы незавершенного чтения дампа, а не дамп: дамп получится, когда чтение будет "
                        "продолжено и завершено");
    // The first byte picks the class, cast through uint8_t so a byte above 127 gives a positive
    // type, not a negative char. The dump then takes the whole content by move, type byte
    // included.
    auto dump = CreateDump(static_cast<uint8_t>(content[0]));
    dump->TakeStream(std::move(content));
    return dump;
}

void TDumpManager::SaveDumpToFile(const TCustomDump& dump, const std::string& fileName) {
    // The same layout LoadDumpFromContent reads: one type byte, then the body the dump writes
    // itself.
    ByteString content(1, static_cast<char>(dump.GetDumpType()));
    ByteString body;
    dump.SaveToStream(body);
    content += body;
    WriteFileAtomic(fileName, content);
}

std::unique_ptr<TCustomDump> TDumpManager::ReadDumpFromDevice(const TDumpReadParams& params) {
    // A device client is built on the process-wide device for this one read; the overload below
    // takes any other device.
    TCrDumpDevice device(Device());
    return ReadDump(params, device, OperationStatus(), Settings().CompanyName);
}

std::unique_ptr<TCustomDump> TDumpManager::ReadDumpFromDevice(const TDumpReadParams& params, IDumpDevice& device) {
    return ReadDump(params, device, OperationStatus(), Settings().CompanyName);
}

std::string TDumpManager::ReportFromDump(const TCustomDump& dump, const TDumpReportParams& params) {
    // Only a data dump has a report; a dump of any other class is refused here.
    auto kor = dynamic_cast<const TKorDump*>(&dump);
    if (!kor) throw Exception("Невозможно снять по дампу");
    TKorDumpReport report(*kor);
    return report.CreateReport(params);
}

std::string TDumpManager::ReportFromFile(const std::string& fileName, const TDumpReportParams& params) {
    auto dump = LoadDumpFromFile(fileName);
    return ReportFromDump(*dump, params);
}

TDumpManager& DumpManager() {
    // A function-local static, created on the first call and shared by every later caller.
    static TDumpManager manager;
    return manager;
}

}  // namespace cronal::tst
