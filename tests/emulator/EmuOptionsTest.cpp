// The command line of eklz-emu: what each argument list asks for, and the refusals with their texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/EmuOptions.h"

using namespace cronal::emu;
using TAction = TCommandLine::TAction;

namespace {

// A set of arguments that the parser must refuse, with the start of the text it must give.
struct TRefusalCase {
    std::vector<std::string> Args;
    std::string Error;  // the start of the error text
};

}  // namespace

TEST(EmuOptions, RefusalsSayWhatIsWrong) {
    const TRefusalCase cases[] = {
        {{"--send", "/tmp/x"}, "--send needs a socket path and a command"},
        {{"--pty", "--mode", "test"}, "--mode takes work or prog"},
        {{"--pty", "--serial", "0"}, "--serial takes a number of up to 10 digits"},
        {{"--pty", "--serial", "10000000000"}, "--serial takes a number of up to 10 digits"},
        {{"--pty", "--serial", "12ab"}, "--serial takes a number of up to 10 digits"},
        {{"--pty", "--baud", "fast"}, "--baud takes a number"},
        {{"--pty", "--init-time", "-1"}, "--init-time takes milliseconds"},
        {{"--pty", "--init-time", "600001"}, "--init-time takes milliseconds"},
        {{"--pty", "--bogus"}, "unknown or incomplete option --bogus\nUsage: eklz-emu"},
        {{"--pty", "--state"}, "unknown or incomplete option --state\n"},
        {{"--preset"}, "give exactly one of --pty and --tcp HOST:PORT"},
        {{"--pty", "--tcp", "127.0.0.1:0"}, "give exactly one of --pty and --tcp HOST:PORT"},
        {{"--tcp", "127.0.0.1:0", "--link", "/tmp/l"}, "--link needs --pty"},
    };
    // Each case is parsed on its own, and only the start of the error text is checked, so the
    // usage text that follows some errors need not be spelled out.
    for (const auto& c : cases) {
        std::string args;
        for (const auto& a : c.Args) args += a + " ";
        // The arguments, joined by blanks, label any failure so that the failing case can be told
        // apart.
        SCOPED_TRACE(args);
        TCommandLine cl = ParseCommandLine(c.Args);
        EXPECT_EQ(cl.Action, TAction::Error);
        // Position 0 for rfind makes this a prefix test: the error must start with the expected
        // text.
        EXPECT_EQ(cl.Error.rfind(c.Error, 0), 0u) << cl.Error;
    }
}

TEST(EmuOptions, ActionsOtherThanServing) {
    // No arguments at all asks for the usage, not for an error.
    EXPECT_EQ(ParseCommandLine({}).Action, TAction::Usage);
    EXPECT_EQ(ParseCommandLine({"--pty", "-h"}).Action, TAction::Help);
    // Arguments are taken from left to right: a help option that comes first wins before the bad
    // option behind it is seen.
    EXPECT_EQ(ParseCommandLine({"--help", "--bogus"}).Action, TAction::Help) << "help before a bad option";
    EXPECT_EQ(ParseCommandLine({"--bogus", "--help"}).Action, TAction::Error) << "a bad option before help";

    // The first argument after --send is the socket path, and all the arguments after it are
    // joined with blanks into one command.
    TCommandLine send = ParseCommandLine({"--send", "/run/emu.sock", "fault", "nak:2"});
    EXPECT_EQ(send.Action, TAction::Send);
    EXPECT_EQ(send.SendPath, "/run/emu.sock");
    EXPECT_EQ(send.SendCommand, "fault nak:2");
}

// Every option is given once, in one list, to show that each one lands in its own field of
// TEmuOptions.
TEST(EmuOptions, EveryOptionReachesTheOptions) {
    TCommandLine cl = ParseCommandLine({"--pty", "--link", "/tmp/emu-link", "--state", "/tmp/emu.state",
                                        "--preset", "--version", "EK09.05.07", "--serial", "9999999999",
                                        "--baud", "115200", "--init-time", "0", "--pace", "--control",
                                        "/tmp/emu.sock", "--fault", "nak:1", "--fault", "drop", "--mode",
                                        "prog", "--verbose"});
    ASSERT_EQ(cl.Action, TAction::Serve) << cl.Error;
    const TEmuOptions& o = cl.Options;
    EXPECT_TRUE(o.Pty && o.Preset && o.Pace && o.Programming && o.Verbose);
    EXPECT_EQ(o.Link, "/tmp/emu-link");
    EXPECT_EQ(o.StatePath, "/tmp/emu.state");
    EXPECT_EQ(o.ControlPath, "/tmp/emu.sock");
    EXPECT_EQ(o.Version, "EK09.05.07");
    // The largest value with 10 digits is accepted.
    EXPECT_EQ(o.Serial, 9999999999ull);
    EXPECT_EQ(o.Baud, 115200);
    EXPECT_EQ(o.InitTimeMs, 0);
    // A repeated --fault adds to the list, in the order given.
    EXPECT_EQ(o.Faults, (std::vector<std::string>{"nak:1", "drop"}));

    // An IPv6 address in brackets is kept as it was given.
    TCommandLine tcp = ParseCommandLine({"--tcp", "[::1]:0", "--mode", "work"});
    ASSERT_EQ(tcp.Action, TAction::Serve) << tcp.Error;
    EXPECT_EQ(tcp.Options.Tcp, "[::1]:0");
    EXPECT_FALSE(tcp.Options.Pty || tcp.Options.Programming);
    // Options that are not given read as false here: zero for the numbers and empty for the
    // version.
    EXPECT_FALSE(tcp.Options.Baud || tcp.Options.Serial || tcp.Options.InitTimeMs || tcp.Options.Version);
}
