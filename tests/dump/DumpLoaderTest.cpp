// The loaders over a device whose pages come from the emulator's archive memory (the preset
// registration) or from hand-made pages.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "common/CodePage.h"
#include "common/Errors.h"
#include "emulator/EklzDevice.h"
#include "emulator/EmuPreset.h"
#include "testprog/dump/DumpCommands.h"
#include "testprog/dump/DumpLoaders.h"
#include <filesystem>
#include <sstream>
#include "testprog/dump/KorDumpReport.h"

namespace cronal::tst {
namespace {

// Pages from an emulator's memory; the driver refuses pages past 65535 (result 1).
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
        if (page < 0 || page > 65535 || failPages.count(page)) {
            ++failed_;
            return 1;
        }
        data = memory_.Page(page);
        return 0;
    }
    void CheckResult(int32_t code) override {
        if (code != 0) throw Exception("Ошибка страницы");
    }
    ByteString GetDumpData(int32_t page) override {
        ByteString data;
        CheckResult(ReadDump(page, data));
        return data;
    }
    int32_t ReadVersion(std::string& text) override {
        text = version_;
        return 0;
    }
    int32_t ReadStatus1(TCrStatus1& status) override {
        status.DeviceSerial = 1234567;
        return 0;
    }
    int32_t StatisticsCommandsFailed() override { return failed_; }
    std::string GetSerial() override { return "1234567"; }

    std::vector<int32_t> pagesRead;
    std::set<int32_t> failPages;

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
    EXPECT_EQ(status.Position, 6);
    EXPECT_EQ(status.Text, "Дамп успешно прочитан");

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
    EXPECT_EQ(status.Text, "Чтение страницы 3 из 3");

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
    EXPECT_EQ(status.State, TOperationStatus::stDone);

    TLoadDumpOperation cancelled({1, 0, 0}, fake, &status);
    status.Reset();
    cancelled.Cancel();
    cancelled.Execute();
    EXPECT_FALSE(cancelled.HasDump());
    EXPECT_EQ(status.State, TOperationStatus::stCancelled);
    EXPECT_EQ(status.Text, "Операция отменена");
    EXPECT_THROW(cancelled.GetDump(), Exception);

    TLoadDumpOperation failed({5, 0, 0}, fake, &status);
    status.Reset();
    failed.Execute();
    EXPECT_EQ(status.State, TOperationStatus::stError);
    EXPECT_EQ(status.Text, "Неверный тип дампа");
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

}  // namespace
}  // namespace cronal::tst
