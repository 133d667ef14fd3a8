// Dumps and reports end to end: documents registered through the driver on the emulator, the data dump
// read by `cronal dump read`, and the control tape listed by `cronal report` from it, line by line;
// full and fragment dumps with their sizes and contents; Ctrl-C during a reading. Every test starts
// its own emulator on a free port and stops it however the test ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"
#include "common/CodePage.h"
#include "common/StrUtils.h"
#include "testprog/CrDevice.h"
#include "testprog/dump/DumpFormat.h"
#include "testprog/dump/DumpManager.h"
#include "testprog/dump/PartialDump.h"
#include "tests/support/Emulator.h"
#include "tests/support/Process.h"

using namespace cronal::tst;
using cronal::Format;
using cronal::test::ReadFile;
using cronal::test::RunProgram;
using cronal::test::TEmulator;
using cronal::test::TRunResult;

namespace {

std::string Describe(const TRunResult& r) { return "exit " + std::to_string(r.ExitCode) + "\n" + r.Out + r.Err; }

// Lines of a listing (CR LF ends).
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

TCrDateTime At(int day, int hour, int minute) {
    TCrDateTime t;
    t.Year = 10;
    t.Month = 3;
    t.Day = static_cast<uint8_t>(day);
    t.Hour = static_cast<uint8_t>(hour);
    t.Minute = static_cast<uint8_t>(minute);
    return t;
}

// What a registered document should look like in the listing.
struct TDoc {
    int Type = 0;  // 0 sale, 1 purchase, 2 sale return, 3 purchase return
    struct TLine {
        int Department;
        double Quantity;
        double Amount;
    };
    std::vector<TLine> Lines;  // one per department
    std::vector<std::string> Texts;
    double Discount = 0, Markup = 0;
    TCrDateTime Closed;
    int Operator = 1;
    TCrMac Mac;  // filled by the registration

    int64_t TotalKopecks() const {
        double total = -Discount + Markup;
        for (const TLine& l : Lines) total += l.Amount;
        return std::llround(total * 100);
    }
};

TDoc Doc(int type, std::vector<TDoc::TLine> lines, std::vector<std::string> texts, double discount, double markup,
         TCrDateTime closed, int op = 1) {
    TDoc d;
    d.Type = type;
    d.Lines = std::move(lines);
    d.Texts = std::move(texts);
    d.Discount = discount;
    d.Markup = markup;
    d.Closed = closed;
    d.Operator = op;
    return d;
}

struct TDay {
    std::vector<TDoc> Docs;
    TCrDateTime Closed;
    int Operator = 1;
    TCrMac Mac;  // filled by the registration
};

std::string Kopecks(int64_t k) { return FormatFixed(k / 100.0, 2); }

class DumpE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("CRONALDRV_PATH", CRONALDRV_LIB, 1);
        setenv("CRONAL_SETTINGS", (dir_.Path() + "/Settings.xml").c_str(), 1);
        setenv("CRONAL_LOG_DIR", dir_.Path().c_str(), 1);
        setenv("CRONALTST_SETTINGS", (dir_.Path() + "/cronal.xml").c_str(), 1);
    }

    TRunResult Cronal(const TEmulator& emu, std::vector<std::string> args) {
        args.insert(args.begin(), {CRONAL_PATH, "--port", emu.Where()});
        return RunProgram(args, Env());
    }
    std::vector<std::pair<std::string, std::string>> Env() const {
        return {{"CRONAL_SETTINGS", dir_.Path() + "/Settings.xml"},
                {"CRONAL_LOG_DIR", dir_.Path()},
                {"CRONALTST_SETTINGS", dir_.Path() + "/cronal.xml"}};
    }
    std::string File(const std::string& name) const { return dir_.Path() + "/" + name; }

    // The emulator's control socket (given as --control to the emulators that need it), one command
    // at a time, and its count of frames received with a command code.
    std::string ControlPath() const { return File("emu.ctl"); }
    std::string Control(const std::string& command) const {
        return RunProgram({EKLZ_EMU_PATH, "--send", ControlPath(), command}).Out;
    }
    int Frames(const std::string& hexCode) const {
        std::string reply = Control("counter " + hexCode);
        return reply.rfind("OK ", 0) == 0 ? std::stoi(reply.substr(3)) : -1;
    }
    // cronal run on a thread, so that the test can act on the emulator while it runs.
    class TBackground {
    public:
        TBackground(DumpE2ETest& test, const TEmulator& emu, std::vector<std::string> args)
            : thread_([this, &test, &emu, args] { result_ = test.Cronal(emu, args); }) {}
        ~TBackground() {
            if (thread_.joinable()) thread_.join();
        }
        TRunResult Wait() {
            thread_.join();
            return result_;
        }

    private:
        TRunResult result_;
        std::thread thread_;
    };
    // Waits until the emulator has received `count` more dump page requests than `base`.
    bool WaitForPages(int base, int count) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Frames("03") - base >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // The last KPK number and value (command 0x3C).
    static TCrMac LastMac(TCrDevice& client) {
        cronal::ByteString answer;
        client.CheckResult(client.SendCommand(cronal::ByteString(1, '\x3C'), answer));
        EXPECT_EQ(answer.size(), 7u);  // number BCD 4, value BCD 3
        TCrMac mac;
        mac.MacNumber = static_cast<int32_t>(cronal::BCDToInt(answer, 0, 4));
        mac.MacValue = static_cast<int32_t>(cronal::BCDToInt(answer, 4, 3));
        return mac;
    }

    // Activates the device and registers the days through the driver, filling in their KPK numbers.
    static void Register(TCrDevice& client, std::vector<TDay>& days) {
        TCrActivation a;
        a.DateTime = At(1, 9, 0);
        a.EcrSerial = 123456;
        a.EcrTaxID = 7701234567LL;
        a.EcrRegID = 12345678;
        a.DayNumber = 0;
        a.TextLength = 40;
        a.EcrName = "ККМ ТЕСТ";
        TCrMac activationMac;
        client.CheckResult(client.ActivateBin(a, activationMac));
        for (TDay& day : days) {
            for (TDoc& doc : day.Docs) {
                for (const TDoc::TLine& l : doc.Lines) {
                    TCrOperation op{static_cast<uint8_t>(l.Department), l.Quantity, l.Amount};
                    switch (doc.Type) {
                    case 0: client.CheckResult(client.Sale(op)); break;
                    case 1: client.CheckResult(client.Buy(op)); break;
                    case 2: client.CheckResult(client.RetSale(op)); break;
                    default: client.CheckResult(client.RetBuy(op)); break;
                    }
                }
                if (doc.Discount != 0) client.CheckResult(client.Discount(doc.Discount));
                if (doc.Markup != 0) client.CheckResult(client.Charge(doc.Markup));
                for (const std::string& t : doc.Texts)
                    client.CheckResult(client.WriteText(TCrDepText{0x10, 1, t}));
                client.CheckResult(client.CloseDocument({doc.Closed, static_cast<uint8_t>(doc.Operator)}, doc.Mac));
            }
            client.CheckResult(client.CloseDay({day.Closed, static_cast<uint8_t>(day.Operator)}));
            day.Mac = LastMac(client);
        }
    }

    // The control tape of all days, as the listing should print it, without the signature line.
    static std::vector<std::string> ExpectedTape(const std::vector<TDay>& days) {
        std::vector<std::string> e = {
            "НАИМЕНОВАНИЕ ЦТО: ", "ВЕРСИЯ ЭКЛЗ: EK10.03.21", "СМЕНА АКТИВИЗАЦИИ: 0",
            // The name is stored right-aligned in its 40 characters; only blanks at its end are cut.
            "ТИП ККМ: " + std::string(32, ' ') + "ККМ ТЕСТ",
            "СЕРИЙНЫЙ НОМЕР: 123456", "ИНН: 7701234567", "РЕГ. НОМЕР: 12345678", "НОМЕР ЭКЛЗ: 1234567", "",
            "            КОНТРОЛЬНАЯ ЛЕНТА", "            Все смены", "", ""};
        for (size_t n = 0; n < days.size(); ++n) {
            const TDay& day = days[n];
            int64_t sums[4] = {0, 0, 0, 0};
            for (const TDoc& doc : day.Docs) sums[doc.Type] += doc.TotalKopecks();
            e.push_back(Format("СМЕНА %.4d", static_cast<int>(n + 1)));
            e.push_back(Format("Закрытие смены: %d", static_cast<int>(n + 1)));
            e.push_back("Итог продаж:                       " + Kopecks(sums[0]));
            e.push_back("Итог покупок:                       " + Kopecks(sums[1]));
            e.push_back("Итог возвратов продаж:              " + Kopecks(sums[2]));
            e.push_back("Итог возвратов покупок:             " + Kopecks(sums[3]));
            e.push_back(Format("Дата:  %.2d.03.2010", day.Closed.Day));
            e.push_back(Format("Время:  %.2d:%.2d", day.Closed.Hour, day.Closed.Minute));
            e.push_back(Format("Код оператора:  %.2d", day.Operator));
            e.push_back(Format("КПК:  %.6d  # %.6d", day.Mac.MacNumber, day.Mac.MacValue));
            e.push_back("");
            for (const TDoc& doc : day.Docs) {
                for (const std::string& t : doc.Texts) {
                    e.push_back("Произвольный текст  Код привязки: 16  Отдел: 001");
                    e.push_back(t + std::string(40 - cronal::Utf8ToCp1251(t).size(), ' '));
                }
                e.push_back(Format("Оператор: %.3d", doc.Operator));
                for (const TDoc::TLine& l : doc.Lines)
                    e.push_back(Format("Отдел: %.3d  Кол-во:        ", l.Department) + FormatFixed(l.Quantity, 3) +
                                "  Сумма:         " + Kopecks(std::llround(l.Amount * 100)));
                if (doc.Discount != 0 || doc.Markup != 0) {
                    e.push_back("Скидка:   " + Kopecks(std::llround(doc.Discount * 100)));
                    e.push_back("Наценка:   " + Kopecks(std::llround(doc.Markup * 100)));
                }
                e.push_back("Документ: '" + cronal::DocTypeName(doc.Type) +
                            Format("'           %.2d.03.2010, %.2d:%.2d", doc.Closed.Day, doc.Closed.Hour,
                                doc.Closed.Minute));
                e.push_back("Итог документа:    " + Kopecks(doc.TotalKopecks()));
                e.push_back(Format("КПК: %.6d  # %.6d", doc.Mac.MacNumber, doc.Mac.MacValue));
                e.push_back("");
            }
        }
        return e;
    }

    cronal::test::TempDir dir_;
};

}  // namespace

// Registration through the driver, `dump read --kind data`, `dump info`, `report --kind tape` from
// the file and from the device: the listing shows exactly what was registered, and it passes the
// check while a changed copy does not.
TEST_F(DumpE2ETest, RegisteredDocumentsComeBackInTheControlTape) {
    TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp, {"--init-time", "0"});
    std::vector<TDay> days(2);
    days[0].Docs.push_back(Doc(0, {{1, 2, 150.00}, {3, 0.5, 25.50}}, {"Спасибо за покупку"}, 5.50, 0, At(2, 10, 15)));
    days[0].Docs.push_back(Doc(1, {{2, 1, 1000.00}}, {}, 0, 0, At(2, 11, 0), 2));
    days[0].Closed = At(2, 20, 0);
    days[1].Docs.push_back(Doc(0, {{4, 3, 30.00}}, {"Первая строка", "Вторая строка"}, 0, 1.00, At(3, 9, 30)));
    days[1].Docs.push_back(Doc(2, {{1, 1, 150.00}}, {}, 0, 0, At(3, 10, 0), 3));
    days[1].Docs.push_back(Doc(3, {{5, 1.25, 12.34}}, {}, 0, 0, At(3, 10, 45)));
    days[1].Closed = At(3, 19, 0);
    days[1].Operator = 4;
    {
        TCrDevice client;
        client.SetPortName(emu.Where());
        ASSERT_NO_THROW(Register(client, days));
        client.Disconnect();
    }

    const std::string dump = File("data.dmp"), tape = File("tape.txt");
    TRunResult r = Cronal(emu, {"dump", "read", "--kind", "data", "-o", dump});
    ASSERT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_EQ(r.Out, dump + "\n");
    EXPECT_NE(r.Err.find("Дамп успешно прочитан"), std::string::npos) << r.Err;

    r = Cronal(emu, {"dump", "info", dump});
    ASSERT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_NE(r.Out.find("Тип: дамп данных\n"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("\nСмен: 2\nДокументов: 5\nТекстов: 3\n"), std::string::npos) << r.Out;

    r = Cronal(emu, {"report", "--kind", "tape", dump, "-o", tape});
    ASSERT_EQ(r.ExitCode, 0) << Describe(r);
    std::vector<std::string> lines = Lines(ReadFile(tape));
    std::vector<std::string> expected = ExpectedTape(days);
    ASSERT_EQ(lines.size(), expected.size() + 1) << ReadFile(tape);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
    EXPECT_EQ(lines.back().rfind("Сертификат отчета: ", 0), 0u);

    r = Cronal(emu, {"report", "check", tape});
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_EQ(r.Out, "Файл отчета корректный\n");

    // The same listing straight from the device.
    const std::string live = File("live.txt");
    r = Cronal(emu, {"report", "--device", "--kind", "tape", "-o", live});
    ASSERT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_EQ(ReadFile(live), ReadFile(tape));

    // A changed amount no longer passes the check.
    std::string changed = ReadFile(tape);
    size_t at = changed.find("1000,00");
    ASSERT_NE(at, std::string::npos);
    changed[at] = '2';
    cronal::test::WriteFile(File("changed.txt"), changed);
    r = Cronal(emu, {"report", "check", File("changed.txt")});
    EXPECT_EQ(r.ExitCode, 1) << Describe(r);
    EXPECT_EQ(r.Err, "Неверная подпись\n");

    // Documents by KPK number: without a range, the first to the last document.
    r = Cronal(emu, {"report", "--kind", "docs", dump, "-o", File("docs.txt")});
    ASSERT_EQ(r.ExitCode, 0) << Describe(r);
    std::string docs = ReadFile(File("docs.txt"));
    EXPECT_NE(docs.find(Format("            Документы: %.4d - %.4d\r\n", days[0].Docs[0].Mac.MacNumber,
                            days[1].Docs[2].Mac.MacNumber)),
              std::string::npos)
        << docs;
    // The day closing between the days took a KPK number of its own: no document has it.
    EXPECT_NE(docs.find(Format("ДОКУМЕНТ КПК %.6d\r\nНет данных\r\n", days[0].Mac.MacNumber)), std::string::npos);
    size_t first = docs.find("Нет данных");
    EXPECT_EQ(docs.find("Нет данных", first + 1), std::string::npos) << docs;
}

// A full dump holds every page of the device, a fragment the pages asked for; the fragment's bytes are
// the same pages of the full dump, and a data dump's report is refused of either.
TEST_F(DumpE2ETest, FullAndFragmentDumpsHaveTheirSizes) {
    TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp, {"--preset", "--init-time", "0"});
    const std::string full = File("full.dmp"), fragment = File("fragment.dmp");
    TRunResult r = Cronal(emu, {"dump", "read", "--kind", "full", "-o", full});
    ASSERT_EQ(r.ExitCode, 0) << Describe(r);
    std::string fullBytes = ReadFile(full);
    ASSERT_EQ(fullBytes.size(), 1u + 65536u * 512u);
    EXPECT_EQ(fullBytes[0], '\0');

    r = Cronal(emu, {"dump", "read", "--kind", "fragment", "--pages", "1535-1537", "-o", fragment});
    ASSERT_EQ(r.ExitCode, 0) << Describe(r);
    std::string fragmentBytes = ReadFile(fragment);
    ASSERT_EQ(fragmentBytes.size(), 1u + 3u * 512u);
    EXPECT_EQ(fragmentBytes[0], '\1');
    EXPECT_EQ(fragmentBytes.substr(1), fullBytes.substr(1 + 1535 * 512, 3 * 512));
    // Page 1535 is erased, 1536 holds the preset's day totals.
    EXPECT_TRUE(IsErased(fragmentBytes.substr(1, 512)));
    EXPECT_FALSE(IsErased(fragmentBytes.substr(1 + 512, 512)));

    // A full dump of some pages only: the full dump's file form over just those pages.
    r = Cronal(emu, {"dump", "read", "--kind", "full", "--pages", "1536-1537", "-o", File("part.dmp")});
    ASSERT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_EQ(ReadFile(File("part.dmp")), std::string(1, '\0') + fullBytes.substr(1 + 1536 * 512, 2 * 512));
    EXPECT_NE(r.Err.find("стр. 2 из 2  100 %"), std::string::npos) << r.Err;

    // The last page of the memory can be read; the one after it cannot, and nothing is written then.
    r = Cronal(emu, {"dump", "read", "--kind", "fragment", "--pages", "65535-65535", "-o", File("last.dmp")});
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_EQ(ReadFile(File("last.dmp")), std::string(1, '\1') + fullBytes.substr(1 + 65535 * 512));
    r = Cronal(emu, {"dump", "read", "--kind", "fragment", "--pages", "65535-65536", "-o", File("past.dmp")});
    EXPECT_EQ(r.ExitCode, 1) << Describe(r);
    EXPECT_FALSE(std::filesystem::exists(File("past.dmp")));

    r = Cronal(emu, {"dump", "info", fragment});
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_EQ(r.Out, "Тип: неполный дамп\nРазмер: 1536 байт\n");
    r = Cronal(emu, {"dump", "check", full});
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    r = Cronal(emu, {"report", full, "-o", File("r.txt")});
    EXPECT_EQ(r.ExitCode, 1) << Describe(r);
    EXPECT_EQ(r.Err, "Невозможно снять по дампу\n");
    EXPECT_FALSE(std::filesystem::exists(File("r.txt")));
}

// Ctrl-C during a reading cancels it: the status says so, the exit status is 1, neither the dump file
// nor a temporary file is left behind, and the pages read so far are kept for a reading with --resume,
// which ends with the same file as a reading without a break.
TEST_F(DumpE2ETest, InterruptCancelsAReadingAndKeepsItsPagesForAResume) {
    // Every answer comes 20 ms late, so the reading is still running when the signal comes.
    TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp, {"--preset", "--init-time", "0", "--fault", "delay:20:1000000"});
    const std::string target = File("cancelled.dmp");
    const std::vector<std::string> readArgs = {"dump", "read", "--kind", "full", "--pages", "0-149", "-o"};

    std::vector<std::string> args = {CRONAL_PATH, "--port", emu.Where()};
    args.insert(args.end(), readArgs.begin(), readArgs.end());
    args.push_back(target);
    cronal::test::TChildProcess cronal(args, Env());
    // Wait for the first progress line, then interrupt.
    const bool signalled =
        cronal.ReadErrUntil([](const std::string& text) { return text.find("стр. ") != std::string::npos; },
                            std::chrono::seconds(60));
    if (signalled) {
        cronal.Signal(SIGINT);
        cronal.ReadErrToEnd(std::chrono::seconds(60));
    } else {
        cronal.Signal(SIGKILL);
    }
    const int status = cronal.Wait();
    const std::string err = cronal.Err();
    ASSERT_TRUE(signalled) << err;
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 1) << err;
    EXPECT_NE(err.find("\nОперация отменена\n"), std::string::npos) << err;
    EXPECT_NE(err.find("из 150; они сохранены в файле \"" + target + ".partial\"\nЧтобы продолжить чтение с этого "
                       "места, повторите команду с --resume\n"),
              std::string::npos)
        << err;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
        if (entry.path().filename() != "cancelled.dmp.partial") {
            EXPECT_EQ(entry.path().filename().string().find("cancelled"), std::string::npos) << entry.path();
        }
    }

    std::vector<std::string> resume = readArgs;
    resume.push_back(target);
    resume.push_back("--resume");
    TRunResult r = Cronal(emu, resume);
    ASSERT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_FALSE(std::filesystem::exists(target + ".partial"));
    std::vector<std::string> whole = readArgs;
    whole.push_back(File("whole.dmp"));
    r = Cronal(emu, whole);
    ASSERT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_EQ(ReadFile(target), ReadFile(File("whole.dmp")));
}

// Bad command lines are refused with status 2 and nothing is read or written.
TEST_F(DumpE2ETest, BadDumpCommandLinesExitWithTwo) {
    TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp, {"--preset", "--init-time", "0"});
    const std::vector<std::vector<std::string>> cases = {
        {"dump"},
        {"dump", "read"},
        {"dump", "read", "--kind", "partial", "-o", "x.dmp"},
        {"dump", "read", "--kind", "fragment", "-o", "x.dmp"},
        {"dump", "read", "--kind", "fragment", "--pages", "12-10", "-o", "x.dmp"},
        {"dump", "read", "--kind", "fragment", "--pages", "a-b", "-o", "x.dmp"},
        {"dump", "read", "--kind", "data", "--pages", "1-2", "-o", "x.dmp"},
        {"dump", "check"},
        {"report", "-o", "x.txt"},
        {"report", "--kind", "weekly", "d.dmp", "-o", "x.txt"},
        {"report", "d.dmp"},
        {"report", "d.dmp", "--device", "-o", "x.txt"},
        {"report", "--range", "5", "d.dmp", "-o", "x.txt"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {CRONAL_PATH, "--port", emu.Where()};
        args.insert(args.end(), c.begin(), c.end());
        std::string line;
        for (const auto& a : c) line += a + " ";
        TRunResult r = RunProgram(args, Env());
        EXPECT_EQ(r.ExitCode, 2) << line << Describe(r);
        EXPECT_EQ(r.Out, "") << line;
    }
    EXPECT_FALSE(std::filesystem::exists("x.dmp"));
}

// A page whose answer comes damaged, noisy or lost in the middle of a reading is asked for again,
// within --retries; the reading ends with the file an undisturbed reading gives, and the error count
// shown counts the attempts that failed.
TEST_F(DumpE2ETest, DamagedNoisyOrLostPageAnswersAreAskedForAgain) {
    // Every answer a little late, so that a fault armed during the reading lands in its middle.
    TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp, {"--preset", "--init-time", "0", "--control", ControlPath(), "--fault", "delay:4:1000000"});
    const std::vector<std::string> read = {"dump", "read", "--kind", "fragment", "--pages", "1400-1599", "-o"};
    auto args = [&](const std::string& retries, const std::string& file) {
        std::vector<std::string> a = {"--retries", retries};
        a.insert(a.end(), read.begin(), read.end());
        a.push_back(file);
        return a;
    };
    TRunResult r = Cronal(emu, args("3", File("undisturbed.dmp")));
    ASSERT_EQ(r.ExitCode, 0) << Describe(r);
    const std::string undisturbed = ReadFile(File("undisturbed.dmp"));
    ASSERT_EQ(undisturbed.size(), 1u + 200u * 512u);

    struct Case {
        std::string fault;
        std::string retries;
        int errors;
    } cases[] = {
        {"bad-crc:2", "3", 1},  // the driver asks once more itself (ENQ): two damaged answers fail one request
        {"bad-crc:6", "3", 3},
        {"noise:5:3", "3", 1},  // more than RetryCount bytes before STX, three times
        {"drop:3", "3", 1},     // the answer, and the answer asked for again twice, are lost
        {"bad-crc:1", "1", 1},  // with one attempt the driver does not ask again; the page is asked for again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string file = File("read.dmp");
        int base = Frames("03");
        TBackground run(*this, emu, args(c.retries, file));
        ASSERT_TRUE(WaitForPages(base, 50));
        EXPECT_EQ(Control("fault " + c.fault).rfind("OK", 0), 0u);
        r = run.Wait();
        ASSERT_EQ(r.ExitCode, 0) << Describe(r);
        EXPECT_EQ(ReadFile(file), undisturbed);
        EXPECT_NE(r.Err.find(Format("ошибок %d  Дамп успешно прочитан\n", c.errors)), std::string::npos) << r.Err;
        EXPECT_FALSE(std::filesystem::exists(file + ".partial"));
        Control("fault clear");
        Control("fault delay:4:1000000");
    }
}

// A reading that fails in the middle keeps its pages in FILE.partial; --resume refuses another device,
// reads the pages missing from the device the pages came from, and gives the very file an undisturbed
// reading gives.
TEST_F(DumpE2ETest, FailedReadingIsResumedFromWhereItStopped) {
    TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp, {"--preset", "--init-time", "0", "--control", ControlPath()});
    TEmulator other(EKLZ_EMU_PATH, TEmulator::Tcp, {"--preset", "--init-time", "0", "--serial", "7654321"});
    for (const char* kind : {"fragment", "full"}) {
        SCOPED_TRACE(kind);
        // Every answer a little late, so that a fault armed during the reading lands in its middle.
        Control("fault delay:4:1000000");
        const std::string name = kind, file = File(name + ".dmp"), partial = file + ".partial";
        const std::vector<std::string> read = {"dump", "read", "--kind", kind, "--pages", "1400-1599", "-o"};
        auto args = [&](const std::string& target, std::vector<std::string> more) {
            std::vector<std::string> a = {"--retries", "1"};
            a.insert(a.end(), read.begin(), read.end());
            a.push_back(target);
            a.insert(a.end(), more.begin(), more.end());
            return a;
        };
        TRunResult r = Cronal(emu, args(File(name + "_undisturbed.dmp"), {}));
        ASSERT_EQ(r.ExitCode, 0) << Describe(r);

        // Every answer damaged from the 60th page on: the reading fails there.
        int base = Frames("03");
        {
            TBackground run(*this, emu, args(file, {}));
            ASSERT_TRUE(WaitForPages(base, 60));
            Control("fault bad-crc:1000000");
            r = run.Wait();
        }
        EXPECT_EQ(r.ExitCode, 1) << Describe(r);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.Err, m, std::regex("Прочитано страниц: ([0-9]+) из 200; они сохранены в файле \"" +
                                                            partial + "\"\nЧтобы продолжить чтение с этого места, "
                                                                      "повторите команду с --resume\n")))
            << r.Err;
        const int kept = std::stoi(m[1]);
        EXPECT_GE(kept, 60);
        EXPECT_LT(kept, 200);
        EXPECT_NE(r.Err.find("104, Неверное значение CRC\n"), std::string::npos) << r.Err;
        EXPECT_FALSE(std::filesystem::exists(file));
        const std::string kept_bytes = ReadFile(partial);
        r = Cronal(emu, {"dump", "info", partial});
        EXPECT_EQ(r.ExitCode, 0) << Describe(r);
        EXPECT_NE(r.Out.find("Тип: незавершенное чтение (" + std::string(name == "full" ? "полный" : "неполный") +
                             " дамп)\n"),
                  std::string::npos)
            << r.Out;
        EXPECT_NE(r.Out.find(Format("Страницы: 1400-1599\nПрочитано страниц: %d\n", kept)), std::string::npos) << r.Out;
        Control("fault clear");

        // Another device is refused, and the pages kept stay as they are.
        r = Cronal(other, args(file, {"--resume"}));
        EXPECT_EQ(r.ExitCode, 1) << Describe(r);
        EXPECT_NE(r.Err.find("а подключена ЭКЛЗ 0007654321"), std::string::npos) << r.Err;
        EXPECT_EQ(ReadFile(partial), kept_bytes);
        EXPECT_FALSE(std::filesystem::exists(file));

        // The same device: only the pages missing are read.
        base = Frames("03");
        r = Cronal(emu, args(file, {"--resume"}));
        ASSERT_EQ(r.ExitCode, 0) << Describe(r);
        EXPECT_EQ(Frames("03") - base, 200 - kept);
        EXPECT_EQ(ReadFile(file), ReadFile(File(name + "_undisturbed.dmp")));
        EXPECT_FALSE(std::filesystem::exists(partial));
    }
}

// The first Ctrl-C asks the reading to stop after the page in progress; while that page hangs, a
// second Ctrl-C ends cronal at once.
TEST_F(DumpE2ETest, SecondInterruptEndsCronalAtOnce) {
    // The first answer stops after three bytes and never goes on: the exchange waits out the byte
    // time-out (10 s), again for each attempt.
    TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp, {"--preset", "--init-time", "0", "--fault", "stall:3"});
    std::vector<std::string> args = {CRONAL_PATH, "--port", emu.Where(), "--timeout", "10000", "dump", "read",
                                     "--kind", "full", "-o", File("x.dmp")};
    cronal::test::TChildProcess cronal(args, Env());
    // The first progress line comes after two seconds, while the first exchange hangs.
    cronal.ReadErrUntil([](const std::string& text) { return text.find("\n") != std::string::npos; },
                        std::chrono::seconds(30));
    ASSERT_TRUE(cronal.Running()) << cronal.Err();
    cronal.Signal(SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(cronal.Running()) << "the first Ctrl-C waits for the page in progress";
    cronal.Signal(SIGINT);
    const int status = cronal.Wait();
    cronal.DrainErr();
    const std::string err = cronal.Err();
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << "\n" << err;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_NE(err.find("Повторное Ctrl-C завершит программу сразу"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(File("x.dmp")));
}

// Ranges cost what the dump or the device holds: a listing over a huge range is the listing over the
// range up to the last day or KPK number held; the control tape of a huge range asks for each day up
// to the device's current one; pages past the memory are refused before any is read.
TEST_F(DumpE2ETest, HugeRangesCostWhatTheDumpHolds) {
    TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp, {"--preset", "--init-time", "0", "--control", ControlPath()});
    const std::string dump = File("d.dmp");
    TRunResult r = Cronal(emu, {"dump", "read", "-o", dump});
    ASSERT_EQ(r.ExitCode, 0) << Describe(r);
    // The last day and KPK number the dump holds, from the listings without a range.
    auto lastIn = [&](const std::string& kind, const std::string& title) {
        TRunResult l = Cronal(emu, {"report", "--kind", kind, dump, "-o", File("all.txt")});
        EXPECT_EQ(l.ExitCode, 0) << Describe(l);
        std::smatch m;
        std::string text = ReadFile(File("all.txt"));
        EXPECT_TRUE(std::regex_search(text, m, std::regex(title + ": [0-9]+ - ([0-9]+)"))) << text;
        return m.size() > 1 ? m[1].str() : std::string("0");
    };
    const std::string lastDay = lastIn("z", "Смены"), lastKpk = lastIn("docs", "Документы");
    EXPECT_EQ(lastDay, "0003");
    struct Case {
        std::string kind;
        std::string last;
    } cases[] = {{"tape", lastDay}, {"z", lastDay}, {"docs", lastKpk}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        r = Cronal(emu, {"report", "--kind", c.kind, "--range", "0-2000000000", dump, "-o", File("huge.txt")});
        ASSERT_EQ(r.ExitCode, 0) << Describe(r);
        r = Cronal(emu, {"report", "--kind", c.kind, "--range", "0-" + c.last, dump, "-o", File("held.txt")});
        ASSERT_EQ(r.ExitCode, 0) << Describe(r);
        EXPECT_EQ(ReadFile(File("huge.txt")), ReadFile(File("held.txt")));
        EXPECT_LT(ReadFile(File("huge.txt")).size(), 20000u);
    }
    r = Cronal(emu, {"report", "--device", "--kind", "docs", "--range", "0-2000000000", "-o", File("live.txt")});
    ASSERT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_EQ(ReadFile(File("live.txt")), ReadFile(File("held.txt")));

    // The device's current day is 4: days 0 to 4 are asked for, once each.
    int base = Frames("A0");
    TRunResult huge = Cronal(emu, {"tape", "--range", "0-2000000000"});
    EXPECT_EQ(Frames("A0") - base, 5);
    TRunResult held = Cronal(emu, {"tape", "--range", "0-4"});
    EXPECT_EQ(huge.ExitCode, held.ExitCode) << Describe(huge);
    EXPECT_EQ(huge.Out, held.Out);
    EXPECT_NE(huge.Out.find("ЗАКРЫТИЕ СМЕНЫ"), std::string::npos) << huge.Out;

    base = Frames("03");
    for (const char* kind : {"fragment", "full"}) {
        r = Cronal(emu, {"dump", "read", "--kind", kind, "--pages", "0-2000000000", "-o", File("pages.dmp")});
        EXPECT_EQ(r.ExitCode, 1) << Describe(r);
        EXPECT_EQ(r.Err, "Неверный диапазон страниц: 0-2000000000 (страницы ЭКЛЗ: 0-65535)\n");
    }
    EXPECT_EQ(Frames("03"), base) << "no page was read";
    EXPECT_FALSE(std::filesystem::exists(File("pages.dmp")));
}

// -o writes regular files only: a link is followed to its file (and stays a link), a device, a folder
// or a missing folder is refused before anything is read, with a message that names it.
TEST_F(DumpE2ETest, OutputGoesToRegularFilesOnly) {
    TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp, {"--preset", "--init-time", "0", "--control", ControlPath()});
    std::filesystem::create_directory(File("dumps"));
    std::filesystem::create_symlink("dumps/real.dmp", File("link.dmp"));
    TRunResult r = Cronal(emu, {"dump", "read", "--kind", "fragment", "--pages", "1536-1537", "-o", File("link.dmp")});
    ASSERT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_TRUE(std::filesystem::is_symlink(File("link.dmp")));
    EXPECT_EQ(ReadFile(File("dumps/real.dmp")).size(), 1u + 2u * 512u);

    const std::string missing = File("missing");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"dump", "read", "-o", "/dev/null"}, "Не удается записать \"/dev/null\": это не обычный файл"},
        {{"dump", "read", "--kind", "full", "-o", File("dumps")}, "\": это папка"},
        {{"report", "--device", "-o", missing + "/r.txt"}, "папка \"" + missing + "\" не существует"},
        {{"report", File("dumps/real.dmp"), "-o", "/dev/null"}, "это не обычный файл"},
        {{"tape", "-o", missing + "/t.txt"}, "папка \"" + missing + "\" не существует"},
        {{"doc", "2", "-o", "/dev/null"}, "это не обычный файл"},
    };
    int base = Frames("03"), tape = Frames("A0"), doc = Frames("A1");
    for (const Case& c : cases) {
        r = Cronal(emu, c.args);
        EXPECT_EQ(r.ExitCode, 1) << c.args[0] << Describe(r);
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << c.args[0] << Describe(r);
    }
    EXPECT_EQ(Frames("03"), base);
    EXPECT_EQ(Frames("A0"), tape);
    EXPECT_EQ(Frames("A1"), doc);
    EXPECT_FALSE(std::filesystem::exists(missing));
}
