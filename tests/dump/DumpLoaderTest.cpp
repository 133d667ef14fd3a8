// The loaders over a device whose pages come from the emulator's archive memory (the preset
// registration) or from hand-made pages.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <set>

#include "common/CodePage.h"
#include "common/Errors.h"
#include "emulator/EklzDevice.h"
#include "emulator/EmuPreset.h"
#include "testprog/DriverError.h"
#include "testprog/dump/DumpCommands.h"
#include "testprog/dump/DumpLoaders.h"
#include <filesystem>
#include <sstream>
#include "testprog/dump/KorDumpReport.h"
#include "testprog/dump/PartialDump.h"
#include "tests/support/TempDir.h"

namespace cronal::tst {
namespace {

using cronal::test::ReadFile;
using cronal::test::WriteFile;

// Pages from an emulator's memory; the driver refuses pages past 65535 (result 1). A page can be
// given a series of results for its next reads (then it reads fine), and a hook sees every read.
class TFakeDumpDevice : public IDumpDevice {
public:
    explicit TFakeDumpDevice(const emu::TArchiveMemory& memory, std::string version = "EK10.03.21")
        : memory_(memory), version_(std::move(version)) {}
    int32_t ResetStatistics() override {
        failed_ = 0;
        return 0;
    }
    int32_t MinDumpPage() override { return 0; }
    int32_t MaxDumpPage() override { return 65535; }
    int32_t PageSize() override { return 512; }
    int32_t ReadDump(int32_t page, ByteString& data) override {
        pagesRead.push_back(page);
        if (onRead) onRead(page);
        int32_t code = warning;
        if (page < 0 || page > 65535 || failPages.count(page)) {
            code = 1;
        } else if (auto it = results.find(page); it != results.end() && !it->second.empty()) {
            code = it->second.front();
            it->second.erase(it->second.begin());
        }
        // As the driver: a failure without a decoded answer (no link, no STX) is not counted; a success
        // with the "nearly full" bit is.
        if (code >= 0 && code != 102 && code != 0) ++failed_;
        data = code == 0 || code == 0x80 ? memory_.Page(page) : ByteString("stale");
        return code;
    }
    void CheckResult(int32_t code) override {
        if (code == 0) return;
        if (code == -1) throw EConnectionError("Нет связи с устройством");
        if (code == -2) throw EAbort("Операция отменена");
        throw EDriverError(code, std::to_string(code) + ", Ошибка страницы");
    }
    ByteString GetDumpData(int32_t page) override {
        ByteString data;
        CheckResult(ReadDump(page, data));
        return data;
    }
    int32_t ReadVersion(std::string& text) override {
        text = version_;
        return warning;
    }
    int32_t ReadStatus1(TCrStatus1& status) override {
        status.DeviceSerial = 1234567;
        return warning;
    }
    int32_t StatisticsCommandsFailed() override { return failed_; }
    std::string GetSerial() override {
        ++serialRequests;
        if (serialFailsFrom > 0 && serialRequests >= serialFailsFrom) throw EConnectionError("Нет связи с устройством");
        return serial;
    }
    int32_t RetryCount() override { return retryCount; }

    std::vector<int32_t> pagesRead;
    std::set<int32_t> failPages;
    std::map<int32_t, std::vector<int32_t>> results;
    std::function<void(int32_t page)> onRead;
    std::string serial = "1234567";
    int serialRequests = 0;
    int serialFailsFrom = 0;  // the serial request of that number and every later one fails
    int32_t retryCount = 3;
    int32_t warning = 0;  // 0x80: every answer says the tape is nearly full

private:
    const emu::TArchiveMemory& memory_;
    std::string version_;
    int32_t failed_ = 0;
};

TEST(DumpLoaderTest, MapChoiceByVersionText) {
    struct Case {
        const char* version;
        char map;
    } cases[] = {{"EK09.05.07", 'A'}, {"EK09.05.08", 'B'}, {"EK01.01.01", 'A'}, {"EKaa.05.07", 'B'},
                 {"EK09", 'B'},       {"", 'B'},           {"EK10.03.21", 'B'}};
    for (const Case& c : cases) EXPECT_EQ(TDumpMemoryMap::ForVersion(c.version).Name, c.map) << c.version;
}

TEST(DumpLoaderTest, DataDumpOfThePresetDeviceMatchesItsArchive) {
    emu::TEklzDevice device;
    ASSERT_TRUE(emu::ApplyPreset(device));
    TFakeDumpDevice fake(device.Memory());
    TOperationStatus status;
    auto dump = ReadDump({0, 0, 0}, fake, status, "ЦТО");
    auto kor = dynamic_cast<TKorDump*>(dump.get());
    ASSERT_NE(kor, nullptr);
    const emu::TArchive& archive = device.Archive();
    ASSERT_EQ(kor->Days.Count(), archive.Days().size());
    for (size_t i = 0; i < archive.Days().size(); ++i) {
        EXPECT_EQ(kor->Days.Items(i).DayNumber, archive.Days()[i].DayNumber);
        EXPECT_EQ(kor->Days.Items(i).Sales, archive.Days()[i].Totals[0]);
        EXPECT_EQ(kor->Days.Items(i).MacNumber, archive.Days()[i].MacNumber);
    }
    ASSERT_EQ(kor->Documents.Count(), archive.Documents().size());
    for (size_t i = 0; i < archive.Documents().size(); ++i) {
        const emu::TStoredDocument& s = archive.Documents()[i];
        const TKorDocument& d = kor->Documents.Items(i);
        EXPECT_EQ(d.MacNumber, s.MacNumber);
        EXPECT_EQ(d.MacValue, s.MacValue);
        EXPECT_EQ(d.Total, s.Total);
        EXPECT_EQ(d.DayNumber, s.DayNumber);
        EXPECT_EQ(d.Texts.Count(), s.TextAddresses.size());
        for (const TKorTextRec& t : d.Texts) EXPECT_EQ(t.MacNumber, d.MacNumber + 1);
    }
    EXPECT_EQ(Cp1251ToUtf8(kor->Data.Header.EklzVersion), "EK10.03.21");
    EXPECT_EQ(kor->Data.Header.EklzSerial, "1234567");
    EXPECT_EQ(Cp1251ToUtf8(kor->Data.Header.CompanyName), "ЦТО");
    EXPECT_EQ(kor->Data.Header.EcrSerial, "123456");
    EXPECT_EQ(kor->Data.DayArea.size(), 512u);  // one page, the next one erased
    EXPECT_EQ(status.Snapshot().Position, status.Snapshot().Max);
    EXPECT_EQ(status.Snapshot().Percent, 100);
    EXPECT_EQ(status.Snapshot().Text, "Дамп успешно прочитан");

    std::string report = TKorDumpReport(*kor).CreateReport({rkControlTape, 0, 0, false});
    EXPECT_NE(report.find("КПК: 000002"), std::string::npos);
    EXPECT_NE(report.find("Закрытие смены: 3"), std::string::npos);
}

// A text area that is written up to the last page: map B's range would run past page 65535; the
// reading stops at the last page instead of failing.
TEST(DumpLoaderTest, FullTextAreaStopsAtLastPage) {
    emu::TEklzDevice device;
    ASSERT_TRUE(emu::ApplyPreset(device));
    emu::TArchiveMemory& memory = device.Memory();
    for (int page = 57443; page <= 65535; ++page)
        memory.Write(static_cast<uint32_t>(page) * 512, ByteString(512, '\0'));
    TFakeDumpDevice fake(memory);
    TOperationStatus status;
    auto dump = ReadDump({0, 0, 0}, fake, status, "");
    auto kor = dynamic_cast<TKorDump*>(dump.get());
    ASSERT_NE(kor, nullptr);
    EXPECT_EQ(kor->Data.TextArea.size(), (65535u - 57443u + 1u) * 512u);
    for (int32_t p : fake.pagesRead) EXPECT_LE(p, 65535);
}

// The progress of a data dump moves with every page read inside an area, and skips the pages after
// an area's first erased page: three steps, then one per page of the map's areas (past the last
// page of the memory none).
TEST(DumpLoaderTest, DataDumpProgressMovesPageByPageInsideTheAreas) {
    struct Case {
        const char* version;
        int32_t max;
    } cases[] = {
        {"EK10.03.21", 3 + (1791 - 1536 + 1) + (57442 - 1792 + 1) + (65535 - 57443 + 1)},  // map B
        {"EK09.05.07", 3 + (639 - 384 + 1) + (57442 - 640 + 1) + (65535 - 57443 + 1)},     // map A
    };
    emu::TEklzDevice device;
    ASSERT_TRUE(emu::ApplyPreset(device));
    // The free-text area holds at least five pages (blank ones after the preset's texts).
    emu::TArchiveMemory& memory = device.Memory();
    for (int page = 57443; page < 57443 + 5; ++page)
        if (memory.Page(page) == ByteString(512, '\xFF'))
            memory.Write(static_cast<uint32_t>(page) * 512, ByteString(512, ' '));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        TFakeDumpDevice fake(memory, c.version);
        TOperationStatus status;
        status.Reset();
        std::vector<int32_t> positions;  // at every page read
        fake.onRead = [&](int32_t) { positions.push_back(status.Snapshot().Position); };
        auto dump = ReadDump({0, 0, 0}, fake, status, "");
        ASSERT_NE(dynamic_cast<TKorDump*>(dump.get()), nullptr);
        EXPECT_EQ(status.Snapshot().Max, c.max);
        EXPECT_EQ(status.Snapshot().Position, c.max);
        ASSERT_EQ(positions.size(), fake.pagesRead.size());
        // The progress grows from one page of the free-text area to the next.
        std::vector<int32_t> inTexts;
        for (size_t i = 0; i < positions.size(); ++i)
            if (fake.pagesRead[i] >= 57443) inTexts.push_back(positions[i]);
        ASSERT_GE(inTexts.size(), 5u);
        for (size_t i = 1; i < inTexts.size(); ++i) EXPECT_EQ(inTexts[i], inTexts[i - 1] + 1);
        EXPECT_LT(inTexts.back(), c.max) << "the rest of the area is gone over at its end";
    }
}

TEST(DumpLoaderTest, FragmentFullAndErrors) {
    emu::TEklzDevice device;
    ASSERT_TRUE(emu::ApplyPreset(device));
    TFakeDumpDevice fake(device.Memory());
    TOperationStatus status;
    auto frag = ReadDump({2, 10, 12}, fake, status, "");
    auto f = dynamic_cast<TFragmentDump*>(frag.get());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Data.size(), 3u * 512u);
    EXPECT_EQ(f->Page1, 10);
    EXPECT_EQ(f->Page2, 12);
    EXPECT_EQ(fake.pagesRead, (std::vector<int32_t>{10, 11, 12}));
    EXPECT_EQ(status.Snapshot().Text, "Чтение страницы 3 из 3");

    EXPECT_EQ(dynamic_cast<TFragmentDump*>(ReadDump({2, 12, 10}, fake, status, "").get())->Data.size(), 0u);

    auto full = ReadDump({1, 0, 0}, fake, status, "");
    EXPECT_EQ(dynamic_cast<TFullDump*>(full.get())->Data.size(), 65536u * 512u);

    try {
        ReadDump({3, 0, 0}, fake, status, "");
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Неверный тип дампа");
    }
    fake.failPages.insert(11);
    EXPECT_THROW(ReadDump({2, 10, 12}, fake, status, ""), Exception);
}

TEST(DumpLoaderTest, NeverActivatedDeviceFailsWithActivationError) {
    emu::TEklzDevice device;
    TFakeDumpDevice fake(device.Memory());
    TOperationStatus status;
    try {
        ReadDump({0, 0, 0}, fake, status, "");
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Неверные данные записи активизации");
    }
}

TEST(DumpLoaderTest, OperationStatesAndCancel) {
    emu::TEklzDevice device;
    ASSERT_TRUE(emu::ApplyPreset(device));
    auto fake = std::make_shared<TFakeDumpDevice>(device.Memory());
    TOperationStatus status;

    TLoadDumpOperation ok({2, 0, 1}, fake, &status);
    status.Reset();
    ok.Execute();
    EXPECT_TRUE(ok.HasDump());
    EXPECT_EQ(ok.GetFileName(), "Дамп_2_ЭКЛЗ_1234567");
    EXPECT_EQ(status.Snapshot().State, TOperationStatus::stDone);

    TLoadDumpOperation cancelled({1, 0, 0}, fake, &status);
    status.Reset();
    cancelled.Cancel();
    cancelled.Execute();
    EXPECT_FALSE(cancelled.HasDump());
    EXPECT_EQ(status.Snapshot().State, TOperationStatus::stCancelled);
    EXPECT_EQ(status.Snapshot().Text, "Операция отменена");
    EXPECT_THROW(cancelled.GetDump(), Exception);

    TLoadDumpOperation failed({5, 0, 0}, fake, &status);
    status.Reset();
    failed.Execute();
    EXPECT_EQ(status.Snapshot().State, TOperationStatus::stError);
    EXPECT_EQ(status.Snapshot().Text, "Неверный тип дампа");
}

// The command-line flow: read a data dump, describe it, list the control tape and check the listing.
TEST(DumpLoaderTest, CommandsReadInfoReportCheck) {
    emu::TEklzDevice device;
    ASSERT_TRUE(emu::ApplyPreset(device));
    auto fake = std::make_shared<TFakeDumpDevice>(device.Memory());
    auto dir = std::filesystem::temp_directory_path() / ("dumpcmd_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string dmp = (dir / "d.dmp").string(), txt = (dir / "r.txt").string();
    TOperationStatus status;
    std::ostringstream out, err;
    EXPECT_EQ(RunDumpRead(fake, "data", "", dmp, status, out, err), 0) << err.str();
    EXPECT_EQ(RunDumpCheck(dmp, out, err), 0);
    std::ostringstream info;
    EXPECT_EQ(RunDumpInfo(dmp, true, info, err), 0);
    EXPECT_NE(info.str().find("Документов: " + std::to_string(device.Archive().Documents().size())), std::string::npos);
    EXPECT_NE(info.str().find("Начало разбора дампа"), std::string::npos);
    EXPECT_EQ(RunReport(dmp, "tape", "", txt, out, err), 0) << err.str();
    EXPECT_EQ(RunReportCheck(txt, out, err), 0) << err.str();
    EXPECT_EQ(RunReport(dmp, "bogus", "", txt, out, err), 2);
    EXPECT_EQ(RunDumpRead(fake, "fragment", "x", dmp, status, out, err), 2);
    std::filesystem::remove_all(dir);
}

// A failure while the progress is shown (the output stream broken) leaves the reading: the worker is
// cancelled and joined, and the failure reaches the caller (a thread left running would end the
// program).
TEST(DumpLoaderTest, AFailureWhileTheProgressIsShownCancelsAndJoinsTheReading) {
    emu::TEklzDevice device;
    ASSERT_TRUE(emu::ApplyPreset(device));
    auto fake = std::make_shared<TFakeDumpDevice>(device.Memory());
    std::atomic<bool> reading{false};
    fake->onRead = [&](int32_t) {
        reading = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    struct TBrokenBuffer : std::streambuf {
        int overflow(int) override { return traits_type::eof(); }
    } broken;
    std::ostream err(&broken);
    err.exceptions(std::ios::badbit);
    std::ostringstream out;
    TOperationStatus status;
    TDumpRunOptions options;
    options.Terminal = true;  // draws at once, while the pages are read
    auto dir = std::filesystem::temp_directory_path() / ("dumpbroken_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    EXPECT_THROW(RunDumpRead(fake, "full", "0-65535", (dir / "f.dmp").string(), status, out, err, options),
                 std::ios::failure);
    EXPECT_TRUE(reading) << "the reading had begun";
    EXPECT_FALSE(status.IsRunning()) << "the reading was ended, not left behind";
    EXPECT_LT(fake->pagesRead.size(), 65536u) << "cancelled, not read to its end";
    EXPECT_FALSE(std::filesystem::exists(dir / "f.dmp"));
    std::filesystem::remove_all(dir);
}

// ---- Pages asked for again, cancel after every page ----

ByteString Pages(const emu::TArchiveMemory& memory, int32_t first, int32_t last) {
    ByteString data;
    for (int32_t page = first; page <= last; ++page) data += memory.Page(page);
    return data;
}

size_t Reads(const std::vector<int32_t>& pagesRead, int32_t page) {
    return static_cast<size_t>(std::count(pagesRead.begin(), pagesRead.end(), page));
}

// A page whose answer was damaged, noisy or lost is asked for again, up to the retry count, and the
// error counter counts every failed attempt. A refusal of the device, or a cancel, is not repeated.
TEST(DumpLoaderTest, FailedPageAnswersAreAskedForAgain) {
    struct Case {
        std::vector<int32_t> results;  // of page 11's reads before it reads fine
        int32_t retryCount;
        bool read;          // the fragment 10-12 is read
        size_t attempts;    // reads of page 11
        uint32_t errors;    // the error counter at the end
    } cases[] = {
        {{104}, 3, true, 2, 1},
        {{104, 104, 104}, 3, true, 4, 3},
        {{104, 104, 104, 104}, 3, false, 4, 4},
        {{-1, 102, 105}, 3, true, 4, 3},  // lost, noise, short: the driver counts only the last one
        {{104}, 1, true, 2, 1},
        {{104}, 0, false, 1, 1},
        {{-1}, -5, false, 1, 1},
        {{1}, 3, false, 1, 1},  // the device refuses: asking again changes nothing
        {{0x81}, 3, false, 1, 1},
        {{0x80}, 3, true, 1, 1},  // read, with the warning that the tape is nearly full
        {{-2}, 3, false, 1, 0},  // cancelled
    };
    emu::TEklzDevice device;
    ASSERT_TRUE(emu::ApplyPreset(device));
    for (const Case& c : cases) {
        std::string name = "retries " + std::to_string(c.retryCount) + ", results";
        for (int32_t r : c.results) name += " " + std::to_string(r);
        TFakeDumpDevice fake(device.Memory());
        fake.retryCount = c.retryCount;
        fake.results[11] = c.results;
        TOperationStatus status;
        status.Reset();
        std::unique_ptr<TCustomDump> dump;
        try {
            dump = ReadDump({2, 10, 12}, fake, status, "");
        } catch (const Exception&) {
        }
        EXPECT_EQ(dump != nullptr, c.read) << name;
        EXPECT_EQ(Reads(fake.pagesRead, 11), c.attempts) << name;
        EXPECT_EQ(Reads(fake.pagesRead, 12), c.read ? 1u : 0u) << name;
        EXPECT_EQ(status.Snapshot().ErrorCount, c.errors) << name;
        if (auto f = dynamic_cast<TFragmentDump*>(dump.get())) {
            EXPECT_EQ(f->Data, Pages(device.Memory(), 10, 12)) << name;
        }
    }

    // Every kind reads its pages so: one damaged answer in each area of a data dump, and in a full dump.
    TFakeDumpDevice fake(device.Memory());
    for (int32_t page : {0, 1536, 1792, 57443}) fake.results[page] = {104, -1};
    TOperationStatus status;
    auto kor = ReadDump({0, 0, 0}, fake, status, "");
    EXPECT_EQ(dynamic_cast<TKorDump&>(*kor).Documents.Count(), device.Archive().Documents().size());
    EXPECT_EQ(status.Snapshot().ErrorCount, 8u);
    fake.results[65535] = {105};
    auto full = ReadDump({1, 0, 0}, fake, status, "");
    EXPECT_EQ(dynamic_cast<TFullDump&>(*full).Data.size(), 65536u * 512u);
    EXPECT_EQ(Reads(fake.pagesRead, 65535), 2u);
}

// A nearly full EKLZ sets the warning bit on every answer: its dump reads as any other, header
// included.
TEST(DumpLoaderTest, NearlyFullDeviceIsRead) {
    emu::TEklzDevice device;
    ASSERT_TRUE(emu::ApplyPreset(device));
    TFakeDumpDevice fake(device.Memory());
    fake.warning = 0x80;
    TOperationStatus status;
    auto dump = ReadDump({0, 0, 0}, fake, status, "");
    auto& kor = dynamic_cast<TKorDump&>(*dump);
    EXPECT_EQ(kor.Documents.Count(), device.Archive().Documents().size());
    EXPECT_EQ(kor.Data.Header.EklzSerial, "1234567");
    EXPECT_EQ(kor.Data.Header.EklzVersion, "EK10.03.21");
    auto fragment = ReadDump({2, 10, 12}, fake, status, "");
    EXPECT_EQ(dynamic_cast<TFragmentDump&>(*fragment).Data, Pages(device.Memory(), 10, 12));
}

// A cancel is seen right after the page being read: in every area of a data dump, in a full dump and
// in a fragment.
TEST(DumpLoaderTest, CancelIsSeenAfterEveryPage) {
    struct Case {
        TDumpReadParams params;
        int32_t page;  // the page during whose reading the cancel comes
    } cases[] = {
        {{0, 0, 0}, 0},      // activation
        {{0, 0, 0}, 1536},   // day totals
        {{0, 0, 0}, 1792},   // documents
        {{0, 0, 0}, 57443},  // free texts
        {{1, 0, 0}, 5},
        {{2, 10, 20}, 12},
    };
    emu::TEklzDevice device;
    ASSERT_TRUE(emu::ApplyPreset(device));
    for (const Case& c : cases) {
        auto fake = std::make_shared<TFakeDumpDevice>(device.Memory());
        TOperationStatus status;
        fake->onRead = [&](int32_t page) {
            if (page == c.page) status.Cancel();
        };
        TLoadDumpOperation operation(c.params, fake, &status);
        status.Reset();
        operation.Execute();
        EXPECT_EQ(status.Snapshot().State, TOperationStatus::stCancelled) << c.page;
        EXPECT_FALSE(operation.HasDump());
        ASSERT_FALSE(fake->pagesRead.empty());
        EXPECT_EQ(fake->pagesRead.back(), c.page) << "no page is read after the cancel";
    }
}

// ---- What a reading leaves behind ----

class DumpReadFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(emu::ApplyPreset(device_)); }
    std::shared_ptr<TFakeDumpDevice> Fake() { return std::make_shared<TFakeDumpDevice>(device_.Memory()); }
    std::string File(const std::string& name) const { return dir_.Path() + "/" + name; }
    bool Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }
    int Read(std::shared_ptr<TFakeDumpDevice> fake, const std::string& kind, const std::string& pages,
             const std::string& name, bool resume = false) {
        TOperationStatus status;
        TDumpRunOptions options;
        options.Resume = resume;
        out_.str("");
        err_.str("");
        return RunDumpRead(fake, kind, pages, File(name), status, out_, err_, options);
    }

    emu::TEklzDevice device_;
    cronal::test::TempDir dir_;
    std::ostringstream out_, err_;
};

// The serial number asked for after the pages (for the proposed file name) cannot be read: the dump
// is whole, and it is written. So it is when the serial number cannot be read at all.
TEST_F(DumpReadFileTest, DumpIsWrittenWhenTheSerialNumberCannotBeRead) {
    struct Case {
        const char* kind;
        const char* pages;
        int serialFailsFrom;
        uint8_t type;
    } cases[] = {
        {"data", "", 2, dtKorDump},
        {"fragment", "10-12", 2, dtFragmentDump},
        {"full", "1536-1537", 2, dtFullDump},
        {"fragment", "10-12", 1, dtFragmentDump},
    };
    for (const Case& c : cases) {
        std::string name = std::string(c.kind) + std::to_string(c.serialFailsFrom) + ".dmp";
        auto fake = Fake();
        fake->serialFailsFrom = c.serialFailsFrom;
        EXPECT_EQ(Read(fake, c.kind, c.pages, name), 0) << name << err_.str();
        EXPECT_EQ(out_.str(), File(name) + "\n");
        EXPECT_NE(err_.str().find("Дамп прочитан полностью; номер ЭКЛЗ после чтения не получен: Нет связи с устройством"),
                  std::string::npos)
            << err_.str();
        auto dump = DumpManager().LoadDumpFromFile(File(name));
        EXPECT_EQ(dump->GetDumpType(), c.type) << name;
        if (c.type == dtFragmentDump) {
            EXPECT_EQ(dynamic_cast<TFragmentDump&>(*dump).Data, Pages(device_.Memory(), 10, 12));
        }
    }
}

// A reading that fails keeps the pages read before the failure in FILE.partial, with the device's
// serial number; --resume reads only the pages missing and gives the file a reading without a break
// gives. A resumed reading that fails again keeps the pages of both.
TEST_F(DumpReadFileTest, FailedReadingKeepsItsPagesAndResumeFinishesIt) {
    for (const char* kind : {"fragment", "full"}) {
        SCOPED_TRACE(kind);
        const std::string whole = std::string(kind) + "_whole.dmp", target = std::string(kind) + ".dmp";
        ASSERT_EQ(Read(Fake(), kind, "100-140", whole), 0) << err_.str();

        auto fake = Fake();
        fake->failPages = {120};
        EXPECT_EQ(Read(fake, kind, "100-140", target), 1);
        EXPECT_FALSE(Exists(target));
        EXPECT_NE(err_.str().find("1, Ошибка страницы\nПрочитано страниц: 20 из 41; они сохранены в файле \"" +
                                  File(target) + ".partial\"\nЧтобы продолжить чтение с этого места, повторите команду "
                                                 "с --resume\n"),
                  std::string::npos)
            << err_.str();
        TPartialDump partial = TPartialDump::FromBytes(ReadFile(File(target + ".partial")));
        EXPECT_EQ(partial.DumpKind, std::string(kind) == "full" ? 1 : 2);
        EXPECT_EQ(partial.FirstPage, 100);
        EXPECT_EQ(partial.LastPage, 140);
        EXPECT_EQ(partial.Serial, "1234567");
        ASSERT_EQ(partial.Pages.size(), 20u);
        EXPECT_EQ(partial.Pages.begin()->first, 100);
        EXPECT_EQ(partial.Pages.rbegin()->first, 119);
        EXPECT_EQ(partial.Pages.at(110), device_.Memory().Page(110));

        // Resumed, and broken off again further on.
        fake->failPages = {130};
        fake->pagesRead.clear();
        EXPECT_EQ(Read(fake, kind, "100-140", target, true), 1);
        EXPECT_EQ(fake->pagesRead.front(), 120) << "the pages kept are not read again";
        EXPECT_NE(err_.str().find("Прочитано страниц: 30 из 41"), std::string::npos) << err_.str();

        fake->failPages.clear();
        fake->pagesRead.clear();
        EXPECT_EQ(Read(fake, kind, "100-140", target, true), 0) << err_.str();
        std::vector<int32_t> rest;
        for (int32_t page = 130; page <= 140; ++page) rest.push_back(page);
        EXPECT_EQ(fake->pagesRead, rest);
        EXPECT_EQ(ReadFile(File(target)), ReadFile(File(whole)));
        EXPECT_FALSE(Exists(target + ".partial"));
    }
}

// A data dump that fails keeps its pages too, but it cannot be resumed (its areas end where the
// device's records end, which may have moved since).
TEST_F(DumpReadFileTest, FailedDataDumpKeepsItsPages) {
    auto fake = Fake();
    fake->failPages = {1792};
    EXPECT_EQ(Read(fake, "data", "", "data.dmp"), 1);
    EXPECT_NE(err_.str().find("Прочитано страниц: 3; они сохранены"), std::string::npos) << err_.str();
    EXPECT_EQ(err_.str().find("--resume"), std::string::npos);
    TPartialDump partial = TPartialDump::FromBytes(ReadFile(File("data.dmp.partial")));
    EXPECT_EQ(partial.DumpKind, 0);
    EXPECT_EQ(partial.Pages.size(), 3u);  // activation, the day totals page and the erased one after it
    std::ostringstream info, err;
    EXPECT_EQ(RunDumpInfo(File("data.dmp.partial"), false, info, err), 0);
    EXPECT_EQ(info.str(), "Тип: незавершенное чтение (дамп данных)\nНомер ЭКЛЗ: 1234567\nСтраницы: 0-65535\n"
                          "Прочитано страниц: 3\n");
    EXPECT_EQ(RunDumpCheck(File("data.dmp.partial"), info, err), 1);
    EXPECT_NE(err.str().find("незавершенного чтения"), std::string::npos) << err.str();
}

// --resume refuses, reading nothing and keeping the partial file as it is, pages of another dump or
// another device, pages without a serial number, a device whose serial number cannot be read, a
// data dump, a damaged or missing file.
TEST_F(DumpReadFileTest, ResumeRefusesPagesOfAnotherDumpOrDevice) {
    TPartialDump kept;
    kept.DumpKind = 2;
    kept.FirstPage = 100;
    kept.LastPage = 140;
    kept.Serial = "1234567";
    for (int32_t page = 100; page < 120; ++page) kept.Pages[page] = device_.Memory().Page(page);
    enum TFile { Kept, Damaged, Missing };
    struct Case {
        const char* name;
        const char* kind;
        const char* pages;
        std::function<void(TPartialDump&, TFakeDumpDevice&)> change;
        TFile file;
        int exit;
        std::string message;
    } cases[] = {
        {"another device", "fragment", "100-140", [](TPartialDump&, TFakeDumpDevice& d) { d.serial = "7654321"; }, Kept,
         1, "Незавершенное чтение относится к ЭКЛЗ 1234567, а подключена ЭКЛЗ 7654321"},
        {"other pages", "fragment", "100-150", nullptr, Kept, 1,
         "Незавершенное чтение относится к другому дампу: неполный дамп, страницы 100-140; продолжается неполный дамп, "
         "страницы 100-150"},
        {"another kind", "full", "100-140", nullptr, Kept, 1, "относится к другому дампу: неполный дамп"},
        {"no serial kept", "fragment", "100-140", [](TPartialDump& p, TFakeDumpDevice&) { p.Serial.clear(); }, Kept, 1,
         "В незавершенном чтении нет номера ЭКЛЗ"},
        {"serial unreadable", "fragment", "100-140", [](TPartialDump&, TFakeDumpDevice& d) { d.serialFailsFrom = 1; },
         Kept, 1, "Не удается прочитать номер ЭКЛЗ: Нет связи с устройством"},
        {"data dump", "data", "", nullptr, Kept, 2, "Продолжить можно только чтение полного или неполного дампа"},
        {"damaged file", "fragment", "100-140", nullptr, Damaged, 1, "Неверный формат файла незавершенного чтения"},
        {"no file", "fragment", "100-140", nullptr, Missing, 1, "Нечего продолжать: нет файла незавершенного чтения"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPartialDump partial = kept;
        auto fake = Fake();
        if (c.change) c.change(partial, *fake);
        ByteString file = partial.ToBytes();
        if (c.file == Damaged) file.resize(file.size() - 1);
        std::filesystem::remove(File("x.dmp.partial"));
        if (c.file != Missing) WriteFile(File("x.dmp.partial"), file);
        EXPECT_EQ(Read(fake, c.kind, c.pages, "x.dmp", true), c.exit);
        EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
        EXPECT_TRUE(fake->pagesRead.empty());
        EXPECT_FALSE(Exists("x.dmp"));
        if (c.file != Missing) {
            EXPECT_EQ(ReadFile(File("x.dmp.partial")), file);
        }
    }
}

// Pages outside the device's memory, and an output that cannot be a file, are refused before any
// page is read.
TEST_F(DumpReadFileTest, ImpossibleReadingsAreRefusedBeforeReading) {
    std::filesystem::create_directory(File("folder"));
    struct Case {
        const char* kind;
        const char* pages;
        std::string output;
        std::string message;
    } cases[] = {
        {"fragment", "0-2000000000", "a.dmp", "Неверный диапазон страниц: 0-2000000000 (страницы ЭКЛЗ: 0-65535)"},
        {"fragment", "65530-65536", "a.dmp", "Неверный диапазон страниц: 65530-65536"},
        {"full", "0-70000", "a.dmp", "Неверный диапазон страниц: 0-70000"},
        {"data", "", "/dev/null", "Не удается записать \"/dev/null\": это не обычный файл"},
        {"full", "", "folder", "это папка"},
        {"fragment", "1-2", "missing/a.dmp", "папка \"" + File("missing") + "\" не существует"},
    };
    for (const Case& c : cases) {
        auto fake = Fake();
        std::string output = c.output.front() == '/' ? c.output : File(c.output);
        TOperationStatus status;
        std::ostringstream out, err;
        EXPECT_EQ(RunDumpRead(fake, c.kind, c.pages, output, status, out, err), 1) << c.pages << c.output;
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        EXPECT_TRUE(fake->pagesRead.empty()) << c.pages << c.output;
        EXPECT_FALSE(Exists("a.dmp"));
        EXPECT_FALSE(Exists("missing"));
    }
    // The loader refuses such pages itself, too.
    auto fake = Fake();
    TOperationStatus status;
    EXPECT_THROW(ReadDump({2, 65535, 65536}, *fake, status, ""), Exception);
    EXPECT_TRUE(fake->pagesRead.empty());
    // A report from the device is refused before the dump is read.
    std::ostringstream out, err;
    EXPECT_EQ(RunDeviceReport(fake, "tape", "", File("missing/r.txt"), status, out, err), 1);
    EXPECT_TRUE(fake->pagesRead.empty());
}

}  // namespace
}  // namespace cronal::tst
