// The cronal program against the emulator over TCP: what each command prints and its exit status.
// Every test starts its own emulator on a free port and stops it however the test ends.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "common/ModuleInfo.h"
#include "tests/support/Emulator.h"
#include "tests/support/Process.h"
#include "testprog/ReplaceRequest.h"

using cronal::test::RunProgram;
using cronal::test::TEmulator;
using cronal::test::TRunResult;

namespace {

// Each test gets its own temporary folder in dir_. The driver settings, the log and the program
// settings all point into it, so runs see neither each other's files nor the user's.
class CronalTest : public ::testing::Test {
protected:
    // cronal with the given arguments and the driver of this build, its settings and logs kept in
    // this test's folder.
    TRunResult Cronal(std::vector<std::string> args) {
        args.insert(args.begin(), CRONAL_PATH);
        // The driver library of this build is named in the environment for every run, along with
        // the settings and log paths inside dir_.
        return RunProgram(args, {{"CRONALDRV_PATH", CRONALDRV_LIB},
                                 {"CRONAL_SETTINGS", dir_.Path() + "/Settings.xml"},
                                 {"CRONAL_LOG_DIR", dir_.Path()},
                                 {"CRONALTST_SETTINGS", dir_.Path() + "/cronal.xml"}});
    }
    // The emulator's port as the global option; the other settings are the driver's defaults.
    static std::vector<std::string> At(const TEmulator& emu, std::vector<std::string> rest) {
        // The port goes first, as a global option before the command and its own arguments.
        std::vector<std::string> args = {"--port", emu.Where()};
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    cronal::test::TempDir dir_;
};

// The failure message is the exit code followed by stdout and then stderr.
std::string Describe(const TRunResult& r) { return "exit " + std::to_string(r.ExitCode) + "\n" + r.Out + r.Err; }

}  // namespace

TEST_F(CronalTest, StatusPrintsTheFullStatusChain) {
    TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp, {"--preset"});
    TRunResult r = Cronal(At(emu, {"status"}));
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_EQ(r.Err, "");
    // rfind with position 0 is used as a starts-with test: the output must begin with the version,
    // the serial number and the status header.
    EXPECT_EQ(r.Out.rfind("Версия ЭКЛЗ: EK10.03.21\nСерийный номер: 0001234567\n\nСостояние по коду 1:\n", 0), 0u)
        << r.Out;
    EXPECT_TRUE(Has(r.Out, "Номер ЭКЛЗ     : 1234567\n"));
    EXPECT_TRUE(Has(r.Out, "Флаги ЭКЛЗ     :  (Архив открыт, ЭКЛЗ активизирована)\n"));
    EXPECT_TRUE(Has(r.Out, "\nСостояние по коду 2:\nНомер смены            : 4\n"));
    EXPECT_TRUE(Has(r.Out, "\nИтог активизации:\nИТОГ АКТИВИЗАЦИИ\n"));
}

TEST_F(CronalTest, StatusOfADeviceThatIsNotActivated) {
    // Without --preset the emulator starts unactivated, so the archive is reported as closed.
    TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp);
    TRunResult r = Cronal(At(emu, {"status"}));
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_TRUE(Has(r.Out, "Флаги ЭКЛЗ     :  (Архив закрыт)\n")) << r.Out;
    EXPECT_TRUE(Has(r.Out, "ЭКЛЗ не активизирована.")) << r.Out;
}

TEST_F(CronalTest, CheckPrintsTheReportAndItsOutcome) {
    TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp, {"--preset"});
    TRunResult r = Cronal(At(emu, {"check"}));
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_EQ(r.Out.rfind("\nОшибок не обнаружено.\n\nНомер ЭКЛЗ  : 0001234567\nВерсия ЭКЛЗ : EK10.03.21\n", 0), 0u)
        << r.Out;
    EXPECT_TRUE(Has(r.Out, "\nЭКЛЗ активизирована.\n\nАрхив ЭКЛЗ открыт.\n"));
    EXPECT_TRUE(Has(r.Out, "Номер последней подписи    :  10\n"));
    EXPECT_TRUE(Has(r.Out, "Параметры связи            :\n" + emu.Where() + ", 9600\n"));

    // The active test signs one more document.
    r = Cronal(At(emu, {"check", "--active"}));
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_TRUE(Has(r.Out, "Номер последней подписи    :  10\n")) << "the status was read before the test";
    r = Cronal(At(emu, {"check"}));
    EXPECT_TRUE(Has(r.Out, "Номер последней подписи    :  11\n")) << r.Out;
}

TEST_F(CronalTest, CheckWithErrorsExitsWithOne) {
    {
        TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp, {"--preset", "--fault", "error:2"});
        TRunResult r = Cronal(At(emu, {"check"}));
        EXPECT_EQ(r.ExitCode, 1) << Describe(r);
        EXPECT_EQ(r.Out.rfind("\nОбнаружены ошибки!\n2, Некорректное состояние ЭКЛЗ\n\n", 0), 0u) << r.Out;
    }
    // The port of an emulator that has already stopped, so nothing listens there. check then
    // reports errors and prints no device number.
    std::string port;
    {
        TEmulator gone(EKLZ_EMU_PATH, TEmulator::Tcp);
        port = gone.Where();
    }
    TRunResult r = Cronal({"--port", port, "check"});
    EXPECT_EQ(r.ExitCode, 1) << Describe(r);
    EXPECT_EQ(r.Out.rfind("\nОбнаружены ошибки!\n", 0), 0u) << r.Out;
    EXPECT_FALSE(Has(r.Out, "Номер ЭКЛЗ"));
}

TEST_F(CronalTest, SendShowsTheExchange) {
    TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp, {"--preset"});
    TRunResult r = Cronal(At(emu, {"send", "07 01"}));
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_TRUE(Has(r.Out, "Передано: 02 02 07 01 04\n"));
    EXPECT_TRUE(Has(r.Out, "Ответ:    00 00 00 49 90 "));
    EXPECT_TRUE(Has(r.Out, "Результат: 0, Ошибок нет\n"));

    // The device refuses the command with result 1. The exit status is 1, and stderr holds only
    // the result line.
    r = Cronal(At(emu, {"send", "2B"}));  // the command lacks its parameter
    EXPECT_EQ(r.ExitCode, 1) << Describe(r);
    EXPECT_EQ(r.Err, "1, Некорректный  формат или параметр команды\n");
}

TEST_F(CronalTest, BadUsageExitsWithTwo) {
    TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp, {"--preset"});
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"send"},
        {"send", "zz"},
        {"--baud", "14400", "status"},
        {"--baud", "fast", "status"},
        {"--cable", "9", "status"},
        {"--timeout", "-5", "status"},
        {"check", "--unknown"},
    };
    // Every case gets the valid port first, so only the rest of the line is wrong. Each must exit
    // with 2, write to stderr only and leave stdout empty.
    for (const auto& args : cases) {
        std::vector<std::string> full = {"--port", emu.Where()};
        full.insert(full.end(), args.begin(), args.end());
        TRunResult r = Cronal(full);
        std::string line;
        for (const auto& a : args) line += a + " ";
        EXPECT_EQ(r.ExitCode, 2) << line << Describe(r);
        EXPECT_FALSE(r.Err.empty()) << line;
        EXPECT_EQ(r.Out, "") << line;
    }
    // Help is not an error.
    EXPECT_EQ(Cronal({"--help"}).ExitCode, 0);
}

TEST_F(CronalTest, SavedSettingsServeLaterRuns) {
    TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp, {"--preset"});
    // --save writes Settings.xml into dir_. The runs below pass no --port and must take the port,
    // cable and retries from that file.
    TRunResult r = Cronal({"--port", emu.Where(), "--cable", "rs232", "--retries", "2", "settings", "--save"});
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_TRUE(Has(r.Out, "Параметры связи сохранены"));
    EXPECT_TRUE(Has(cronal::test::ReadFile(dir_.Path() + "/Settings.xml"), "<PortName>" + emu.Where() + "<"));

    r = Cronal({"settings"});
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_TRUE(Has(r.Out, "Кабель:                0, Кабель RS232\n")) << r.Out;
    EXPECT_TRUE(Has(r.Out, "Порт:                  " + emu.Where() + "\n")) << r.Out;
    EXPECT_TRUE(Has(r.Out, "Количество повторов:   2\n")) << r.Out;

    r = Cronal({"status"});
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    r = Cronal({"find"});
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_TRUE(Has(r.Out, "Устройство найдено\n"));
}

// The request takes the device's serial numbers and activation date from the emulator, and signs
// them together with the values given on the command line.
TEST_F(CronalTest, RequestIsSignedOverItsValues) {
    TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp, {"--preset"});
    TRunResult r = Cronal(At(emu, {"request", "--company", "ЦТО \"Касса\"", "--director", "Петров П. П.",
                                   "--failure", "Не отвечает", "--failure-date", "01.02.2011", "--test-date",
                                   "02.02.2011", "--not-saved", "Нет носителя"}));
    ASSERT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_TRUE(Has(r.Out, "Заводской номер ЭКЛЗ: 0001234567\n"));
    EXPECT_TRUE(Has(r.Out, "Заводской номер ККТ: 0000123456\n"));
    EXPECT_TRUE(Has(r.Out, "Дата активизации ЭКЛЗ: 01.03.2010\n"));
    EXPECT_TRUE(Has(r.Out, "технический носитель информации не перенесены\n"));

    // The same values signed here give the printed signature.
    cronal::tst::TReplaceRequest q;
    // The same values as the run above. The model name is taken from the printed output,
    // TestVersion is built from this build's module version, and "Нет носителя" appears as the
    // printed "не перенесены". Signature over these must equal the printed certificate.
    q.EklzSerial = "0001234567";
    q.EcrSerial = "0000123456";
    size_t at = r.Out.find("Модель ККТ: ") + std::string("Модель ККТ: ").size();
    q.EcrName = r.Out.substr(at, r.Out.find('\n', at) - at);
    q.ActivationDate = "01.03.2010";
    q.FailureDate = "01.02.2011";
    q.CompanyName = "ЦТО \"Касса\"";
    q.FailureText = "Не отвечает";
    q.TestResult = "";
    q.DumpSavedText = "не перенесены";
    q.TestDate = "02.02.2011";
    q.TestVersion = "Тест ЭКЛЗ " + cronal::ModuleVersion();
    q.DirectorName = "Петров П. П.";
    std::string signature = q.Signature();
    EXPECT_TRUE(Has(r.Out, "Сертификат подлинности:\n" + signature + "\n")) << r.Out;

    // Checking a signature against the values given.
    std::vector<std::string> offline = {"request", "--no-check", "--eklz-serial", "0001234567", "--ecr-serial",
                                        "0000123456", "--ecr-name", q.EcrName, "--activation-date", "01.03.2010",
                                        "--failure-date", "01.02.2011", "--company", q.CompanyName, "--failure",
                                        q.FailureText, "--test-date", "02.02.2011", "--director", q.DirectorName,
                                        "--not-saved", "Нет носителя", "--verify", signature};
    r = Cronal(offline);
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_TRUE(Has(r.Out, "Подпись верна\n"));
    // The element five from the end is the director's name, followed by --not-saved, its value,
    // --verify and the signature. Dropping its last dot changes the signed values, so verification
    // fails with exit 1.
    offline[offline.size() - 5] = "Петров П. П";  // one character less in one value
    r = Cronal(offline);
    EXPECT_EQ(r.ExitCode, 1) << Describe(r);
    EXPECT_EQ(r.Err, "Неверная подпись\n");
}

// The printed request as a PDF file on a machine without a display: one A4 portrait page; the text
// output and its signature are the same as without the file.
TEST_F(CronalTest, RequestWritesTheFormAsAOnePagePdfWithoutADisplay) {
    const std::string pdf = dir_.Path() + "/request.pdf";
#if !CRONAL_REQUEST_PDF
    // A build without Qt says so and writes nothing.
    TRunResult none = Cronal({"request", "--no-check", "--pdf", pdf});
    EXPECT_EQ(none.ExitCode, 2) << Describe(none);
    EXPECT_NE(none.Err.find("недоступна"), std::string::npos) << none.Err;
    EXPECT_FALSE(std::ifstream(pdf).good());
    GTEST_SKIP() << "built without Qt";
#endif
    std::vector<std::string> args = {"request", "--no-check", "--eklz-serial", "0001234567", "--company", "ЦТО",
                                     "--failure-date", "01.02.2011", "--test-date", "02.02.2011"};
    TRunResult plain = Cronal(args);
    ASSERT_EQ(plain.ExitCode, 0) << Describe(plain);
    args.insert(args.end(), {"--pdf", pdf});
    // RunProgram is called directly, not through Cronal, so the display variables can be emptied
    // and the form must be written with no display at all.
    TRunResult r = RunProgram(
        [&] {
            std::vector<std::string> full = {CRONAL_PATH};
            full.insert(full.end(), args.begin(), args.end());
            return full;
        }(),
        {{"CRONALDRV_PATH", CRONALDRV_LIB},
         {"CRONAL_SETTINGS", dir_.Path() + "/Settings.xml"},
         {"CRONAL_LOG_DIR", dir_.Path()},
         {"CRONALTST_SETTINGS", dir_.Path() + "/cronal.xml"},
         {"DISPLAY", ""},
         {"WAYLAND_DISPLAY", ""},
         {"QT_QPA_PLATFORM", ""}});
    ASSERT_EQ(r.ExitCode, 0) << Describe(r);
    // stdout must match the plain run exactly plus one line naming the file, so the text and its
    // signature do not depend on the PDF.
    EXPECT_EQ(r.Out, plain.Out + "Заявка записана в файл " + pdf + "\n");
    std::ifstream in(pdf, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(content.rfind("%PDF", 0), 0u);
    // The [^s] after /Page excludes the /Pages tree node, so one match means one page object.
    std::regex page(R"(/Type\s*/Page[^s])");
    EXPECT_EQ(std::distance(std::sregex_iterator(content.begin(), content.end(), page), std::sregex_iterator()), 1);
    std::smatch box;
    // MediaBox holds the page size in points. A4 portrait is about 595.3 wide by 841.9 high, and a
    // swapped order would mean landscape.
    ASSERT_TRUE(std::regex_search(content, box, std::regex(R"(/MediaBox\s*\[\s*0\s+0\s+([\d.]+)\s+([\d.]+)\s*\])")));
    EXPECT_NEAR(std::stod(box[1]), 595.3, 1.0);
    EXPECT_NEAR(std::stod(box[2]), 841.9, 1.0);

    // A file that cannot be written is an error, not a success.
    r = Cronal({"request", "--no-check", "--pdf", dir_.Path() + "/no-such-folder/request.pdf"});
    EXPECT_EQ(r.ExitCode, 1) << Describe(r);
    EXPECT_NE(r.Err.find("Не удалось записать файл"), std::string::npos) << r.Err;
}

// A command that changes the device, taken by it but left without its answer, may have run: cronal
// says so and the device indeed has it. A command the device never took, and one that only reads,
// keep the plain message.
TEST_F(CronalTest, ALostAnswerToACommandTheDeviceTookIsSaid) {
    const std::string warning =
        "-1, Нет связи с устройством. Команда получена ЭКЛЗ, ответ потерян: проверьте состояние ЭКЛЗ перед повтором\n";
    const std::vector<std::string> sale = {"console", "run", "Продажа", "код отдела=2", "количество=1000",
                                           "сумма=150"};
    struct Case {
        const char* what;
        std::string fault;
        std::vector<std::string> args;
        std::string err;        // what cronal says
        bool documentOpen;      // the device registered the sale
    };
    // A lost answer to a sale gives the warning and leaves the sale's document open. A refused
    // frame and a lost answer to a status request give the plain message, with no document open.
    const std::vector<Case> cases = {
        {"console sale, answer lost", "drop:3", sale, warning, true},
        {"raw sale, answer lost", "drop:3", {"send", "10 02 00 00 10 00 00 00 00 01 50"}, warning, true},
        {"console sale, frame refused", "nak:100", sale, "-1, Нет связи с устройством\n", false},
        {"status request, answer lost", "drop:3", {"console", "run", "Запрос состояния 1"},
         "-1, Нет связи с устройством\n", false},
    };
    // The control path is the same in every case, but each case starts a new emulator with its own
    // fault.
    const std::string control = dir_.Path() + "/emu.ctl";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp, {"--preset", "--fault", c.fault, "--control", control});
        TRunResult r = Cronal(At(emu, c.args));
        EXPECT_EQ(r.ExitCode, 1) << Describe(r);
        EXPECT_EQ(r.Err, c.err);
        // Console commands also print the result line in their report on stdout. substr drops the
        // message's trailing newline for that search.
        if (c.args[0] == "console") {
            EXPECT_TRUE(Has(r.Out, c.err.substr(0, c.err.size() - 1))) << "the report's result line: " << r.Out;
        }
        // The device's own view: status flags, bit 5 an open document.
        const std::string status = RunProgram({EKLZ_EMU_PATH, "--send", control, "status"}).Out;
        const size_t at = status.find("flags=");
        ASSERT_NE(at, std::string::npos) << status;
        // The two characters after "flags=" are read as hex. For example, "2C" is 0x2C, and 0x2C &
        // 0x20 = 0x20, so a document is open.
        EXPECT_EQ((std::stoi(status.substr(at + 6, 2), nullptr, 16) & 0x20) != 0, c.documentOpen) << status;
    }
}
