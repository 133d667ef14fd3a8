// cronal with bad input, tried as a user would: each case says what went wrong and why, in Russian,
// with the exit status for it, and leaves every file as it was. Every run is held to a memory limit
// and a time limit, so that no input can take the machine's memory or hang the program. Every test
// starts its own emulator on a free port and stops it however the test ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/connections/PtyPair.h"
#include "tests/support/Emulator.h"
#include "tests/support/Process.h"

using cronal::test::TEmulator;
using cronal::test::TRunResult;

// The driver of this build, named outright for every cronal the tests start: a sanitizer's dlopen
// does not search the program's RUNPATH.
[[maybe_unused]] const int kDriverNamed = setenv("CRONALDRV_PATH", CRONALDRV_LIB, 1);

namespace {

namespace fs = std::filesystem;

// Sanitizer run-times reserve far more address space than any limit here would allow.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kLimitMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kLimitMemory = false;
#else
constexpr bool kLimitMemory = true;
#endif
#else
constexpr bool kLimitMemory = true;
#endif

// The limits every run is held to: no command may need more memory, and none may hang.
constexpr size_t kMemoryLimit = size_t(1) << 30;  // address space, bytes
constexpr int kTimeLimitSeconds = 60;

// The limits a run of cronal is held to.
const cronal::test::TRunLimits kLimits{kLimitMemory ? kMemoryLimit : 0, kTimeLimitSeconds};

// Every file below a folder with its content (big files by size and time only).
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = e.path().string();
        if (name.find("/log/") != std::string::npos) continue;  // the driver's log may grow
        if (e.is_symlink()) {
            files[name] = "-> " + fs::read_symlink(e.path()).string();
        } else if (e.is_regular_file()) {
            files[name] = e.file_size() > (1 << 20) ? "size " + std::to_string(e.file_size())
                                                    : cronal::test::ReadFile(name);
        } else if (e.is_directory()) {
            files[name] = "folder";
        }
    }
    return files;
}

class CronalBadInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(dir_.Path() + "/log");
        settings_ = dir_.Path() + "/Settings.xml";
    }

    TRunResult Cronal(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
        args.insert(args.begin(), CRONAL_PATH);
        env.insert(env.begin(), {{"CRONAL_SETTINGS", settings_},
                                 {"CRONAL_LOG_DIR", dir_.Path() + "/log"},
                                 {"CRONALTST_SETTINGS", dir_.Path() + "/CronalTst.xml"}});
        return cronal::test::RunProgram(args, env, kLimits);
    }
    std::string P(const std::string& name) const { return dir_.Path() + "/" + name; }

    cronal::test::TempDir dir_;
    std::string settings_;
};

std::string Describe(const TRunResult& r) {
    return "exit " + std::to_string(r.ExitCode) + "\nout: " + r.Out + "\nerr: " + r.Err;
}

// A settings file with one element changed.
std::string SettingsXml(const std::string& port, const std::string& element = "", const std::string& value = "") {
    std::map<std::string, std::string> v = {{"PortName", port},         {"BaudRate", "9600"},      {"ByteTimeout", "1000"},
                                            {"SignalDelay", "20"},       {"RetryCount", "3"},       {"LogEnabled", "0"},
                                            {"DeviceOnTime", "1500"},    {"DeviceOffTime", "500"},  {"CommandTimeout", "1"},
                                            {"ConnectionIndex", "0"}};
    if (!element.empty()) v[element] = value;
    std::string xml = "<?xml version=\"1.0\"?>\n<root>\n  <ConnectionParams>\n";
    for (const auto& [name, text] : v) xml += "    <" + name + ">" + text + "</" + name + ">\n";
    return xml + "  </ConnectionParams>\n</root>\n";
}

TEST_F(CronalBadInputTest, EveryMistakeIsSaidAndChangesNothing) {
    TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp, {"--preset"});
    const std::string port = emu.Where();

    // The files a user may hand over by mistake.
    cronal::test::WriteFile(P("saved.dmp"), std::string("\x04\x01\x02", 3));  // no dump type
    {
        std::ofstream huge(P("huge.dmp"));  // 3 GB without taking the disk
        huge.close();
        fs::resize_file(P("huge.dmp"), 3ull << 30);
    }
    fs::create_symlink("/dev/zero", P("zero.dmp"));
    cronal::test::WriteFile(P("report.txt"), "old report\r\n");

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string settingsFile;  // written before the run when not empty
        int exitCode;
        std::string phrase;  // in what cronal says on stderr
    };
    const std::string usage = "Неверные параметры командной строки: ";
    const std::vector<Case> cases = {
        // The command line.
        {"timeout not a number", {"--port", port, "--timeout", "abc", "status"}, "", 2,
         usage + "Неверное значение параметра --timeout: \"abc\" (допустимо от 0 до 32767)"},
        {"timeout beyond the property page's range",
         {"--port", port, "--timeout", "2147483647", "--retries", "2000000000", "settings", "--save"}, "", 2,
         "допустимо от 0 до 32767"},
        {"retries beyond the range", {"--port", port, "--retries", "2000000000", "settings", "--save"}, "", 2,
         usage + "Неверное значение параметра --retries: \"2000000000\" (допустимо от 1 до 100)"},
        {"no retries at all", {"--port", port, "--retries", "0", "status"}, "", 2, "(допустимо от 1 до 100)"},
        {"retries wider than 32 bits", {"--port", port, "--retries", "99999999999", "status"}, "", 2,
         usage + "Неверное значение параметра --retries: \"99999999999\""},
        {"baud rate not a number", {"--port", port, "--baud", "fast", "status"}, "", 2,
         usage + "Неверное значение параметра --baud: \"fast\""},
        {"a value missing", {"--port", port, "--baud"}, "", 2, usage + "Не задано значение параметра --baud"},
        {"an argument too many", {"--port", port, "status", "extra"}, "", 2,
         usage + "Лишние или неизвестные параметры: extra"},
        {"no command", {"--port", port}, "", 2, usage + "Не задана команда"},
        {"a dump kind unknown", {"dump", "read", "--kind", "half", "-o", P("new.dmp")}, "", 2,
         usage + "Неверное значение параметра --kind: \"half\" (допустимо: data, full, fragment)"},
        {"a console parameter that is no number",
         {"--port", port, "console", "run", "Продажа", "код отдела=abc"}, "", 2, "\"abc\" не является целым числом"},
        // Ranges.
        {"a reversed report range", {"report", "--kind", "tape", "--range", "5-1", P("saved.dmp"), "-o", P("new.txt")},
         "", 2, "Неверный диапазон: 5-1 (начало больше конца)"},
        {"a reversed tape range", {"--port", port, "tape", "--range", "5-1"}, "", 2,
         "Неверный диапазон смен: \"5-1\" (начало больше конца)"},
        {"a reversed page range", {"--port", port, "dump", "read", "--kind", "fragment", "--pages", "5-1", "-o",
                                   P("new.dmp")}, "", 2, "Неверный диапазон страниц: 5-1"},
        // Files.
        {"a file that is no dump", {"dump", "check", P("saved.dmp")}, "", 1,
         "Неверный формат файла дампа: неизвестный тип 4"},
        {"a dump of 3 GB", {"dump", "check", P("huge.dmp")}, "", 1,
         "Файл \"" + P("huge.dmp") + "\" слишком большой: 3221225472 байт, а 33555022 байт — наибольший возможный "
                                     "размер (дамп)"},
        {"a report of a dump of 3 GB", {"report", "--kind", "z", P("huge.dmp"), "-o", P("report.txt")}, "", 1,
         "слишком большой: 3221225472 байт"},
        {"information on a dump of 3 GB", {"dump", "info", P("huge.dmp")}, "", 1, "слишком большой: 3221225472 байт"},
        {"a link to /dev/zero", {"dump", "check", P("zero.dmp")}, "", 1,
         "Файл \"" + P("zero.dmp") + "\" слишком большой: больше, чем 33555022 байт"},
        {"a report file of 3 GB", {"report", "check", P("huge.dmp")}, "", 1, "слишком большой: 3221225472 байт"},
        // The driver's settings file: the run goes on with the defaults and says so once.
        {"a baud rate that is no number", {"--port", port, "settings"}, SettingsXml(port, "BaudRate", "fast"), 0,
         "Предупреждение: Файл настроек \"" + settings_ +
             "\": элемент BaudRate, значение \"fast\": не целое число; используются параметры по умолчанию\n"},
        {"a power-on time beyond its range", {"--port", port, "settings"},
         SettingsXml(port, "DeviceOnTime", "2147483647"), 0, "элемент DeviceOnTime, значение \"2147483647\""},
        {"a connection index beyond the cables", {"--port", port, "settings"},
         SettingsXml(port, "ConnectionIndex", "99"), 0,
         "элемент ConnectionIndex, значение \"99\": недопустимое значение (допустимо от 0 до 4)"},
        {"an unclosed settings file", {"--port", port, "settings"}, "<root><ConnectionParams>", 0,
         "Предупреждение: Файл настроек \"" + settings_ + "\": это не XML или XML с ошибкой"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.settingsFile.empty()) cronal::test::WriteFile(settings_, c.settingsFile);
        else std::remove(settings_.c_str());
        const auto before = Snapshot(dir_.Path());
        TRunResult r = Cronal(c.args);
        EXPECT_EQ(r.ExitCode, c.exitCode) << Describe(r);
        EXPECT_NE(r.Err.find(c.phrase), std::string::npos) << Describe(r);
        if (c.exitCode != 0) {
            EXPECT_EQ(r.Out, "") << "nothing but the message";
        }
        // Said once, and in the user's language: no parser's or library's English.
        if (!c.settingsFile.empty()) {
            EXPECT_EQ(r.Err.find("Предупреждение", r.Err.find("Предупреждение") + 1), std::string::npos);
        }
        for (const char* english : {"Value ", "not in range", "is required", "Could not convert", "was not expected",
                                    "Invalid dump format", "bad_alloc", "is not a valid"})
            EXPECT_EQ(r.Err.find(english), std::string::npos) << english << "\n" << Describe(r);
        EXPECT_EQ(Snapshot(dir_.Path()), before) << "a file was written or changed";
    }
}

// A port another program holds: the emulator's TCP line held by a first client, a tty held by
// another program. cronal says the port is taken, as no link (exit 1), without waiting for time-outs.
TEST_F(CronalBadInputTest, APortHeldByAnotherProgramIsSaidSo) {
    TEmulator emu(EKLZ_EMU_PATH, TEmulator::Tcp, {"--preset"});
    const int port = std::stoi(emu.Where().substr(emu.Where().rfind(':') + 1));
    int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    cronal::test::PtyPair pty;
    int tty = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(tty, 0);
    ASSERT_EQ(flock(tty, LOCK_EX | LOCK_NB), 0);

    struct Case {
        std::string port;
        std::string phrase;
    } cases[] = {
        {emu.Where(), "Нет связи с устройством: порт \"" + emu.Where() + "\" закрыл соединение (занят другой программой"},
        {pty.SlavePath(), "Невозможно открыть порт \"" + pty.SlavePath() + "\": порт занят другой программой"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        TRunResult r = Cronal({"--port", c.port, "send", "07 01"});
        EXPECT_EQ(r.ExitCode, 1) << Describe(r);
        EXPECT_NE(r.Err.find("-1, " + c.phrase), std::string::npos) << Describe(r);
    }
    close(tty);
    close(holder);
}

// Ctrl-C while a command waits for a device that does not answer ends the wait at once (CancelIO)
// rather than after the exchange's time-outs (here 30 s, three times): the link test, a console
// loop and the document generator, each exiting as an interrupted job does.
TEST_F(CronalBadInputTest, CtrlCDoesNotWaitForASilentDevice) {
    // A server that takes the connection and never answers.
    int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(silent, 8), 0);
    socklen_t length = sizeof address;
    getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string port = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string says;  // on stderr after the interrupt
    };
    const std::vector<Case> cases = {
        {"link test", {"linktest", "--seconds", "0"}, "Остановка..."},
        {"console loop", {"console", "run", "--loop", "Запрос состояния 1"}, "Остановка..."},
        {"generator", {"generate"}, "Прервано"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {CRONAL_PATH, "--port", port, "--timeout", "30000", "--retries", "3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        cronal::test::TChildProcess cronal(args, {{"CRONAL_SETTINGS", settings_}, {"CRONAL_LOG_DIR", P("log")},
                                                  {"CRONALTST_SETTINGS", P("CronalTst.xml")}});
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the first exchange waits
        cronal.Signal(SIGINT);
        // Far less than one exchange's time-out; a program still waiting for it is killed.
        const bool ended = cronal.WaitFor(std::chrono::seconds(20));
        if (!ended) {
            cronal.Signal(SIGKILL);
            cronal.Wait();
        }
        const int status = cronal.Status();
        cronal.DrainErr();
        const std::string& text = cronal.Err();
        EXPECT_TRUE(ended) << "still waiting for the silent device: " << text;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ": " << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
    }
    close(silent);
}

}  // namespace
