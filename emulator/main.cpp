// eklz-emu: the EKLZ emulator as a program. Prints where it listens on the first line of its standard
// output (a pseudo-terminal path or tcp://host:port) and logs to standard error.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/EmuCore.h"
#include "emulator/EmuOptions.h"
#include "emulator/EmuPreset.h"
#include "emulator/EmuServer.h"
#include "emulator/EmuStateFile.h"

using namespace cronal::emu;

namespace {

// Set only while Run serves, so a signal before or after that does nothing.
TEmuServer* g_server = nullptr;

void OnSignal(int) {
    if (g_server) g_server->RequestStop();
}

// Exit status 2 is for setup and usage errors; SendControl gives 1 for a reply that is not OK.
int Fail(const std::string& message) {
    std::cerr << "eklz-emu: " << message << "\n";
    return 2;
}

// Client mode: sends one control command and prints the reply.
int SendControl(const std::string& path, const std::string& command) {
    // A failed socket() is caught together with connect below; the path is cut to fit sun_path,
    // which keeps its terminating zero because the struct starts zeroed.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return Fail("cannot connect to " + path + ": " + std::strerror(errno));
    std::string line = command + "\n";
    // Only one write is made, and a short write counts as failure.
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return Fail("write failed");
    std::string reply;
    // Reads one byte at a time up to the first newline or end of stream; the newline is not kept.
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') reply.push_back(c);
    ::close(fd);
    std::cout << reply << std::endl;
    // Exit status 0 only when the reply begins with "OK".
    return reply.rfind("OK", 0) == 0 ? 0 : 1;
}

// The device as the options describe it: identity, saved state, line speed, preset, start mode and
// armed faults. Sets error and gives nullptr when one of them is refused.
std::shared_ptr<TEklzEmulator> MakeEmulator(const TEmuOptions& o, std::string& error) {
    TEklzConfig config;
    // Only options that were given override the configuration's defaults.
    if (o.InitTimeMs) config.InitTimeMs = *o.InitTimeMs;
    if (o.Serial) config.Serial = *o.Serial;
    if (o.Version) config.Version = *o.Version;
    auto emu = std::make_shared<TEklzEmulator>(config);
    emu->SetLogSink([](const std::string& line) { std::cerr << line << std::endl; });
    emu->SetVerbose(o.Verbose);

    if (!o.StatePath.empty()) {
        struct stat st{};
        // A missing state file is not an error: the device starts fresh.
        if (::stat(o.StatePath.c_str(), &st) == 0) {
            error = LoadStateFile(o.StatePath, *emu);
            if (!error.empty()) return nullptr;
            // The serial and version options are passed again after loading, because the loaded
            // state carries its own.
            emu->WithDevice([&](TEklzDevice& d) { d.SetIdentity(o.Serial, o.Version); });
            emu->Log("state loaded from " + o.StatePath);
        }
    }
    // Applied after the state file, so --baud takes effect over a saved speed.
    if (o.Baud) {
        bool ok = emu->WithDevice([&](TEklzDevice& d) { return d.SetBaudRate(*o.Baud); });
        if (!ok) {
            error = "--baud takes 2400, 4800, 9600, 19200, 38400, 57600 or 115200";
            return nullptr;
        }
        emu->ResetLineSpeed();
    }
    if (o.Preset) {
        bool applied = emu->WithDevice([](TEklzDevice& d) { return ApplyPreset(d); });
        emu->Log(applied ? "preset applied" : "device already activated: preset not applied");
    }
    // The mode line is set first, then power is dropped and raised, so the device restarts with
    // the mode line set.
    if (o.Programming) {
        emu->SetModeLine(true);
        emu->SetPowerLine(false);
        emu->SetPowerLine(true);
    }
    for (const auto& f : o.Faults) {
        // AddFault gives an error text for a refused fault; the first refusal stops setup.
        if (auto fault = emu->AddFault(f)) {
            error = *fault;
            return nullptr;
        }
    }
    return emu;
}

// Opens the line (a pseudo-terminal with its link, or a TCP port) and the control socket. Gives where
// the device is offered, or sets error.
std::string OpenTransport(TEmuServer& server, const TEmuOptions& o, std::string& error) {
    std::string where;
    try {
        if (o.Pty) {
            where = server.OpenPty();
            if (!o.Link.empty()) {
                struct stat st{};
                // lstat examines the link itself: an old symbolic link is replaced, but any other
                // file at that path is refused.
                if (::lstat(o.Link.c_str(), &st) == 0) {
                    if (!S_ISLNK(st.st_mode)) {
                        error = o.Link + " exists and is not a symbolic link";
                        return {};
                    }
                    ::unlink(o.Link.c_str());
                }
                if (::symlink(where.c_str(), o.Link.c_str()) != 0) {
                    error = "cannot link " + o.Link + ": " + std::strerror(errno);
                    return {};
                }
            }
        } else {
            // rfind keeps any colons in the host: "[::1]:0" gives host "::1" for ListenTcp and
            // port 0, and the printed address keeps the brackets with the port actually bound.
            size_t colon = o.Tcp.rfind(':');
            auto port = colon == std::string::npos ? std::nullopt : ParseNumber(o.Tcp.substr(colon + 1));
            if (!port || *port < 0 || *port > 65535) {
                error = "--tcp takes HOST:PORT";
                return {};
            }
            std::string host = o.Tcp.substr(0, colon);
            if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
            int bound = server.ListenTcp(host, static_cast<int>(*port));
            where = "tcp://" + o.Tcp.substr(0, colon) + ":" + std::to_string(bound);
        }
        // The control socket is opened after the line; any throw from either becomes the error
        // text.
        if (!o.ControlPath.empty()) server.OpenControl(o.ControlPath);
    } catch (const std::exception& e) {
        error = e.what();
        return {};
    }
    return where;
}

// Serves until a signal asks to stop; then removes the link.
int Serve(const TEmuOptions& o) {
    std::string error;
    auto emu = MakeEmulator(o, error);
    if (!emu) return Fail(error);

    TServeOptions options;
    options.Pace = o.Pace;
    options.StatePath = o.StatePath;
    TEmuServer server(emu, options);
    // When a state file is in use, the save control command is issued before any transport is
    // opened.
    if (!o.StatePath.empty()) emu->Control("save");
    std::string where = OpenTransport(server, o, error);
    if (!error.empty()) return Fail(error);

    // Set before the handlers are installed, so a signal that arrives once they are in place finds
    // the server.
    g_server = &server;
    struct sigaction sa{};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // With SIGPIPE ignored, writing to a closed peer gives an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);

    // std::endl flushes, so a parent reading the pipe gets the address at once.
    std::cout << where << std::endl;
    emu->Log("EKLZ emulator on " + where + (o.Link.empty() ? "" : " (" + o.Link + ")") + ", " +
             std::to_string(emu->LineBaud()) + " baud" + (o.Pace ? ", paced" : "") +
             (o.ControlPath.empty() ? "" : ", control " + o.ControlPath));
    server.Run();
    // Cleared before the server is destroyed, so a late signal does not reach a dead object.
    g_server = nullptr;
    if (!o.Link.empty()) ::unlink(o.Link.c_str());
    emu->Log("stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using TAction = TCommandLine::TAction;
    // The program name is left out of the arguments.
    TCommandLine cl = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (cl.Action) {
        case TAction::Usage:
            // Usage goes to standard error with status 2; --help goes to standard output with
            // status 0.
            std::cerr << kEmuUsage;
            return 2;
        case TAction::Help:
            std::cout << kEmuUsage;
            return 0;
        case TAction::Error:
            return Fail(cl.Error);
        case TAction::Send:
            return SendControl(cl.SendPath, cl.SendCommand);
        case TAction::Serve:
            break;
    }
    return Serve(cl.Options);
}
