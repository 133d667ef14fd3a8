// The dump and report commands.
#include "testprog/dump/DumpCommands.h"

#include <chrono>
#include <thread>

#include "common/CodePage.h"
#include "common/Errors.h"
#include "testprog/AppSettings.h"
#include "testprog/FileUtils.h"
#include "testprog/dump/DumpFormat.h"
#include "testprog/dump/DumpManager.h"
#include "testprog/dump/KorDumpReader.h"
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

void ShowProgress(TOperationStatus& s, std::ostream& err) {
    s.Lock();
    std::string line = Fmt("\r%d/%d стр.  %d %%  %u байт/с  осталось %lld с  ошибок %u  ", s.Position, s.Max,
                           s.Percent(), s.DataRate, static_cast<long long>(s.TimeLeft.count() / 1000),
                           s.ErrorCount);
    s.Unlock();
    err << line << std::flush;
}

}  // namespace

int RunDumpRead(std::shared_ptr<IDumpDevice> device, const std::string& kind, const std::string& pages,
                const std::string& fileName, TOperationStatus& status, std::ostream& out, std::ostream& err) {
    TDumpReadParams params;
    if (kind == "data") params.DumpKind = 0;
    else if (kind == "full") params.DumpKind = 1;
    else if (kind == "fragment") params.DumpKind = 2;
    else {
        err << "Неверный тип дампа\n";
        return 2;
    }
    if (params.DumpKind == 2 && !ParseRange(pages, params.Page1, params.Page2)) {
        err << "Неверный диапазон страниц: " << pages << "\n";
        return 2;
    }
    status.Reset();
    TLoadDumpOperation operation(params, device, &status);
    std::thread worker([&] { operation.Execute(); });
    while (status.IsRunning()) {
        ShowProgress(status, err);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    worker.join();
    ShowProgress(status, err);
    err << "\n";
    if (status.State != TOperationStatus::stDone || !operation.HasDump()) {
        err << status.Text << "\n";
        return 1;
    }
    try {
        DumpManager().SaveDumpToFile(operation.GetDump(), fileName);
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
    out << fileName << "\n";
    return 0;
}

int RunDumpCheck(const std::string& fileName, std::ostream& out, std::ostream& err) {
    try {
        DumpManager().LoadDumpFromFile(fileName);
        out << "Файл дампа корректный\n";
        return 0;
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
}

int RunDumpInfo(const std::string& fileName, bool showLog, std::ostream& out, std::ostream& err) {
    try {
        ByteString content = ReadWholeFile(fileName);
        auto dump = DumpManager().LoadDumpFromFile(fileName);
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
        err << e.what() << "\n";
        return 1;
    }
}

int RunReport(const std::string& dumpFile, const std::string& kind, const std::string& range,
              const std::string& outFile, std::ostream& out, std::ostream& err) {
    TDumpReportParams params;
    if (kind == "tape") params.ReportKind = rkControlTape;
    else if (kind == "z") params.ReportKind = rkDayClosings;
    else if (kind == "totals") params.ReportKind = rkTotals;
    else if (kind == "docs") params.ReportKind = rkDocuments;
    else {
        err << "Неверный тип отчета\n";
        return 2;
    }
    params.First = 0;
    params.Last = 9999;
    if (!range.empty()) {
        if (!ParseRange(range, params.First, params.Last)) {
            err << "Неверный диапазон: " << range << "\n";
            return 2;
        }
        params.UseRange = true;
    }
    try {
        std::string text = DumpManager().ReportFromFile(dumpFile, params);
        WriteFileAtomic(outFile, text);
        out << outFile << "\n";
        return 0;
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
}

int RunReportCheck(const std::string& fileName, std::ostream& out, std::ostream& err) {
    try {
        TVKReportFile::CheckReportFile(fileName);
        out << "Файл отчета корректный\n";
        return 0;
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
}

}  // namespace cronal::tst
