// The dump manager.
#include "testprog/dump/DumpManager.h"

#include <cerrno>
#include <fstream>
#include <iterator>

#include "common/Errors.h"
#include "testprog/AppSettings.h"
#include "testprog/FileUtils.h"
#include "testprog/GlobalDevice.h"
#include "testprog/dump/DumpLoaders.h"
#include "testprog/dump/KorDumpReport.h"

namespace cronal::tst {

ByteString ReadWholeFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw MakeOSError("Не удается открыть файл \"" + fileName + "\"", errno);
    ByteString data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw MakeOSError("Ошибка чтения файла \"" + fileName + "\"", errno);
    return data;
}

std::unique_ptr<TCustomDump> TDumpManager::CreateDump(int type) {
    switch (type) {
    case dtFullDump: return std::make_unique<TFullDump>();
    case dtFragmentDump: return std::make_unique<TFragmentDump>();
    case dtKorDump:
    case dtKorDumpOld: return std::make_unique<TKorDump>();
    default: throw Exception("Invalid dump format");
    }
}

std::unique_ptr<TCustomDump> TDumpManager::LoadDumpFromFile(const std::string& fileName) {
    ByteString content = ReadWholeFile(fileName);
    if (content.empty()) throw Exception("Неверный формат файла");
    auto dump = CreateDump(static_cast<uint8_t>(content[0]));
    dump->LoadFromStream(content);
    return dump;
}

void TDumpManager::SaveDumpToFile(const TCustomDump& dump, const std::string& fileName) {
    ByteString content(1, static_cast<char>(dump.GetDumpType()));
    ByteString body;
    dump.SaveToStream(body);
    content += body;
    WriteFileAtomic(fileName, content);
}

std::unique_ptr<TCustomDump> TDumpManager::ReadDumpFromDevice(const TDumpReadParams& params) {
    TCrDumpDevice device(Device());
    return ReadDump(params, device, OperationStatus(), Settings().CompanyName);
}

std::unique_ptr<TCustomDump> TDumpManager::ReadDumpFromDevice(const TDumpReadParams& params, IDumpDevice& device) {
    return ReadDump(params, device, OperationStatus(), Settings().CompanyName);
}

std::string TDumpManager::ReportFromDump(const TCustomDump& dump, const TDumpReportParams& params) {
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
    static TDumpManager manager;
    return manager;
}

}  // namespace cronal::tst
