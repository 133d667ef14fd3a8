// The command line of eklz-emu: what it serves and how, read from the arguments without side effects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cronal::emu {

// The usage text, printed for -h and when no argument is given.
extern const char* const kEmuUsage;

// How the emulator is to run.
struct TEmuOptions {
    bool Pty = false;
    bool Preset = false;
    bool Verbose = false;
    bool Pace = false;
    bool Programming = false;
    std::string Link;  // with Pty: a symbolic link to the pseudo-terminal
    std::string Tcp;   // HOST:PORT as given
    std::string StatePath;
    std::string ControlPath;
    std::optional<std::string> Version;
    std::optional<uint64_t> Serial;
    std::optional<int> Baud;
    std::optional<int> InitTimeMs;
    std::vector<std::string> Faults;
};

// What the arguments ask for.
struct TCommandLine {
    enum class TAction {
        Serve,  // run the emulator with Options
        Send,   // send SendCommand to the control socket SendPath
        Help,   // print the usage to standard output
        Usage,  // no arguments: print the usage to standard error and fail
        Error,  // Error says what is wrong
    };
    TAction Action = TAction::Serve;
    TEmuOptions Options;
    std::string SendPath, SendCommand;
    std::string Error;
};

TCommandLine ParseCommandLine(const std::vector<std::string>& args);

// A whole decimal number, nothing else in the text.
std::optional<long long> ParseNumber(const std::string& s);

}  // namespace cronal::emu
