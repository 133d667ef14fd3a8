/*
 * Turns the argument list into a TCommandLine without touching anything outside it. When --send
 * comes first, the rest of the arguments become a send request. Otherwise each option is matched
 * in turn, and the first unknown, incomplete or out-of-range one ends parsing with an Error result
 * carrying the message. Help returns at once. After the loop, exactly one of --pty and --tcp must
 * be present, and --link is allowed only with --pty.
 */
#include "emulator/EmuOptions.h"

#include <charconv>

namespace cronal::emu {

const char* const kEmuUsage =
    "Usage: eklz-emu (--pty [--link PATH] | --tcp HOST:PORT) [options]\n"
    "   or: eklz-emu --send CONTROL-SOCKET COMMAND...\n"
    "Offers an EKLZ on a pseudo-terminal or a TCP port; the first line of the output names where.\n"
    "\n"
    "Options:\n"
    "  --pty            offer the device on a new pseudo-terminal\n"
    "  --link PATH      with --pty: a symbolic link PATH to the pseudo-terminal\n"
    "  --tcp HOST:PORT  offer the device on a TCP port (port 0: any free one)\n"
    "  --send SOCKET COMMAND...\n"
    "                   send one control command to a running emulator and print its reply\n"
    "  --state FILE     keep the archive and counters in FILE between runs\n"
    "  --preset         start activated, with three closed days of documents\n"
    "  --version TEXT   firmware version text (09.05.07 or older selects the old memory map)\n"
    "  --serial N       EKLZ serial number (up to 10 digits)\n"
    "  --baud N         line speed to start with (2400 ... 115200; default 9600)\n"
    "  --init-time MS   how long archive initialisation takes (default 3000)\n"
    "  --pace           send and take bytes at the line speed\n"
    "  --control PATH   unix socket for control commands (faults, power, counters)\n"
    "  --fault FAULT    arm a fault at start (repeatable): nak:N bad-crc[:N] noise:K[:N] drop[:N]\n"
    "                   delay:MS[:N] ack-delay:MS[:N] stall:B[:MS] error:CODE\n"
    "  --mode work|prog start mode (the mode line)\n"
    "  --verbose        one log line per command\n"
    "  -h, --help       this text\n";

std::optional<long long> ParseNumber(const std::string& s) {
    long long v = 0;
    // from_chars takes an optional leading minus but no plus sign or spaces. A value too large for
    // long long gives an error code, so it is refused too.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The parse must reach the end of the text, so "12x" is refused rather than read as 12.
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

namespace {

TCommandLine Refused(std::string error) {
    TCommandLine cl;
    cl.Action = TCommandLine::TAction::Error;
    cl.Error = std::move(error);
    return cl;
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    using TAction = TCommandLine::TAction;
    TCommandLine cl;
    if (args.empty()) {
        cl.Action = TAction::Usage;
        return cl;
    }
    if (args[0] == "--send") {
        // Both a socket path and at least one command word are required.
        if (args.size() < 3) return Refused("--send needs a socket path and a command");
        cl.Action = TAction::Send;
        cl.SendPath = args[1];
        // Joins the command words with single spaces, so "--send s fault nak:2" gives SendCommand
        // "fault nak:2".
        for (size_t i = 2; i < args.size(); ++i) cl.SendCommand += (i > 2 ? " " : "") + args[i];
        return cl;
    }

    TEmuOptions& o = cl.Options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // This lambda runs only when the option name has already matched. It moves i past the
        // value it consumes. At the last argument it gives nothing, so the test fails and the
        // chain falls through to the final else as an incomplete option.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        std::optional<std::string> v;
        if (a == "--pty") o.Pty = true;
        else if (a == "--preset") o.Preset = true;
        else if (a == "--verbose") o.Verbose = true;
        else if (a == "--pace") o.Pace = true;
        else if (a == "-h" || a == "--help") {
            cl.Action = TAction::Help;
            return cl;
        } else if (a == "--link" && (v = value())) o.Link = *v;
        else if (a == "--tcp" && (v = value())) o.Tcp = *v;
        else if (a == "--state" && (v = value())) o.StatePath = *v;
        else if (a == "--control" && (v = value())) o.ControlPath = *v;
        else if (a == "--version" && (v = value())) o.Version = *v;
        else if (a == "--fault" && (v = value())) o.Faults.push_back(*v);
        else if (a == "--mode" && (v = value())) {
            // Anything other than work or prog is refused, not treated as a default.
            if (*v != "work" && *v != "prog") return Refused("--mode takes work or prog");
            o.Programming = *v == "prog";
        } else if (a == "--serial" && (v = value())) {
            auto n = ParseNumber(*v);
            // 1 to 9999999999 is every positive number of up to ten digits. 0 and negatives are
            // refused.
            if (!n || *n < 1 || *n > 9999999999LL) return Refused("--serial takes a number of up to 10 digits");
            o.Serial = static_cast<uint64_t>(*n);
        } else if (a == "--baud" && (v = value())) {
            auto n = ParseNumber(*v);
            // Any whole number is accepted here; the speed is not checked against a range.
            if (!n) return Refused("--baud takes a number");
            o.Baud = static_cast<int>(*n);
        } else if (a == "--init-time" && (v = value())) {
            auto n = ParseNumber(*v);
            // The limit of 600000 ms is ten minutes.
            if (!n || *n < 0 || *n > 600000) return Refused("--init-time takes milliseconds");
            o.InitTimeMs = static_cast<int>(*n);
        } else {
            // The message carries the whole usage text after the offending option.
            return Refused("unknown or incomplete option " + a + "\n" + kEmuUsage);
        }
    }
    // Pty equals "Tcp given" exactly when both options are present or neither is.
    if (o.Pty == !o.Tcp.empty()) return Refused("give exactly one of --pty and --tcp HOST:PORT");
    if (!o.Link.empty() && !o.Pty) return Refused("--link needs --pty");
    return cl;
}

}  // namespace cronal::emu
