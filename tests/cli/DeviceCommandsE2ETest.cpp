// The device commands of cronal (status, archive, register, tape, doc, interface, settings,
// app-settings, --json) against the emulator over TCP, as a table of cases: each case starts its own
// emulator and runs its commands in order, checking exit status and output of every step.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempDir.h"
#include "testprog/AppSettings.h"
#include "tests/support/Emulator.h"
#include "tests/support/Process.h"

// The driver of this build, named outright for every cronal the tests start: a sanitizer's dlopen
// does not search the program's RUNPATH.
const int kDriverNamed = setenv("CRONALDRV_PATH", CRONALDRV_LIB, 1);
using cronal::test::RunProgram;
using cronal::test::TEmulator;
using cronal::test::TRunResult;

namespace {

// One cronal run. `{file}` in an argument stands for a file in the case's folder. Json, when set, is
// a Python expression over the standard output parsed by Python's json module as `d`.
struct TStep {
    // A row of the table names what it checks and leaves the rest empty.
    TStep(std::vector<std::string> args, int exit = 0, std::vector<std::string> out = {},
          std::vector<std::string> err = {}, std::vector<std::string> notOut = {}, std::string json = {})
        : Args(std::move(args)), Exit(exit), Out(std::move(out)), Err(std::move(err)), NotOut(std::move(notOut)),
          Json(std::move(json)) {}

    // These are the arguments after the port. Cronal() prepends the program path, `--port` and the
    // emulator's address, and swaps in the `{file}` and `{missing}` placeholders.
    std::vector<std::string> Args;
    // This is the expected exit code. The table uses 0 for success, 1 for a device or file
    // failure, and 2 for a refused command line. For 2, the test also requires an empty standard
    // output.
    int Exit = 0;
    std::vector<std::string> Out;     // parts the standard output holds
    std::vector<std::string> Err;     // parts the error output holds
    std::vector<std::string> NotOut;  // parts it must not hold
    // When non-empty, the standard output must hold exactly one newline and must make this
    // expression true.
    std::string Json;
};

// Name reaches only the failure messages, through PrintTo. The generated test names use the case's
// index instead.
struct TCase {
    const char* Name;
    // These are extra arguments for the emulator process. They are passed unchanged to TEmulator.
    std::vector<std::string> Emulator;
    std::vector<TStep> Steps;
};

// The ten-digit serial that `status --serial`, `check` and `linktest` report for a preset
// emulator. The same device shows it as 1234567 in the status-1 record, without the leading zeros.
const std::string kSerial = "0001234567";
// The line cronal prints after a successful device result. Steps list it as an expected part of
// the standard output.
const std::string kDone = "Результат: 0, Ошибок нет\n";

// Each case gets a fresh emulator, so no state passes between cases. The steps show what
// "--preset" starts from: an activated device with its archive open, day 4 current, last closed
// day 3, and document counter 10. An empty emulator list starts a device whose archive reports as
// closed.
const std::vector<TCase> kCases = {
    {"a sale of 1.15 roubles registers 115 kopecks",
     {"--preset"},
     {{{"register", "sale", "--department", "1", "--quantity", "1", "--amount", "1.15"}, 0, {kDone}},
      {{"register", "close-document", "--operator", "1"}, 0, {kDone, "Номер КПК: 11\n"}},
      // Status 2: the day number, then the day's sale total, 6 BCD bytes of kopecks.
      {{"send", "07 02"}, 0, {"Ответ:    00 04 00 00 00 00 01 15 00 00 "}},
      {{"status", "--status2"}, 0, {"Итог продаж            : 1.15\n"}},
      {{"doc", "--last"}, 0, {"ОТДЕЛ 01 X 1.000                    1.15", "КПК 00000011"}}}},

    {"amounts and texts the device cannot keep exactly are refused before anything is sent",
     {"--preset"},
     {{{"register", "sale", "--amount", "1.155"}, 2, {}, {"Неверное значение \"Сумма\": 1.155"}},
      {{"register", "sale", "--amount", "1,15"}, 2, {}, {"Неверное значение \"Сумма\": 1,15"}},
      {{"register", "sale", "--amount", "-1"}, 2, {}, {"Неверное значение \"Сумма\": -1"}},
      {{"register", "sale", "--amount", "1", "--quantity", "0.0005"}, 2, {}, {"\"Количество\": 0.0005"}},
      {{"register", "sale", "--amount", "1", "--department", "300"}, 2, {}, {"--department"}},
      {{"register", "discount", "--amount", "100000000"}, 2, {}, {"\"Сумма\": 100000000"}},
      {{"register", "text", std::string(41, 'x')}, 2, {}, {"Текст длиннее 40 символов"}},
      {{"register", "text", "Снег ☃"}, 2, {}, {"символы, которых нет в кодировке ЭКЛЗ"}},
      {{"register", "close-document", "--operator", "100"}, 2, {}, {"--operator"}},
      {{"register", "close-day", "--operator", "1", "--date", "31.02.2011"}, 2, {}, {"\"Дата\": 31.02.2011"}},
      // Nothing reached the device: no document is open and the day's totals are untouched.
      {{"status", "--status1"}, 0, {"Флаги ЭКЛЗ     : 0x0C,  (Архив открыт, ЭКЛЗ активизирована)\n"}},
      {{"status", "--status2"}, 0, {"Итог продаж            : 0.00\n"}}}},

    {"a document with storno, discount, charge and text, then the day closed",
     {"--preset"},
     {{{"register", "sale", "--department", "2", "--quantity", "2.5", "--amount", "10"}, 0, {kDone}},
      {{"register", "sale", "--department", "3", "--amount", "7.50"}, 0, {kDone}},
      {{"register", "storno-sale", "--department", "3", "--amount", "7.50"}, 0, {kDone}},
      {{"register", "discount", "--amount", "0.50"}, 0, {kDone}},
      {{"register", "charge", "--amount", "1"}, 0, {kDone}},
      {{"register", "text", "--operation", "sale", "--department", "2", "Спасибо"}, 0, {kDone}},
      // Amounts are the lines' sums: 10 + 7.50 - 7.50 - 0.50 + 1.
      {{"status", "--status1"}, 0, {"Итог документа : 10.50\n"}},
      {{"register", "close-document", "--operator", "7"}, 0, {kDone}},
      {{"register", "close-day", "--operator", "7"}, 0, {kDone}},
      {{"status", "--status2"}, 0, {"Номер смены            : 5\n"}},
      // The last closed day is now day 4 with this document.
      {{"tape", "--last"}, 0, {"КОНТРОЛЬНАЯ ЛЕНТА             СМЕНА 0004", "ОТДЕЛ 02 X 2.500", "10.50"}, {},
       {"СМЕНА 0003"}}}},

    {"an open document is cancelled",
     {"--preset"},
     {{{"register", "buy", "--amount", "3"}, 0, {kDone}},
      {{"status", "--status1"}, 0, {"открыт документ: Покупка"}},
      {{"register", "cancel"}, 0, {kDone}},
      {{"status", "--status1"}, 0, {}, {}, {"открыт документ"}},
      // A closing the device refuses is a failure with its text.
      {{"register", "close-document", "--operator", "1"}, 1, {"Результат: "}, {"Некорректное состояние ЭКЛЗ"}}}},

    {"tape --last reads the last closed day",
     {"--preset"},
     {{{"tape", "--last"}, 0, {"КОНТРОЛЬНАЯ ЛЕНТА             СМЕНА 0003", "ОТДЕЛ 05 X 0.500", "49.90"}, {},
       {"СМЕНА 0002"}}}},

    {"archive close without --yes and without a terminal changes nothing",
     {"--preset"},
     {{{"archive", "close"}, 2, {}, {"Операция \"Закрытие архива\" не выполнена", "--yes"}},
      {{"archive", "init"}, 2, {}, {"Операция \"Инициализация архива\" не выполнена", "--yes"}},
      {{"status", "--status1"}, 0, {"(Архив открыт, ЭКЛЗ активизирована)"}},
      {{"archive", "close", "--yes"}, 0, {kDone}},
      {{"status", "--status1"}, 0, {"(Архив закрыт, ЭКЛЗ активизирована)"}}}},

    {"archive activation of a new device, its summary, and the refusals before it",
     {},
     {{{"archive", "activate", "--date", "01.03.2010", "--time", "09:00", "--name", "ККМ ТЕСТ"}, 2, {}, {"--yes"}},
      {{"archive", "activate", "--yes", "--width", "16", "--name", "ККМ С ДЛИННЫМ ИМЕНЕМ"}, 2, {},
       {"Название ККМ длиннее 16 символов"}},
      {{"archive", "activate", "--yes", "--inn", "12a"}, 2, {}, {"Неверное значение \"ИНН\": 12a"}},
      {{"archive", "activate", "--yes", "--date", "01.03.1999"}, 2, {}, {"\"Дата\": 01.03.1999"}},
      {{"status", "--status1"}, 0, {"(Архив закрыт)"}},
      {{"archive", "activate", "--yes", "--date", "01.03.2010", "--time", "09:00", "--inn", "7701234567",
        "--ecr-serial", "42", "--reg-number", "12345678", "--name", "ККМ ТЕСТ", "--day", "3"},
       0,
       {"АКТИВИЗАЦИЯ               01.03.10 09:00", "КПК 00000001"}},
      {{"archive", "summary"}, 0, {"ИТОГ АКТИВИЗАЦИИ\nККМ ТЕСТ\n", "ИНН                         007701234567"}},
      {{"status", "--activation"}, 0, {"ККМ                         000000000042", "СМЕНА 0003"}},
      {{"status", "--status1"}, 0, {"(Архив открыт, ЭКЛЗ активизирована)"}}}},

    {"the status page's buttons one by one",
     {"--preset"},
     {{{"status", "--serial"}, 0, {"Серийный номер: " + kSerial + "\n"}},
      {{"status", "--eklz-version"}, 0, {"Версия ЭКЛЗ: EK10.03.21\n"}},
      {{"status", "--status1"}, 0, {"Номер КПК      : 10\n", "Номер ЭКЛЗ     : 1234567\n"}},
      {{"status", "--full"}, 0, {"Состояние по коду 1:\n", "Состояние по коду 2:\n", "Итог активизации:\n"}},
      {{"status", "--status1", "--status2"}, 2, {}, {"status принимает один из параметров"}}}},

    {"the device's interface parameters",
     {"--preset"},
     {{{"interface", "--baud", "9600", "--timeout", "5"}, 0, {kDone}},
      {{"interface", "--baud", "14400", "--timeout", "5"}, 2, {}, {"--baud"}},
      {{"interface", "--baud", "9600", "--timeout", "256"}, 2, {}, {"--timeout"}}}},

    {"every driver setting is set and kept",
     {"--preset"},
     {{{"settings", "--signal-delay", "30", "--on-time", "2000", "--off-time", "700", "--log", "on"},
       0,
       {"Задержка, мксек.:      30\n", "Время включения, мс:   2000\n", "Лог включен:           да\n"},
       {"--save"}},
      {{"settings"}, 0, {"Задержка, мксек.:      20\n", "Лог включен:           нет\n"}},
      {{"settings", "--signal-delay", "30", "--on-time", "2000", "--off-time", "700", "--log", "on", "--save"},
       0,
       {"Параметры связи сохранены"}},
      {{"settings"}, 0, {"Задержка, мксек.:      30\n", "Время выключения, мс:  700\n", "Лог включен:           да\n"}},
      {{"settings", "--on-time", "20000"}, 2, {}, {"--on-time"}},
      {{"settings", "--log", "maybe"}, 2, {}, {"--log"}}}},

    {"app-settings --company reaches the dump header",
     {"--preset"},
     {{{"app-settings", "--company", "ЦТО \"Ромашка\"", "--director", "Иванов И. И.", "--full"},
       0,
       {"Название организации: ЦТО \"Ромашка\"\n", "Интерфейс: Полный интерфейс, доступны все команды\n",
        "Параметры сохранены\n"}},
      {{"app-settings"}, 0, {"ФИО руководителя: Иванов И. И.\n"}, {}, {"Параметры сохранены"}},
      {{"app-settings", "--company", std::string(101, 'x')}, 2, {}, {"длиннее 100 символов"}},
      {{"dump", "read", "--kind", "data", "-o", "{file}"}, 0},
      {{"dump", "info", "{file}"}, 0, {"НАИМЕНОВАНИЕ ЦТО: ЦТО \"Ромашка\"\n"}},
      {{"dump", "info", "--json", "{file}"},
       0,
       {},
       {},
       {},
       "d['ok'] and d['kind'] == 'data' and d['companyName'] == 'ЦТО \"Ромашка\"' and d['eklzSerial'] == '1234567' "
       "and d['days'] == 3"}}},

    {"--json gives one object with the device serial",
     {"--preset"},
     {{{"status", "--json"},
       0,
       {},
       {},
       {},
       "d['ok'] and d['serial'] == '" + kSerial +
           "' and d['status1']['deviceSerial'] == 1234567 and d['status2']['dayNumber'] == 4 and "
           "d['activation'][0] == 'ИТОГ АКТИВИЗАЦИИ'"},
      {{"check", "--json"},
       0,
       {},
       {},
       {},
       "d['ok'] and d['errorCount'] == 0 and d['serial'] == '" + kSerial +
           "' and d['version'] == 'EK10.03.21' and d['lastMacNumber'] == 10"},
      {{"linktest", "--seconds", "0.3", "--json"},
       0,
       {},
       {},
       {},
       "d['ok'] and d['commands'] > 0 and d['errors'] == 0 and d['serial'] == '" + kSerial + "'"},
      {{"dump", "info", "--json", "{missing}"}, 1, {}, {}, {}, "not d['ok'] and d['error']"}}},

    {"--json of a check that finds errors",
     {"--preset", "--fault", "error:2"},
     {{{"check", "--json"}, 1, {}, {}, {}, "not d['ok'] and d['errorCount'] == 1 and 'serial' not in d"}}},

    {"--json of a status chain that stops",
     {"--preset", "--fault", "error:2"},
     {{{"status", "--json"},
       1,
       {},
       {"ReadVersion: 2, "},
       {},
       "not d['ok'] and d['failedStep'] == 'ReadVersion' and d['resultCode'] == 2 and 'status1' not in d"}}},
};

// Googletest finds this overload by argument-dependent lookup in TCase's namespace. Without it,
// failure messages for a parameter would show raw bytes instead of the case name.
void PrintTo(const TCase& c, std::ostream* os) { *os << c.Name; }

// Googletest builds a new fixture for every test instance. Each case therefore gets its own dir_,
// which holds settings, logs and dump files that later steps of the same case read back.
class DeviceCommandsTest : public ::testing::TestWithParam<TCase> {
protected:
    // args is taken by value, so the placeholders are replaced in a copy and the table row stays
    // untouched. A placeholder must be the whole argument: a `{file}` inside a longer string is
    // left as is.
    TRunResult Cronal(const TEmulator& emu, std::vector<std::string> args) {
        for (std::string& a : args) {
            if (a == "{file}") a = dir_.Path() + "/dump.dmp";
            if (a == "{missing}") a = dir_.Path() + "/missing.dmp";
        }
        // The inserted values become argv[0], `--port` and the emulator address, ahead of the
        // step's own arguments.
        args.insert(args.begin(), {CRONAL_PATH, "--port", emu.Where()});
        // All three settings paths point into dir_, which keeps state between steps. In the
        // settings case, a plain `settings` run shows the defaults (20, "нет") until `--save` has
        // written the file, and after that it shows 30 and "да".
        return RunProgram(args, {{"CRONAL_SETTINGS", dir_.Path() + "/Settings.xml"},
                                 {"CRONAL_LOG_DIR", dir_.Path()},
                                 {"CRONALTST_SETTINGS", dir_.Path() + "/CronalTst.xml"}});
    }

    // Whether Python's json module reads the text and the expression holds for it.
    bool JsonHolds(const std::string& text, const std::string& expression) {
        // The output goes through a file, so Python gets it unchanged, whatever quotes or
        // non-ASCII text it holds.
        std::string file = dir_.Path() + "/out.json";
        cronal::test::WriteFile(file, text);
        std::string script = "import json, sys\nd = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                             "sys.exit(0 if (" + expression + ") else 1)\n";
        TRunResult r = RunProgram({PYTHON3_PATH, "-c", script, file});
        if (r.ExitCode != 0) ADD_FAILURE() << r.Err;
        return r.ExitCode == 0;
    }

    // This is the case's own folder, removed with the fixture.
    cronal::test::TempDir dir_;
};

// Checks for a substring, so an expected part may be a fragment of a line or may span several
// lines.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The emulator lives for the whole loop, so every step meets the device as the earlier steps left
// it.
TEST_P(DeviceCommandsTest, RunsItsSteps) {
    const TCase& c = GetParam();
    TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp, c.Emulator);
    for (const TStep& step : c.Steps) {
        std::string line;
        // The command line is rebuilt only for failure messages. It ends with a trailing space.
        for (const auto& a : step.Args) line += a + " ";
        TRunResult r = Cronal(emu, step.Args);
        // Every check below repeats the command, the exit code and both outputs, so a failure can
        // be read without rerunning.
        std::string context = line + "\nexit " + std::to_string(r.ExitCode) + "\n" + r.Out + r.Err;
        EXPECT_EQ(r.ExitCode, step.Exit) << context;
        for (const auto& part : step.Out) EXPECT_TRUE(Has(r.Out, part)) << "expected: " << part << "\n" << context;
        for (const auto& part : step.Err) EXPECT_TRUE(Has(r.Err, part)) << "expected: " << part << "\n" << context;
        for (const auto& part : step.NotOut) EXPECT_FALSE(Has(r.Out, part)) << "unexpected: " << part << "\n" << context;
        // An exit code of 2 means cronal refused its arguments. An empty standard output shows
        // nothing was printed as a device result, which backs the "refused before anything is
        // sent" case.
        if (step.Exit == 2) {
            EXPECT_EQ(r.Out, "") << context;  // a wrong command line does nothing
        }
        if (!step.Json.empty()) {
            // Exactly one '\n' means a single line ending in a newline. Pretty-printed JSON or two
            // objects would fail this even if Python could parse them.
            EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 1) << "one object on one line\n" << context;
            EXPECT_TRUE(JsonHolds(r.Out, step.Json)) << step.Json << "\n" << context;
        }
        // HasFailure also counts failures from earlier steps in this test, so the first failing
        // step ends the case. Its successors would only report consequences of that failure.
        if (::testing::Test::HasFailure()) break;  // later steps build on this one
    }
}

// Case names contain spaces and Cyrillic, which googletest does not accept in test names, so the
// index makes the name: Case0, Case1 and so on.
INSTANTIATE_TEST_SUITE_P(Cases, DeviceCommandsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase>& info) { return "Case" + std::to_string(info.index); });

// The program's settings file is the one CronalTst reads and writes: a company set by either is
// seen by the other.
TEST(AppSettingsShared, CronalAndTheDesktopProgramShareTheFile) {
    // No emulator is started here. `app-settings` is run without `--port`, and it is expected to
    // succeed without a device.
    cronal::test::TempDir dir;
    const std::string file = dir.Path() + "/CronalTst.xml";
    std::vector<std::pair<std::string, std::string>> env = {{"CRONALTST_SETTINGS", file},
                                                            {"CRONAL_LOG_DIR", dir.Path()}};
    TRunResult r = RunProgram({CRONAL_PATH, "app-settings", "--company", "ООО Касса", "--simple"}, env);
    ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    // The desktop settings class reads the same path that cronal just wrote, which shows both
    // sides share one file format.
    cronal::tst::TAppSettings desktop(file);
    desktop.Load();
    EXPECT_EQ(desktop.CompanyName, "ООО Касса");
    EXPECT_TRUE(desktop.SimpleInterface);

    // The write now goes the other way: a field changed and saved by the desktop class must show
    // up in cronal's listing.
    desktop.DirectorName = "Петров П. П.";
    ASSERT_TRUE(desktop.Save());
    r = RunProgram({CRONAL_PATH, "app-settings"}, env);
    EXPECT_EQ(r.ExitCode, 0);
    // Both lines must be adjacent and in this order, not just present somewhere in the output.
    EXPECT_TRUE(Has(r.Out, "Название организации: ООО Касса\nФИО руководителя: Петров П. П.\n")) << r.Out;
    // cronal reports the file it used, which must be the path given in CRONALTST_SETTINGS.
    EXPECT_TRUE(Has(r.Out, "Файл: " + file + "\n")) << r.Out;
}

// On a terminal the archive operations ask first; "нет" leaves the device as it was.
TEST(ArchiveConfirmation, OnATerminalTheAnswerDecides) {
    // A single emulator serves both answers, so the refusal runs first. Running "да" first would
    // close the archive, leaving nothing for "нет" to keep.
    TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp, {"--preset"});
    cronal::test::TempDir dir;
    auto run = [&](const std::string& answer, std::string& output) {
        int master = -1;
        // forkpty gives the child a pseudo-terminal as its standard streams, so cronal sees a
        // terminal and asks its question instead of requiring `--yes`.
        pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        // In the child: set the same environment that Cronal() sets, then replace the process with
        // cronal.
        if (pid == 0) {
            setenv("CRONAL_SETTINGS", (dir.Path() + "/Settings.xml").c_str(), 1);
            setenv("CRONAL_LOG_DIR", dir.Path().c_str(), 1);
            setenv("CRONALTST_SETTINGS", (dir.Path() + "/CronalTst.xml").c_str(), 1);
            execl(CRONAL_PATH, CRONAL_PATH, "--port", emu.Where().c_str(), "archive", "close", nullptr);
            // Reached only if execl fails. _exit ends the forked copy without running the test
            // process's exit handlers, and 127 makes the parent's exit-code check fail.
            _exit(127);
        }
        // Wait for the question, then answer it.
        char buf[4096];
        output.clear();
        // Output is collected until the prompt appears. A read of zero or less (the child ended,
        // or an error) also stops the loop, and the answer is then written anyway.
        while (output.find("(да/нет): ") == std::string::npos) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            output.append(buf, static_cast<size_t>(n));
        }
        std::string line = answer + "\n";
        // The answer ends with a newline so that a line-based read in cronal returns it.
        EXPECT_EQ(write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        // Reads everything cronal prints after the answer. The loop ends when the master side
        // reports end of file or an error, which happens once the child has closed the terminal.
        for (;;) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            output.append(buf, static_cast<size_t>(n));
        }
        close(master);
        int status = 0;
        waitpid(pid, &status, 0);
        // Returns cronal's exit code, or -1 if it did not exit normally, for example if it was
        // killed by a signal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // The archive state is read by a separate run without a terminal, so it checks the device
    // itself rather than cronal's message about it.
    auto archiveFlags = [&] {
        return RunProgram({CRONAL_PATH, "--port", emu.Where(), "status", "--status1"},
                          {{"CRONAL_SETTINGS", dir.Path() + "/Settings.xml"}, {"CRONAL_LOG_DIR", dir.Path()}})
            .Out;
    };

    std::string output;
    // Declining gives exit code 1. The warning and the cancellation text must both appear, and the
    // archive flags must stay as they were.
    EXPECT_EQ(run("нет", output), 1) << output;
    EXPECT_TRUE(Has(output, "Закрытие архива ЭКЛЗ необратимо")) << output;
    EXPECT_TRUE(Has(output, "Операция \"Закрытие архива\" отменена")) << output;
    EXPECT_TRUE(Has(archiveFlags(), "(Архив открыт, ЭКЛЗ активизирована)"));

    // Agreeing closes the archive, and the device reports it closed.
    EXPECT_EQ(run("да", output), 0) << output;
    EXPECT_TRUE(Has(output, "Результат: 0, Ошибок нет")) << output;
    EXPECT_TRUE(Has(archiveFlags(), "(Архив закрыт, ЭКЛЗ активизирована)"));
}

}  // namespace
