// The three loaders and the load operation.
#include "testprog/dump/DumpLoaders.h"

#include <algorithm>
#include <cctype>

#include "common/CodePage.h"
#include "common/Errors.h"
#include "common/LogFile.h"
#include "testprog/AppSettings.h"
#include "testprog/DriverError.h"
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

namespace {

// A result whose error number is 0: success, also with the warning that the tape is nearly full (bit
// 7), which a nearly full EKLZ sets on every answer; its data are good.
bool Succeeded(int32_t code) { return code >= 0 && code <= 255 && (code & 0x7F) == 0; }

}  // namespace

TPageReader::TPageReader(IDumpDevice& device, TOperationStatus& status, TDumpPages* store)
    : device_(device), status_(status), store_(store), repeats_(std::max<int32_t>(device.RetryCount(), 0)) {}

bool TPageReader::Repeatable(int32_t code) {
    // -1 no link (time-out, lost answer), 102 no STX (noise), 104 damaged answer, 105 short answer.
    return code == -1 || code == 102 || code == 104 || code == 105;
}

bool TPageReader::CountedByDriver(int32_t code) {
    // Device results and the checks of a decoded answer (104 damaged, 105 short); the driver's other
    // codes and the negative ones end an exchange with an error raised, which it does not count.
    return code >= 0 && code <= 255 && (code < 101 || code > 110 || code == 104 || code == 105);
}

void TPageReader::ShowErrors() {
    status_.SetErrorCount(static_cast<uint32_t>(device_.StatisticsCommandsFailed()) + uncounted_);
}

ByteString TPageReader::Read(int32_t page) {
    fromStore_ = false;
    if (store_) {
        auto kept = store_->find(page);
        if (kept != store_->end()) {
            fromStore_ = true;
            return kept->second;
        }
    }
    for (int32_t attempt = 0;; ++attempt) {
        ByteString data;
        int32_t code = device_.ReadDump(page, data);
        if (Succeeded(code)) {
            if (store_) store_->emplace(page, data);
            return data;
        }
        // The driver counts the failed exchanges it decoded an answer for; the others are counted here.
        if (!CountedByDriver(code) && code != -2) ++uncounted_;
        ShowErrors();
        if (!Repeatable(code) || attempt >= repeats_) {
            device_.CheckResult(code);
            // A result the device client lets pass is a page like any other.
            if (store_) store_->emplace(page, data);
            return data;
        }
        status_.CheckCancelled();
    }
}

void CheckPageRange(IDumpDevice& device, int32_t first, int32_t last) {
    if (last < first) return;
    int32_t min = device.MinDumpPage(), max = device.MaxDumpPage();
    if (first < min || last > max)
        throw Exception(Format("Неверный диапазон страниц: %d-%d (страницы ЭКЛЗ: %d-%d)", first, last, min, max));
}

std::unique_ptr<TFullDump> TFullDumpLoader::Load() {
    int32_t first = device_.MinDumpPage();
    int32_t last = device_.MaxDumpPage();
    int32_t count = last - first + 1;
    // The progress runs over the pages to read, so that it ends at 100 % whatever the first page is.
    status_.SetMax(std::max(count, 0));
    status_.SetText("Чтение полного дампа");
    TPageReader reader(device_, status_, store_);
    ByteString data;
    data.reserve(static_cast<size_t>(std::max(count, 0)) * std::max(device_.PageSize(), 0));
    for (int32_t i = 1; i <= count; ++i) {
        status_.SetText(Format("Чтение страницы %d из %d", i, count));
        data += reader.Read(first + i - 1);
        status_.Step(1);
        if (!reader.FromStore()) status_.AddBytes(device_.PageSize());
        reader.ShowErrors();
    }
    status_.SetText("Дамп успешно прочитан");
    return std::make_unique<TFullDump>(std::move(data));
}

std::unique_ptr<TFragmentDump> TFragmentDumpLoader::Load() {
    // A range past the memory fails at its first missing page: refused before any page is read.
    CheckPageRange(device_, page1_, page2_);
    status_.SetMax(page2_ - page1_ + 1);
    status_.SetText("Чтение неполного дампа");
    TPageReader reader(device_, status_, store_);
    ByteString data;
    if (page2_ >= page1_) {
        int32_t count = page2_ - page1_ + 1;
        for (int32_t i = 1; i <= count; ++i) {
            status_.SetText(Format("Чтение страницы %d из %d", i, count));
            data += reader.Read(page1_ + i - 1);
            status_.Step(1);
            if (!reader.FromStore()) status_.AddBytes(device_.PageSize());
            reader.ShowErrors();
        }
    }
    return std::make_unique<TFragmentDump>(page1_, std::move(data), page2_);
}

int32_t TKorDumpLoader::AreaPages(int32_t first, int32_t last) {
    // No range reaches past the device's last page.
    return std::max(std::min(last, device_.MaxDumpPage()) - first + 1, 0);
}

ByteString TKorDumpLoader::ReadArea(TPageReader& reader, int32_t first, int32_t last) {
    const int32_t count = AreaPages(first, last);
    ByteString area;
    int32_t read = 0;
    for (; read < count; ++read) {
        ByteString data = reader.Read(first + read);
        // An area runs for tens of thousands of pages: a cancel is seen after every one.
        status_.CheckCancelled();
        if (IsErased(data)) break;
        area += data;
        status_.AddBytes(device_.PageSize());
        reader.ShowErrors();
        status_.Step(1);
    }
    // The pages after the first erased one are not read: the progress goes over them at once.
    status_.Step(count - read);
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
    if (Succeeded(device_.ReadStatus1(status))) h.EklzSerial = cut(std::to_string(status.DeviceSerial), 12);
    std::string version;
    if (Succeeded(device_.ReadVersion(version))) h.EklzVersion = cut(Utf8ToCp1251(version), 40);
    h.CompanyName = cut(Utf8ToCp1251(companyName_), 40);
    return h;
}

std::unique_ptr<TKorDump> TKorDumpLoader::Load() {
    // Three steps before the areas, then one per page of the three areas, so that the progress moves
    // while an area is read; the maximum is set again once the version has chosen the map.
    status_.SetMax(3 + AreaPages(TDumpMemoryMap::B().DayFirst, TDumpMemoryMap::B().TextLast));
    status_.SetText("Чтение версии");
    std::string version;
    if (int32_t code = device_.ReadVersion(version); !Succeeded(code)) device_.CheckResult(code);
    TDumpMemoryMap map = TDumpMemoryMap::ForVersion(version);
    status_.SetMax(3 + AreaPages(map.DayFirst, map.DayLast) + AreaPages(map.DocFirst, map.DocLast) +
                   AreaPages(map.TextFirst, map.TextLast));
    status_.Step(1);

    TKorDumpData data;
    TPageReader reader(device_, status_, store_);
    status_.SetText("Чтение итога активизации");
    ByteString page = reader.Read(map.ActivationPage);
    data.ActivationArea = page.size() > 256 ? page.substr(256, 256) : ByteString();
    status_.AddBytes(256);
    status_.Step(1);

    data.Header = MakeHeader(data.ActivationArea);
    status_.Step(1);

    status_.SetText("Чтение итогов смен");
    data.DayArea = ReadArea(reader, map.DayFirst, map.DayLast);
    status_.SetText("Чтение данных чеков");
    data.DocumentArea = ReadArea(reader, map.DocFirst, map.DocLast);
    status_.SetText("Чтение текста чеков");
    data.TextArea = ReadArea(reader, map.TextFirst, map.TextLast);

    status_.SetText("Дамп успешно прочитан");
    reader.ShowErrors();
    auto dump = std::make_unique<TKorDump>();
    TKorDumpReader(*dump).Decode(std::move(data));
    return dump;
}

std::unique_ptr<TCustomDump> ReadDump(const TDumpReadParams& params, IDumpDevice& device,
                                      TOperationStatus& status, const std::string& companyName,
                                      TDumpPages* store) {
    device.ResetStatistics();
    switch (params.DumpKind) {
    case 0: return TKorDumpLoader(device, status, companyName, store).Load();
    case 1: return TFullDumpLoader(device, status, store).Load();
    case 2: return TFragmentDumpLoader(device, status, params.Page1, params.Page2, store).Load();
    default: throw Exception("Неверный тип дампа");
    }
}

namespace {

// The device's serial number, asked for again as a page is when its answer is damaged or lost; empty,
// with the reason in `error`, when it cannot be read.
std::string ReadSerial(IDumpDevice& device, TOperationStatus& status, std::string& error) {
    const int32_t repeats = std::max<int32_t>(device.RetryCount(), 0);
    for (int32_t attempt = 0;; ++attempt) {
        try {
            return device.GetSerial();
        } catch (const EAbort&) {
            throw;
        } catch (const EConnectionError& e) {
            error = e.what();
            if (attempt >= repeats) return {};
        } catch (const EDriverError& e) {
            error = e.what();
            if (!TPageReader::Repeatable(e.Code) || attempt >= repeats) return {};
        } catch (const std::exception& e) {
            error = e.what();
            return {};
        }
        status.CheckCancelled();
    }
}

// The pages a reading covers: a fragment's, or the device's whole memory.
void PageRange(const TDumpReadParams& params, IDumpDevice& device, int32_t& first, int32_t& last) {
    if (params.DumpKind == 2) {
        first = params.Page1;
        last = params.Page2;
    } else {
        first = device.MinDumpPage();
        last = device.MaxDumpPage();
    }
}

// Raises unless the pages of an earlier reading belong to this one: the same kind of dump (full or
// fragment), the same pages, the same device.
void CheckResume(const TPartialDump& partial, const TDumpReadParams& params, int32_t first, int32_t last,
                 const std::string& serial, const std::string& serialError) {
    if (params.DumpKind != 1 && params.DumpKind != 2)
        throw Exception("Продолжить можно только чтение полного или неполного дампа");
    if (partial.DumpKind != params.DumpKind || partial.FirstPage != first || partial.LastPage != last)
        throw Exception(Format("Незавершенное чтение относится к другому дампу: %s, страницы %d-%d; продолжается %s, "
                               "страницы %d-%d",
                               DumpKindName(partial.DumpKind).c_str(), partial.FirstPage, partial.LastPage,
                               DumpKindName(params.DumpKind).c_str(), first, last));
    if (partial.Serial.empty())
        throw Exception("В незавершенном чтении нет номера ЭКЛЗ: нельзя проверить, что подключена та же ЭКЛЗ");
    if (serial.empty()) throw Exception("Не удается прочитать номер ЭКЛЗ: " + serialError);
    if (serial != partial.Serial)
        throw Exception("Незавершенное чтение относится к ЭКЛЗ " + partial.Serial + ", а подключена ЭКЛЗ " + serial);
}

}  // namespace

TLoadDumpOperation::TLoadDumpOperation(const TDumpReadParams& params, std::shared_ptr<IDumpDevice> device,
                                       TOperationStatus* status)
    : params_(params), device_(std::move(device)), status_(status ? *status : OperationStatus()) {}

void TLoadDumpOperation::Execute() {
    std::unique_ptr<TPartialDump> resume;
    {
        std::lock_guard<std::mutex> guard(lock_);
        dump_.reset();
        partial_.reset();
        resume = std::move(resume_);
    }
    // Every page read, and those of the reading resumed: what is kept when this reading does not end.
    TDumpPages pages;
    bool reading = false;
    int32_t first = 0, last = -1;
    std::string serial;
    // Kept before the status says the reading ended, so that whoever waits for that finds them.
    auto keepPages = [&] {
        if (!reading) return;
        auto partial = std::make_unique<TPartialDump>();
        partial->DumpKind = params_.DumpKind;
        partial->FirstPage = first;
        partial->LastPage = last;
        partial->Serial = serial;
        partial->Pages = std::move(pages);
        std::lock_guard<std::mutex> guard(lock_);
        partial_ = std::move(partial);
    };
    try {
        std::shared_ptr<IDumpDevice> device = device_;
        if (!device) device = std::make_shared<TCrDumpDevice>(Device());
        std::string serialError;
        serial = ReadSerial(*device, status_, serialError);
        PageRange(params_, *device, first, last);
        if (resume) {
            CheckResume(*resume, params_, first, last, serial, serialError);
            pages = std::move(resume->Pages);
        }
        reading = true;
        auto dump = ReadDump(params_, *device, status_, Settings().CompanyName, &pages);
        reading = false;
        pages.clear();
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
        keepPages();
        status_.SetCancelled(e.what());
    } catch (const std::exception& e) {
        keepPages();
        status_.SetError(e.what());
    }
}

void TLoadDumpOperation::SetResume(TPartialDump partial) {
    std::lock_guard<std::mutex> guard(lock_);
    resume_ = std::make_unique<TPartialDump>(std::move(partial));
}

std::unique_ptr<TPartialDump> TLoadDumpOperation::TakePartial() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::move(partial_);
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
