// exchange: how fast the driver talks to the EKLZ emulator over a pseudo-terminal.
//
// 1. Commands per second: the serial-number text command (0x94) through the engine with the
//    RS-232 cable, logging off, beside a baseline in the same run that writes the same request
//    bytes and reads the same answer bytes with bare system calls. The driver should reach at
//    least 0.8 of the baseline.
// 2. Dump throughput: dump pages through the engine with the emulator pacing its bytes at
//    115200 baud; payload bytes over elapsed time against the line's 11520 bytes per second.
//    The driver should reach at least 90 %.
//
// usage: exchange [--commands N] [--rounds N] [--pages N] [--emu PATH] [--check]
//   --check makes the exit status 1 when a target is missed.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/connections/Connections.h"
#include "driver/connections/SerialPort.h"
#include "driver/protocol/CrDevice.h"
#include "driver/protocol/CronalFrame.h"
#include "driver/protocol/ThreadPriority.h"
#include "tests/connections/EmulatorProcess.h"

using namespace cronal;
using Clock = std::chrono::steady_clock;

namespace {

struct TOptions {
    int commands = 2000;
    int rounds = 3;
    int pages = 500;
    std::string emulator = EKLZ_EMU_PATH;
    bool check = false;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::unique_ptr<TCrDevice> MakeEngine(const std::string& portName, int baudRate) {
    auto device = std::make_unique<TCrDevice>(CreateConnections());
    if (auto port = std::dynamic_pointer_cast<TSerialPort>(device->Connections()[0]->GetSerialPort()))
        port->SetClosePause(0);
    device->SetPortName(portName);
    device->SetBaudRate(baudRate);
    device->SetRetryCount(3);
    device->SetByteTimeout(100);
    return device;
}

// Commands per second of ReadSerialTxt through the engine.
double DriverRate(TCrDevice& device, int commands) {
    std::string serial;
    auto start = Clock::now();
    for (int i = 0; i < commands; ++i) device.ReadSerialTxt(serial);
    return commands / Seconds(Clock::now() - start);
}

// The same exchange with nothing but system calls.
class BareLine {
public:
    explicit BareLine(const std::string& path, speed_t speed = B9600) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) {
            std::perror(path.c_str());
            std::exit(2);
        }
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        ::cfsetspeed(&tio, speed);
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
    ~BareLine() { ::close(fd_); }

    // Writes the request, reads ACK and the answer frame (and the page after it).
    void Exchange(const ByteString& request, size_t extra = 0) {
        if (::write(fd_, request.data(), request.size()) != ssize_t(request.size())) Fail("write");
        char head[3];
        ReadExact(head, 3);  // ACK, STX, LEN
        if (head[0] != char(ACK) || head[1] != char(STX)) Fail("unexpected answer");
        char rest[256 + DumpPageSize];
        ReadExact(rest, size_t(static_cast<unsigned char>(head[2])) + 1 + extra);
    }

private:
    void ReadExact(char* buffer, size_t count) {
        size_t have = 0;
        while (have < count) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) Fail("time-out");
            ssize_t rc = ::read(fd_, buffer + have, count - have);
            if (rc <= 0) Fail("read");
            have += size_t(rc);
        }
    }
    [[noreturn]] void Fail(const char* what) {
        std::fprintf(stderr, "baseline: %s\n", what);
        std::exit(2);
    }
    int fd_ = -1;
};

// At the priority the engine gives its exchanges, so that only the code differs.
double BaselineRate(const std::string& path, int commands) {
    BareLine line(path);
    const ByteString request = TCronalFrame::Encode(ByteString(1, '\x94'));
    TThreadPriority priority;
    std::string ignored;
    priority.Raise(ignored);
    auto start = Clock::now();
    for (int i = 0; i < commands; ++i) line.Exchange(request);
    double rate = commands / Seconds(Clock::now() - start);
    priority.Restore();
    return rate;
}

bool CommandRate(const TOptions& options) {
    testing::EmulatorProcess emulator(options.emulator, "pty");
    double bestDriver = 0, bestBaseline = 0;
    for (int round = 1; round <= options.rounds; ++round) {
        {
            auto device = MakeEngine(emulator.Where(), 9600);
            DriverRate(*device, 20);  // opens the port, first power-up of the line
            double rate = DriverRate(*device, options.commands);
            bestDriver = std::max(bestDriver, rate);
            std::printf("round %d: driver   %9.0f commands/s\n", round, rate);
            device->Disconnect();
        }
        double rate = BaselineRate(emulator.Where(), options.commands);
        bestBaseline = std::max(bestBaseline, rate);
        std::printf("round %d: baseline %9.0f commands/s\n", round, rate);
    }
    const double ratio = bestDriver / bestBaseline;
    std::printf("ReadSerialTxt over a pseudo-terminal, %d commands per run, best of %d:\n", options.commands,
                options.rounds);
    std::printf("  driver %.0f/s, bare system calls %.0f/s, ratio %.3f (target 0.8): %s\n", bestDriver,
                bestBaseline, ratio, ratio >= 0.8 ? "met" : "MISSED");
    return ratio >= 0.8;
}

bool DumpRate(const TOptions& options) {
    testing::EmulatorProcess emulator(options.emulator, "pty", {"--pace", "--baud", "115200", "--preset"});
    double seconds;
    {
        auto device = MakeEngine(emulator.Where(), 115200);
        ByteString page;
        device->ReadDump(0, page);  // opens the port
        auto start = Clock::now();
        for (int i = 0; i < options.pages; ++i) device->ReadDump(i, page);
        seconds = Seconds(Clock::now() - start);
        device->Disconnect();
    }
    // The same pages with bare system calls, for comparison: what the paced line itself allows.
    double bareSeconds;
    {
        BareLine line(emulator.Where(), B115200);
        TThreadPriority priority;
        std::string ignored;
        priority.Raise(ignored);
        auto start = Clock::now();
        for (int i = 0; i < options.pages; ++i) {
            line.Exchange(TCronalFrame::Encode(ByteString{'\x03', char(i >> 8), char(i & 0xFF)}), DumpPageSize);
        }
        bareSeconds = Seconds(Clock::now() - start);
        priority.Restore();
    }
    const double rate = options.pages * double(DumpPageSize) / seconds;
    const double bareRate = options.pages * double(DumpPageSize) / bareSeconds;
    const double share = rate / 11520.0;
    std::printf("Dump pages at 115200 baud, paced: %d pages in %.2f s\n", options.pages, seconds);
    std::printf("  bare system calls: %.0f payload bytes/s (%.1f %%)\n", bareRate, bareRate / 115.2);
    std::printf("  driver: %.0f payload bytes/s of 11520, %.1f %% (target 90 %%): %s\n", rate, share * 100,
                share >= 0.9 ? "met" : "MISSED");
    return share >= 0.9;
}

}  // namespace

int main(int argc, char** argv) {
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--commands") options.commands = std::max(1, std::atoi(next()));
        else if (a == "--rounds") options.rounds = std::max(1, std::atoi(next()));
        else if (a == "--pages") options.pages = std::clamp(std::atoi(next()), 1, 65536);
        else if (a == "--emu") options.emulator = next();
        else if (a == "--check") options.check = true;
        else {
            std::fprintf(stderr,
                         "usage: exchange [--commands N] [--rounds N] [--pages N] [--emu PATH] [--check]\n");
            return 2;
        }
    }
    try {
        bool commandsMet = CommandRate(options);
        bool dumpMet = DumpRate(options);
        return options.check && !(commandsMet && dumpMet) ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "exchange: %s\n", e.what());
        return 2;
    }
}
