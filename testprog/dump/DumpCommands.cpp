// The dump and report commands.
#include "testprog/dump/DumpCommands.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <thread>

#include "common/CodePage.h"
#include "common/Errors.h"
#include "testprog/AppSettings.h"
#include "testprog/FileUtils.h"
#include "testprog/dump/DumpFormat.h"
#include "testprog/dump/DumpManager.h"
#include "testprog/dump/KorDumpReader.h"
#include "testprog/dump/PartialDump.h"
#include "testprog/dump/VKReportFile.h"

namespace cronal::tst {

namespace {

bool ParseRange(const std::string& text, int32_t& first, int32_t& last) {
    size_t dash = text.find('-', 1);
    if (dash == std::string::npos) return false;
    try {
        size_t n1 = 0, n2 = 0;
        first = std::stoi(text.substr(0, dash), &n1);
        last = std::stoi(text.substr(dash + 1), &n2);
        return n1 == dash && n2 == text.size() - dash - 1;
    } catch (const std::exception&) {
        return false;
    }
}

// The number of characters of a UTF-8 text.
size_t Utf8Length(const std::string& text) {
    size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// The reading's progress as one line: a bar, pages (steps of a data dump: three, then one per page
// of its areas), percent, speed, time left, errors and the status text.
std::string ProgressLine(TOperationStatus& s, bool phases) {
    constexpr int kBarWidth = 24;
    const TOperationSnapshot now = s.Snapshot();
    int percent = std::clamp(now.Percent, 0, 100);
    int32_t position = now.Position, max = now.Max;
    uint32_t rate = now.DataRate, errors = now.ErrorCount;
    long long left = static_cast<long long>(now.TimeLeft.count() / 1000);
    const std::string& text = now.Text;
    int filled = percent * kBarWidth / 100;
    std::string bar = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "]";
    return bar + Format(phases ? " шаг %d из %d" : " стр. %d из %d", position, max) +
           Format("  %d %%  %u байт/с  осталось %lld с  ошибок %u  ", percent, rate, left, errors) + text;
}

// Runs the load operation on a worker thread and shows its progress on `err` until it ends; an
// interrupt cancels it. True when a dump was read, also when the serial number asked for after the
// pages (for the proposed file name) could not be read: the dump itself is whole then.
bool RunLoad(TLoadDumpOperation& operation, TOperationStatus& status, bool phases, std::ostream& err,
             const TDumpRunOptions& options) {
    using Clock = std::chrono::steady_clock;
    status.Reset();
    // The worker is joined however this function ends; leaving early (a failure while the progress
    // is shown) cancels the reading first, so that the wait is short.
    struct TWorker {
        TLoadDumpOperation& Operation;
        std::jthread Thread;
        ~TWorker() {
            if (!Thread.joinable()) return;
            Operation.Cancel();
            Thread.join();
        }
    } worker{operation, std::jthread([&operation] { operation.Execute(); })};
    bool cancelling = false;
    size_t shown = 0;  // characters of the last line drawn in place
    auto draw = [&](bool last) {
        std::string line = ProgressLine(status, phases);
        if (options.Terminal) {
            size_t length = Utf8Length(line);
            std::string pad = length < shown ? std::string(shown - length, ' ') : std::string();
            err << "\r" << line << pad << (last ? "\n" : "") << std::flush;
            shown = length;
        } else {
            err << line << "\n" << std::flush;
        }
    };
    auto nextLine = Clock::now() + std::chrono::seconds(2);
    while (status.IsRunning()) {
        if (!cancelling && options.Interrupted && options.Interrupted->load()) {
            operation.Cancel();
            cancelling = true;
        }
        if (options.Terminal) {
            draw(false);
        } else if (Clock::now() >= nextLine) {
            draw(false);
            nextLine = Clock::now() + std::chrono::seconds(2);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(options.Terminal ? 200 : 50));
    }
    worker.Thread.join();
    draw(true);
    const TOperationSnapshot end = status.Snapshot();
    const std::string& text = end.Text;
    bool done = end.State == TOperationStatus::stDone;
    if (operation.HasDump()) {
        if (!done) err << "Дамп прочитан полностью; номер ЭКЛЗ после чтения не получен: " << text << "\n";
        return true;
    }
    err << text << "\n";
    return false;
}

// The file that keeps the pages of a reading into `fileName` that did not end.
std::string PartialFileName(const std::string& fileName) { return fileName + ".partial"; }

// After a reading that failed or was stopped: its pages go to the partial file, and the message says
// how far it got and how to go on. A stopped data dump keeps nothing, since it cannot be continued
// (an earlier partial file then stays as it was).
void KeepPartial(TLoadDumpOperation& operation, TOperationStatus& status, const std::string& partialName,
                 std::ostream& err) {
    std::unique_ptr<TPartialDump> partial = operation.TakePartial();
    bool cancelled = status.Snapshot().State == TOperationStatus::stCancelled;
    if (!partial || partial->Pages.empty() || (cancelled && partial->DumpKind == 0)) return;
    std::string count = std::to_string(partial->Pages.size());
    if (partial->DumpKind != 0)
        count += " из " + std::to_string(static_cast<int64_t>(partial->LastPage) - partial->FirstPage + 1);
    try {
        WriteFileAtomic(partialName, partial->ToBytes());
    } catch (const std::exception& e) {
        err << "Прочитано страниц: " << count << "; сохранить их не удалось: " << UserMessage(e) << "\n";
        return;
    }
    err << "Прочитано страниц: " << count << "; они сохранены в файле \"" << partialName << "\"\n";
    if (partial->DumpKind != 0) {
        if (partial->Serial.empty())
            err << "Номер ЭКЛЗ не получен: продолжить это чтение нельзя\n";
        else
            err << "Чтобы продолжить чтение с этого места, повторите команду с --resume\n";
    }
}

// "tape", "z", "totals", "docs" into the report kind; false for anything else.
bool ParseReportKind(const std::string& kind, int32_t& reportKind) {
    if (kind == "tape") reportKind = rkControlTape;
    else if (kind == "z") reportKind = rkDayClosings;
    else if (kind == "totals") reportKind = rkTotals;
    else if (kind == "docs") reportKind = rkDocuments;
    else return false;
    return true;
}

// The report parameters from the command line; false (with the message on `err`) for bad ones.
bool ReportParams(const std::string& kind, const std::string& range, TDumpReportParams& params, std::ostream& err) {
    if (!ParseReportKind(kind, params.ReportKind)) {
        err << "Неверный тип отчета\n";
        return false;
    }
    params.First = 0;
    params.Last = 9999;
    if (!range.empty()) {
        if (!ParseRange(range, params.First, params.Last) || params.First < 0) {
            err << "Неверный диапазон: " << range << " (например 1-5)\n";
            return false;
        }
        // A reversed range would give an empty listing that looks like a dump without data.
        if (params.Last < params.First) {
            err << "Неверный диапазон: " << range << " (начало больше конца)\n";
            return false;
        }
        params.UseRange = true;
    }
    return true;
}

// The listing of a loaded dump, written through a temporary file and a rename. Without a range the
// documents listing covers the first to the last KPK number of the dump's documents.
void WriteReport(const TCustomDump& dump, TDumpReportParams params, bool rangeGiven, const std::string& outFile) {
    WriteFileAtomic(outFile, ReportText(dump, params, rangeGiven));
}

// A device that offers only the pages first to last of the real one: a full dump of part of the
// memory.
class TPageWindowDevice : public IDumpDevice {
public:
    TPageWindowDevice(std::shared_ptr<IDumpDevice> device, int32_t first, int32_t last)
        : device_(std::move(device)), first_(first), last_(last) {}
    int32_t ResetStatistics() override { return device_->ResetStatistics(); }
    int32_t MinDumpPage() override { return first_; }
    int32_t MaxDumpPage() override { return last_; }
    int32_t PageSize() override { return device_->PageSize(); }
    int32_t ReadDump(int32_t page, ByteString& data) override { return device_->ReadDump(page, data); }
    void CheckResult(int32_t code) override { device_->CheckResult(code); }
    ByteString GetDumpData(int32_t page) override { return device_->GetDumpData(page); }
    int32_t ReadVersion(std::string& text) override { return device_->ReadVersion(text); }
    int32_t ReadStatus1(TCrStatus1& status) override { return device_->ReadStatus1(status); }
    int32_t StatisticsCommandsFailed() override { return device_->StatisticsCommandsFailed(); }
    std::string GetSerial() override { return device_->GetSerial(); }
    int32_t RetryCount() override { return device_->RetryCount(); }

private:
    std::shared_ptr<IDumpDevice> device_;
    int32_t first_, last_;
};

}  // namespace

int RunDumpRead(std::shared_ptr<IDumpDevice> device, const std::string& kind, const std::string& pages,
                const std::string& fileName, TOperationStatus& status, std::ostream& out, std::ostream& err,
                const TDumpRunOptions& options) {
    TDumpReadParams params;
    if (kind == "data") params.DumpKind = 0;
    else if (kind == "full") params.DumpKind = 1;
    else if (kind == "fragment") params.DumpKind = 2;
    else {
        err << "Неверный тип дампа\n";
        return 2;
    }
    if (params.DumpKind == 0 && !pages.empty()) {
        err << "Диапазон страниц задается только для полного и неполного дампа\n";
        return 2;
    }
    if ((params.DumpKind == 2 || !pages.empty()) &&
        (!ParseRange(pages, params.Page1, params.Page2) || params.Page1 < 0 || params.Page2 < params.Page1)) {
        err << "Неверный диапазон страниц: " << pages << "\n";
        return 2;
    }
    if (options.Resume && params.DumpKind == 0) {
        err << "Продолжить можно только чтение полного или неполного дампа (--kind full или fragment)\n";
        return 2;
    }
    try {
        // Where the dump goes, and whether its pages exist, is known before hours of reading, not after.
        WriteTarget(fileName);
        if (!pages.empty()) CheckPageRange(*device, params.Page1, params.Page2);
    } catch (const std::exception& e) {
        err << UserMessage(e) << "\n";
        return 1;
    }
    if (params.DumpKind == 1 && !pages.empty())
        device = std::make_shared<TPageWindowDevice>(device, params.Page1, params.Page2);
    TLoadDumpOperation operation(params, device, &status);
    const std::string partialName = PartialFileName(fileName);
    if (options.Resume) {
        try {
            operation.SetResume(TPartialDump::FromBytes(
                ReadWholeFile(partialName, TPartialDump::MaxFileSize, "незавершенное чтение дампа")));
        } catch (const EOSError& e) {
            if (e.ErrorCode == ENOENT)
                err << "Нечего продолжать: нет файла незавершенного чтения \"" << partialName << "\"\n";
            else
                err << UserMessage(e) << "\n";
            return 1;
        } catch (const std::exception& e) {
            err << UserMessage(e) << ": \"" << partialName << "\"\n";
            return 1;
        }
    }
    if (!RunLoad(operation, status, params.DumpKind == 0, err, options)) {
        KeepPartial(operation, status, partialName, err);
        return 1;
    }
    try {
        DumpManager().SaveDumpToFile(operation.GetDump(), fileName);
    } catch (const std::exception& e) {
        err << UserMessage(e) << "\n";
        return 1;
    }
    // The dump is whole: the pages of an unfinished reading into the same file are of no use any more.
    std::error_code ec;
    std::filesystem::remove(partialName, ec);
    out << fileName << "\n";
    return 0;
}

int RunDumpCheck(const std::string& fileName, std::ostream& out, std::ostream& err) {
    try {
        DumpManager().LoadDumpFromFile(fileName);
        out << "Файл дампа корректный\n";
        return 0;
    } catch (const std::exception& e) {
        err << UserMessage(e) << "\n";
        return 1;
    }
}

int RunDumpInfo(const std::string& fileName, bool showLog, std::ostream& out, std::ostream& err) {
    try {
        ByteString content = ReadWholeFile(fileName, std::max(MaxDumpFileSize, TPartialDump::MaxFileSize),
                                           "дамп или незавершенное чтение дампа");
        if (TPartialDump::IsPartialFile(content)) {
            TPartialDump partial = TPartialDump::FromBytes(content);
            out << "Тип: незавершенное чтение (" << DumpKindName(partial.DumpKind) << ")\n"
                << "Номер ЭКЛЗ: " << (partial.Serial.empty() ? "не известен" : partial.Serial) << "\n"
                << "Страницы: " << partial.FirstPage << "-" << partial.LastPage << "\n"
                << "Прочитано страниц: " << partial.Pages.size() << "\n";
            return 0;
        }
        auto dump = DumpManager().LoadDumpFromContent(std::move(content));
        if (auto full = dynamic_cast<TFullDump*>(dump.get())) {
            out << "Тип: полный дамп\nРазмер: " << full->Data.size() << " байт\n";
        } else if (auto frag = dynamic_cast<TFragmentDump*>(dump.get())) {
            out << "Тип: неполный дамп\nРазмер: " << frag->Data.size() << " байт\n";
        } else if (auto kor = dynamic_cast<TKorDump*>(dump.get())) {
            const TKorDumpHeader& h = kor->Data.Header;
            out << "Тип: дамп данных\n"
                << "ТИП ККМ: " << Cp1251ToUtf8(h.EcrName) << "\nСЕРИЙНЫЙ НОМЕР: " << Cp1251ToUtf8(h.EcrSerial)
                << "\nИНН: " << Cp1251ToUtf8(h.EcrTaxID) << "\nРЕГ. НОМЕР: " << Cp1251ToUtf8(h.EcrRegID)
                << "\nСМЕНА АКТИВИЗАЦИИ: " << Cp1251ToUtf8(h.ActivationDay)
                << "\nНОМЕР ЭКЛЗ: " << Cp1251ToUtf8(h.EklzSerial) << "\nВЕРСИЯ ЭКЛЗ: " << Cp1251ToUtf8(h.EklzVersion)
                << "\nНАИМЕНОВАНИЕ ЦТО: " << Cp1251ToUtf8(h.CompanyName) << "\nСмен: " << kor->Days.Count()
                << "\nДокументов: " << kor->Documents.Count() << "\nТекстов: " << kor->Texts.Count() << "\n";
            if (showLog) {
                TKorDump again;
                TKorDumpReader reader(again, true);
                reader.Decode(kor->Data);
                for (const std::string& line : reader.Log()) out << line << "\n";
            }
        }
        return 0;
    } catch (const std::exception& e) {
        err << UserMessage(e) << "\n";
        return 1;
    }
}

int RunReport(const std::string& dumpFile, const std::string& kind, const std::string& range,
              const std::string& outFile, std::ostream& out, std::ostream& err) {
    TDumpReportParams params;
    if (!ReportParams(kind, range, params, err)) return 2;
    try {
        WriteTarget(outFile);
        auto dump = DumpManager().LoadDumpFromFile(dumpFile);
        WriteReport(*dump, params, !range.empty(), outFile);
        out << outFile << "\n";
        return 0;
    } catch (const std::exception& e) {
        err << UserMessage(e) << "\n";
        return 1;
    }
}

int RunDeviceReport(std::shared_ptr<IDumpDevice> device, const std::string& kind, const std::string& range,
                    const std::string& outFile, TOperationStatus& status, std::ostream& out, std::ostream& err,
                    const TDumpRunOptions& options) {
    TDumpReportParams params;
    if (!ReportParams(kind, range, params, err)) return 2;
    try {
        WriteTarget(outFile);
    } catch (const std::exception& e) {
        err << UserMessage(e) << "\n";
        return 1;
    }
    TLoadDumpOperation operation(TDumpReadParams{0, 0, 0}, device, &status);
    if (!RunLoad(operation, status, true, err, options)) return 1;
    try {
        WriteReport(operation.GetDump(), params, !range.empty(), outFile);
        out << outFile << "\n";
        return 0;
    } catch (const std::exception& e) {
        err << UserMessage(e) << "\n";
        return 1;
    }
}

std::string ReportText(const TCustomDump& dump, TDumpReportParams params, bool rangeGiven) {
    auto kor = dynamic_cast<const TKorDump*>(&dump);
    if (kor && params.ReportKind == rkDocuments && !rangeGiven) {
        params.First = params.Last = 0;
        if (kor->Documents.Count() > 0) {
            uint32_t first = UINT32_MAX, last = 0;
            for (const TKorDocument& d : kor->Documents) {
                first = std::min(first, d.MacNumber);
                last = std::max(last, d.MacNumber);
            }
            params.First = static_cast<int32_t>(std::min<uint32_t>(first, INT32_MAX));
            params.Last = static_cast<int32_t>(std::min<uint32_t>(last, INT32_MAX));
        }
    }
    return DumpManager().ReportFromDump(dump, params);
}

int RunReportCheck(const std::string& fileName, std::ostream& out, std::ostream& err) {
    try {
        TVKReportFile::CheckReportFile(fileName);
        out << "Файл отчета корректный\n";
        return 0;
    } catch (const std::exception& e) {
        err << UserMessage(e) << "\n";
        return 1;
    }
}

}  // namespace cronal::tst
