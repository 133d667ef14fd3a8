// The three loaders and the load operation.
#include "testprog/dump/DumpLoaders.h"

#include <algorithm>
#include <cctype>

#include "common/CodePage.h"
#include "common/Errors.h"
#include "common/LogFile.h"
#include "testprog/AppSettings.h"
#include "testprog/GlobalDevice.h"
#include "testprog/dump/DumpFormat.h"
#include "testprog/dump/KorDumpReader.h"

namespace cronal::tst {

TDumpMemoryMap TDumpMemoryMap::A() { return {'A', 0, 384, 639, 640, 57442, 57443, 65535}; }
// The free-text range of the newer map is given up to 65635 in the device documentation; the memory
// ends at 65535, and the loader stops every range at the last page anyway.
TDumpMemoryMap TDumpMemoryMap::B() { return {'B', 0, 1536, 1791, 1792, 57442, 57443, 65635}; }

TDumpMemoryMap TDumpMemoryMap::ForVersion(const std::string& v) {
    auto number = [&](size_t pos) -> int {  // characters pos+1 and pos+2 (1-based pos+1)
        if (v.size() < pos + 2 || !std::isdigit(static_cast<unsigned char>(v[pos])) ||
            !std::isdigit(static_cast<unsigned char>(v[pos + 1])))
            return -1;
        return (v[pos] - '0') * 10 + (v[pos + 1] - '0');
    };
    int a = number(2), b = number(5), c = number(8);
    if (a < 0 || b < 0 || c < 0) return B();
    return a * 10000 + b * 100 + c <= 90507 ? A() : B();
}

std::unique_ptr<TFullDump> TFullDumpLoader::Load() {
    int32_t first = device_.MinDumpPage();
    int32_t last = device_.MaxDumpPage();
    int32_t count = last - first + 1;
    // The progress runs over the pages to read, so that it ends at 100 % whatever the first page is.
    status_.SetMax(std::max(count, 0));
    status_.SetText("Чтение полного дампа");
    ByteString data;
    data.reserve(static_cast<size_t>(std::max(count, 0)) * std::max(device_.PageSize(), 0));
    for (int32_t i = 1; i <= count; ++i) {
        status_.SetText(Format("Чтение страницы %d из %d", i, count));
        ByteString page;
        device_.CheckResult(device_.ReadDump(first + i - 1, page));
        data += page;
        status_.Step(1);
        status_.AddBytes(device_.PageSize());
    }
    status_.SetText("Дамп успешно прочитан");
    return std::make_unique<TFullDump>(std::move(data));
}

std::unique_ptr<TFragmentDump> TFragmentDumpLoader::Load() {
    status_.SetMax(page2_ - page1_ + 1);
    status_.SetText("Чтение неполного дампа");
    ByteString data;
    if (page2_ >= page1_) {
        int32_t count = page2_ - page1_ + 1;
        for (int32_t i = 1; i <= count; ++i) {
            status_.SetText(Format("Чтение страницы %d из %d", i, count));
            ByteString page;
            device_.CheckResult(device_.ReadDump(page1_ + i - 1, page));
            data += page;
            status_.Step(1);
            status_.AddBytes(device_.PageSize());
            status_.SetErrorCount(device_.StatisticsCommandsFailed());
        }
    }
    return std::make_unique<TFragmentDump>(page1_, std::move(data), page2_);
}

ByteString TKorDumpLoader::ReadArea(int32_t first, int32_t last) {
    // No range reaches past the device's last page.
    last = std::min(last, device_.MaxDumpPage());
    ByteString area;
    for (int32_t page = first; page <= last; ++page) {
        ByteString data = device_.GetDumpData(page);
        if (IsErased(data)) break;
        area += data;
        status_.AddBytes(device_.PageSize());
        status_.SetErrorCount(device_.StatisticsCommandsFailed());
    }
    return area;
}

TKorDumpHeader TKorDumpLoader::MakeHeader(const ByteString& activationArea) {
    auto cut = [](const ByteString& s, size_t room) { return s.substr(0, room); };
    TKorDumpHeader h;
    try {
        TCrActivationResult r = TKorDumpReader::DecodeActivation(activationArea);
        h.EcrName = cut(Utf8ToCp1251(r.Activation.EcrName), 40);
        h.EcrSerial = cut(std::to_string(r.Activation.EcrSerial), 12);
        h.EcrTaxID = cut(std::to_string(r.Activation.EcrTaxID), 12);
        h.EcrRegID = cut(std::to_string(r.Activation.EcrRegID), 12);
        h.ActivationDay = cut(std::to_string(r.Activation.DayNumber), 12);
    } catch (const std::exception& e) {
        Logger().Error(std::string("DecodeActivation: ") + e.what());
    }
    TCrStatus1 status;
    if (device_.ReadStatus1(status) == 0) h.EklzSerial = cut(std::to_string(status.DeviceSerial), 12);
    std::string version;
    if (device_.ReadVersion(version) == 0) h.EklzVersion = cut(Utf8ToCp1251(version), 40);
    h.CompanyName = cut(Utf8ToCp1251(companyName_), 40);
    return h;
}

std::unique_ptr<TKorDump> TKorDumpLoader::Load() {
    status_.SetMax(6);
    status_.SetText("Чтение версии");
    std::string version;
    device_.CheckResult(device_.ReadVersion(version));
    TDumpMemoryMap map = TDumpMemoryMap::ForVersion(version);
    status_.Step(1);

    TKorDumpData data;
    status_.SetText("Чтение итога активизации");
    ByteString page;
    device_.CheckResult(device_.ReadDump(map.ActivationPage, page));
    data.ActivationArea = page.size() > 256 ? page.substr(256, 256) : ByteString();
    status_.AddBytes(256);
    status_.Step(1);

    data.Header = MakeHeader(data.ActivationArea);
    status_.Step(1);

    status_.SetText("Чтение итогов смен");
    data.DayArea = ReadArea(map.DayFirst, map.DayLast);
    status_.Step(1);
    status_.SetText("Чтение данных чеков");
    data.DocumentArea = ReadArea(map.DocFirst, map.DocLast);
    status_.Step(1);
    status_.SetText("Чтение текста чеков");
    data.TextArea = ReadArea(map.TextFirst, map.TextLast);
    status_.Step(1);

    status_.SetText("Дамп успешно прочитан");
    status_.SetErrorCount(device_.StatisticsCommandsFailed());
    auto dump = std::make_unique<TKorDump>();
    TKorDumpReader(*dump).Decode(std::move(data));
    return dump;
}

std::unique_ptr<TCustomDump> ReadDump(const TDumpReadParams& params, IDumpDevice& device,
                                      TOperationStatus& status, const std::string& companyName) {
    device.ResetStatistics();
    switch (params.DumpKind) {
    case 0: return TKorDumpLoader(device, status, companyName).Load();
    case 1: return TFullDumpLoader(device, status).Load();
    case 2: return TFragmentDumpLoader(device, status, params.Page1, params.Page2).Load();
    default: throw Exception("Неверный тип дампа");
    }
}

TLoadDumpOperation::TLoadDumpOperation(const TDumpReadParams& params, std::shared_ptr<IDumpDevice> device,
                                       TOperationStatus* status)
    : params_(params), device_(std::move(device)), status_(status ? *status : OperationStatus()) {}

void TLoadDumpOperation::Execute() {
    try {
        {
            std::lock_guard<std::mutex> guard(lock_);
            dump_.reset();
        }
        std::shared_ptr<IDumpDevice> device = device_;
        if (!device) device = std::make_shared<TCrDumpDevice>(Device());
        auto dump = ReadDump(params_, *device, status_, Settings().CompanyName);
        {
            std::lock_guard<std::mutex> guard(lock_);
            dump_ = std::move(dump);
        }
        std::string name = Format("Дамп_%d_ЭКЛЗ_%s", params_.DumpKind, device->GetSerial().c_str());
        {
            std::lock_guard<std::mutex> guard(lock_);
            fileName_ = name;
        }
        status_.SetDone("Дамп успешно прочитан");
    } catch (const EAbort& e) {
        status_.SetCancelled(e.what());
    } catch (const std::exception& e) {
        status_.SetError(e.what());
    }
}

void TLoadDumpOperation::Cancel() { status_.Cancel(); }

bool TLoadDumpOperation::HasDump() {
    std::lock_guard<std::mutex> guard(lock_);
    return dump_ != nullptr;
}

TCustomDump& TLoadDumpOperation::GetDump() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!dump_) throw Exception("Дамп недоступен");
    return *dump_;
}

std::string TLoadDumpOperation::GetFileName() {
    std::lock_guard<std::mutex> guard(lock_);
    return fileName_;
}

std::unique_ptr<TCustomDump> TLoadDumpOperation::TakeDump() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::move(dump_);
}

}  // namespace cronal::tst
