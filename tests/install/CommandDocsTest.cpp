// The man page made at build time and the bash completion against the commands cronal really has:
// every subcommand (nested ones included) and every option its --help lists must be in the man page,
// and the completion must offer them.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/Emulator.h"
#include "tests/support/Process.h"

using cronal::test::RunProgram;
using cronal::test::TRunResult;

namespace {

using TPath = std::vector<std::string>;  // {"register", "sale"}

// Joins with single spaces, e.g. {"register", "sale"} gives "register sale", and the empty path
// gives an empty string.
std::string Join(const TPath& path) {
    std::string text;
    for (const auto& p : path) text += (text.empty() ? "" : " ") + p;
    return text;
}

// Runs cronal with the path and --help and gives its standard output. A non-zero exit is recorded
// as a failure, but the output is still returned.
std::string Help(const TPath& path) {
    std::vector<std::string> args = {CRONAL_PATH};
    args.insert(args.end(), path.begin(), path.end());
    args.push_back("--help");
    TRunResult r = RunProgram(args);
    EXPECT_EQ(r.ExitCode, 0) << Join(path) << r.Err;
    return r.Out;
}

// The first column of the lines of one section of a --help text ("Subcommands:", "Options:").
std::vector<std::string> Section(const std::string& help, const std::string& title) {
    std::vector<std::string> names;
    std::istringstream in(help);
    // A section runs from its exact title line to the next empty line.
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) {
            inside = false;
            continue;
        }
        if (line == title) {
            inside = true;
            continue;
        }
        // Only entries indented by exactly two spaces count, so more deeply indented lines are
        // skipped.
        if (!inside || line.rfind("  ", 0) != 0 || line.size() < 3 || line[2] == ' ') continue;
        // The first column ends at the next space; with none, find gives npos and substr takes the
        // rest of the line. E.g. "  -o,--output FILE  text" yields -o and --output.
        std::string first = line.substr(2, line.find(' ', 2) - 2);
        // "-o,--output" is two names of one option.
        std::istringstream parts(first);
        for (std::string name; std::getline(parts, name, ',');) names.push_back(name);
    }
    return names;
}

struct TCommand {
    TPath Path;
    std::vector<std::string> Subcommands;
    std::vector<std::string> Options;  // without -h, --help, --help-all
};

// Every command of cronal, walked through --help from the top.
std::vector<TCommand> AllCommands() {
    std::vector<TCommand> all;
    // A stack of paths still to visit, starting with the empty path for the top level. Each help's
    // subcommands are pushed, so the walk is depth first and reaches every level the help texts
    // list.
    std::vector<TPath> pending = {{}};
    while (!pending.empty()) {
        TPath path = pending.back();
        pending.pop_back();
        std::string help = Help(path);
        TCommand command{path, Section(help, "Subcommands:"), {}};
        for (const std::string& option : Section(help, "Options:"))
            if (option != "-h" && option != "--help" && option != "--help-all") command.Options.push_back(option);
        for (const std::string& sub : command.Subcommands) {
            TPath next = path;
            next.push_back(sub);
            pending.push_back(next);
        }
        all.push_back(command);
    }
    return all;
}

// A match must be bounded on both sides by whitespace, a comma or the text's edge, so --log does
// not count inside --log-dir. The search moves on one character at a time to try every occurrence.
bool HasWord(const std::string& text, const std::string& word) {
    for (size_t pos = text.find(word); pos != std::string::npos; pos = text.find(word, pos + 1)) {
        bool startOk = pos == 0 || std::isspace(static_cast<unsigned char>(text[pos - 1])) || text[pos - 1] == ',';
        size_t end = pos + word.size();
        bool endOk = end == text.size() || std::isspace(static_cast<unsigned char>(text[end])) || text[end] == ',';
        if (startOk && endOk) return true;
    }
    return false;
}

TEST(CommandDocs, TheWalkFindsTheCommands) {
    // A guard for the walk itself: it must see nested commands and their options.
    std::set<std::string> seen;
    // Each visited command is kept by its joined path for the lookups below.
    for (const TCommand& c : AllCommands()) seen.insert(Join(c.Path));
    for (const char* expected : {"status", "archive activate", "register sale", "register close-day", "dump read",
                                 "console run", "report check", "app-settings", "interface"})
        EXPECT_TRUE(seen.count(expected)) << expected;
}

TEST(CommandDocs, TheManPageShowsEveryCommandAndOption) {
    // MANPAGER=cat prints the formatted page on standard output, MANWIDTH=250 gives wide lines,
    // and the UTF-8 locale serves the Russian text check.
    TRunResult r = RunProgram({"/bin/sh", "-c", "man -l " CRONAL_MAN_PAGE},
                              {{"MANPAGER", "cat"}, {"MANWIDTH", "250"}, {"LC_ALL", "C.UTF-8"}});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const std::string& page = r.Out;
    EXPECT_TRUE(page.find("cronal - ") != std::string::npos) << page.substr(0, 300);
    EXPECT_TRUE(page.find("Проверка ЭКЛЗ с отчетом о тестировании") != std::string::npos) << "Russian text intact";
    for (const TCommand& c : AllCommands()) {
        // Every subcommand and option name of every level must appear as a whole word.
        for (const std::string& sub : c.Subcommands) EXPECT_TRUE(HasWord(page, sub)) << Join(c.Path) << " " << sub;
        for (const std::string& option : c.Options)
            EXPECT_TRUE(HasWord(page, option)) << Join(c.Path) << " " << option;
    }
}

// What the completion offers after the words typed (the last one is the word being completed).
std::set<std::string> Complete(const std::vector<std::string>& words) {
    std::string array;
    // The words are single-quoted into a bash array after cronal, so COMP_CWORD = words.size()
    // points at the last one. E.g. {"dump", "read", ""} gives COMP_WORDS=(cronal 'dump' 'read' '')
    // and COMP_CWORD=3.
    for (const auto& w : words) array += " '" + w + "'";
    std::string script = "source '" CRONAL_COMPLETION "'\n"
                         "COMP_WORDS=(cronal" + array + ")\n"
                         "COMP_CWORD=" + std::to_string(words.size()) + "\n"
                         "_cronal\n"
                         "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    // --norc keeps the user's startup files out. _cronal is called directly, COMPREPLY is printed
    // one entry per line, and empty lines are dropped.
    TRunResult r = RunProgram({"/bin/bash", "--norc", "-c", script});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    std::set<std::string> offered;
    std::istringstream in(r.Out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) offered.insert(line);
    return offered;
}

TEST(CommandDocs, TheCompletionOffersEveryCommandAndOption) {
    for (const TCommand& c : AllCommands()) {
        std::vector<std::string> words = c.Path;
        // Global options with their value before the subcommand must not confuse it.
        if (!words.empty()) words.insert(words.begin(), {"--port", "/dev/ttyS0"});
        // An empty last word asks for everything; "-" then asks for the options.
        words.push_back("");
        std::set<std::string> offered = Complete(words);
        for (const std::string& sub : c.Subcommands) EXPECT_TRUE(offered.count(sub)) << Join(c.Path) << " " << sub;
        words.back() = "-";
        offered = Complete(words);
        for (const std::string& option : c.Options) {
            // Only long options are checked after "-"; short ones are not.
            if (option.rfind("--", 0) == 0) {
                EXPECT_TRUE(offered.count(option)) << Join(c.Path) << " " << option;
            }
        }
    }
}

TEST(CommandDocs, TheCompletionOffersTheValuesOptionsTake) {
    struct Case {
        std::vector<std::string> Words;
        std::set<std::string> Expected;
    };
    // Each case's last word is a prefix, so only values starting with it are expected, e.g. 1
    // after --baud gives 19200 and 115200.
    const Case cases[] = {
        {{"--cable", ""}, {"0", "1", "2", "3", "4", "rs232", "lpt", "rs232-isp", "ftdi-rs232", "ftdi-i2c"}},
        {{"--baud", "1"}, {"19200", "115200"}},
        {{"interface", "--baud", "9"}, {"9600"}},
        {{"settings", "--log", ""}, {"on", "off"}},
        {{"archive", "activate", "--width", ""}, {"16", "40"}},
        {{"register", "text", "--operation", "return"}, {"return-sale", "return-buy"}},
        {{"dump", "read", "--kind", ""}, {"data", "full", "fragment"}},
        {{"report", "--kind", ""}, {"tape", "z", "totals", "docs"}},
        {{"register", "s"}, {"sale", "storno-sale", "storno-buy", "storno-return-sale", "storno-return-buy"}},
    };
    // The sets must be equal, so an extra value offered fails as well.
    for (const Case& c : cases) EXPECT_EQ(Complete(c.Words), c.Expected) << Join(c.Words);
}

TEST(CommandDocs, TheEmulatorsManPageShowsItsOptions) {
    TRunResult r = RunProgram({"/bin/sh", "-c", "man -l " EKLZ_EMU_MAN_PAGE},
                              {{"MANPAGER", "cat"}, {"MANWIDTH", "250"}, {"LC_ALL", "C.UTF-8"}});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // Each option of the emulator must appear in its page as a whole word.
    for (const char* option : {"--pty", "--tcp", "--preset", "--state", "--control", "--fault", "--serial"})
        EXPECT_TRUE(HasWord(r.Out, option)) << option;
}

}  // namespace
