// eklz-emu: the EKLZ emulator as a program. Prints where it listens on the first line of its standard
// output (a pseudo-terminal path or tcp://host:port) and logs to standard error.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/EmuCore.h"
#include "emulator/EmuPreset.h"
#include "emulator/EmuServer.h"
#include "emulator/EmuStateFile.h"

using namespace cronal::emu;

namespace {

TEmuServer* g_server = nullptr;

void OnSignal(int) {
    if (g_server) g_server->RequestStop();
}

const char* kUsage =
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

std::optional<long long> Number(const std::string& s) {
    long long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

int Fail(const std::string& message) {
    std::cerr << "eklz-emu: " << message << "\n";
    return 2;
}

// Client mode: sends one control command and prints the reply.
int SendControl(const std::string& path, const std::string& command) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return Fail("cannot connect to " + path + ": " + std::strerror(errno));
    std::string line = command + "\n";
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return Fail("write failed");
    std::string reply;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') reply.push_back(c);
    ::close(fd);
    std::cout << reply << std::endl;
    return reply.rfind("OK", 0) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    if (args[0] == "--send") {
        if (args.size() < 3) return Fail("--send needs a socket path and a command");
        std::string command;
        for (size_t i = 2; i < args.size(); ++i) command += (i > 2 ? " " : "") + args[i];
        return SendControl(args[1], command);
    }

    bool pty = false, preset = false, verbose = false, pace = false, programming = false;
    std::string link, tcp, statePath, controlPath;
    std::optional<std::string> version;
    std::optional<uint64_t> serial;
    std::optional<int> baud;
    std::vector<std::string> faults;
    TEklzConfig config;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        std::optional<std::string> v;
        if (a == "--pty") pty = true;
        else if (a == "--preset") preset = true;
        else if (a == "--verbose") verbose = true;
        else if (a == "--pace") pace = true;
        else if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--link" && (v = value())) link = *v;
        else if (a == "--tcp" && (v = value())) tcp = *v;
        else if (a == "--state" && (v = value())) statePath = *v;
        else if (a == "--control" && (v = value())) controlPath = *v;
        else if (a == "--version" && (v = value())) version = *v;
        else if (a == "--fault" && (v = value())) faults.push_back(*v);
        else if (a == "--mode" && (v = value())) {
            if (*v != "work" && *v != "prog") return Fail("--mode takes work or prog");
            programming = *v == "prog";
        } else if (a == "--serial" && (v = value())) {
            auto n = Number(*v);
            if (!n || *n < 1 || *n > 9999999999LL) return Fail("--serial takes a number of up to 10 digits");
            serial = static_cast<uint64_t>(*n);
        } else if (a == "--baud" && (v = value())) {
            auto n = Number(*v);
            if (!n) return Fail("--baud takes a number");
            baud = static_cast<int>(*n);
        } else if (a == "--init-time" && (v = value())) {
            auto n = Number(*v);
            if (!n || *n < 0 || *n > 600000) return Fail("--init-time takes milliseconds");
            config.InitTimeMs = static_cast<int>(*n);
        } else {
            return Fail("unknown or incomplete option " + a + "\n" + kUsage);
        }
    }
    if (pty == !tcp.empty()) return Fail("give exactly one of --pty and --tcp HOST:PORT");
    if (!link.empty() && !pty) return Fail("--link needs --pty");

    if (serial) config.Serial = *serial;
    if (version) config.Version = *version;
    auto emu = std::make_shared<TEklzEmulator>(config);
    emu->SetLogSink([](const std::string& line) { std::cerr << line << std::endl; });
    emu->SetVerbose(verbose);

    if (!statePath.empty()) {
        struct stat st{};
        if (::stat(statePath.c_str(), &st) == 0) {
            std::string error = LoadStateFile(statePath, *emu);
            if (!error.empty()) return Fail(error);
            emu->WithDevice([&](TEklzDevice& d) { d.SetIdentity(serial, version); });
            emu->Log("state loaded from " + statePath);
        }
    }
    if (baud) {
        bool ok = emu->WithDevice([&](TEklzDevice& d) { return d.SetBaudRate(*baud); });
        if (!ok) return Fail("--baud takes 2400, 4800, 9600, 19200, 38400, 57600 or 115200");
        emu->ResetLineSpeed();
    }
    if (preset) {
        bool applied = emu->WithDevice([](TEklzDevice& d) { return ApplyPreset(d); });
        emu->Log(applied ? "preset applied" : "device already activated: preset not applied");
    }
    if (programming) {
        emu->SetModeLine(true);
        emu->SetPowerLine(false);
        emu->SetPowerLine(true);
    }
    for (const auto& f : faults) {
        if (auto error = emu->AddFault(f)) return Fail(*error);
    }

    TServeOptions options;
    options.Pace = pace;
    options.StatePath = statePath;
    TEmuServer server(emu, options);
    if (!statePath.empty()) emu->Control("save");
    std::string where;
    try {
        if (pty) {
            where = server.OpenPty();
            if (!link.empty()) {
                struct stat st{};
                if (::lstat(link.c_str(), &st) == 0) {
                    if (!S_ISLNK(st.st_mode)) return Fail(link + " exists and is not a symbolic link");
                    ::unlink(link.c_str());
                }
                if (::symlink(where.c_str(), link.c_str()) != 0)
                    return Fail("cannot link " + link + ": " + std::strerror(errno));
            }
        } else {
            size_t colon = tcp.rfind(':');
            auto port = colon == std::string::npos ? std::nullopt : Number(tcp.substr(colon + 1));
            if (!port || *port < 0 || *port > 65535) return Fail("--tcp takes HOST:PORT");
            std::string host = tcp.substr(0, colon);
            if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
            int bound = server.ListenTcp(host, static_cast<int>(*port));
            where = "tcp://" + tcp.substr(0, colon) + ":" + std::to_string(bound);
        }
        if (!controlPath.empty()) server.OpenControl(controlPath);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }

    g_server = &server;
    struct sigaction sa{};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::cout << where << std::endl;
    emu->Log("EKLZ emulator on " + where + (link.empty() ? "" : " (" + link + ")") + ", " +
             std::to_string(emu->LineBaud()) + " baud" + (pace ? ", paced" : "") +
             (controlPath.empty() ? "" : ", control " + controlPath));
    server.Run();
    g_server = nullptr;
    if (!link.empty()) ::unlink(link.c_str());
    emu->Log("stopped");
    return 0;
}
