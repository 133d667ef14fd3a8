// exchange: how fast the driver talks to the EKLZ emulator over a pseudo-terminal, beside the same
// exchanges made with bare system calls in the same run.
//
// 1. Commands per second: the serial-number text command (0x94) through the engine with the
//    RS-232 cable, logging off, and a baseline that writes the same request bytes and reads the
//    same answer bytes with bare system calls. Driver and baseline run in pairs of rounds whose
//    commands take turns (the first side alternating between pairs); each pair gives the ratio
//    driver / baseline over the fastest 90 % of each side's commands, and the figure is the median
//    of those ratios with its spread (the ratio over all commands is shown beside it). Target:
//    median ratio at least 0.8.
// 2. Dump throughput: dump pages with the emulator pacing its bytes at 115200 baud by absolute
//    deadlines (a late wake-up of the emulator sends what is due at once, so a loaded machine does
//    not make the line look slower than it is). Driver and bare rounds again in pairs; payload
//    bytes per second over the fastest 90 % of each round's pages (and over all of them beside it)
//    against the line's 11520. Target: the driver's median at least 90 % of the line.
//
// The measured thread and the emulator are each pinned to a processor of their own (when there
// are two), and the emulator gets the real-time class the engine gives its exchanges when the
// process may take it, so that driver and baseline rounds meet the same conditions. The machine's
// noise is stated first: its load and how late a 1 ms sleep wakes up.
//
// usage: exchange [--pairs N] [--commands N] [--dump-pairs N] [--pages N] [--emu PATH] [--check] [--verbose]
//   --pairs: pairs of command rounds (at least 9), --commands: commands per round,
//   --dump-pairs: pairs of dump rounds, --pages: pages per dump round, --verbose: every pair;
//   --check makes the exit status 1 when a target is missed.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/connections/Connections.h"
#include "driver/connections/SerialPort.h"
#include "driver/protocol/CrDevice.h"
#include "driver/protocol/CronalFrame.h"
#include "driver/protocol/ThreadPriority.h"
#include "bench/Options.h"
#include "tests/support/Emulator.h"

using namespace cronal;
using Clock = std::chrono::steady_clock;

namespace {

struct TOptions {
    int pairs = 15;
    int commands = 500;
    int dumpPairs = 5;
    int pages = 40;
    std::string emulator = EKLZ_EMU_PATH;
    bool check = false;
    bool verbose = false;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Quantile q (0 to 1) of the values, linearly between neighbours.
double Quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const double at = q * double(v.size() - 1);
    const size_t lo = size_t(at);
    const size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (at - double(lo));
}

// "median m (IQR q1 .. q3, range min .. max, spread s %)": the spread is the interquartile range
// over the median.
struct TSummary {
    double Median, Q1, Q3, Min, Max;
    double Spread() const { return Median > 0 ? (Q3 - Q1) / Median : 0; }
};

TSummary Summarize(const std::vector<double>& v) {
    return {Quantile(v, 0.5), Quantile(v, 0.25), Quantile(v, 0.75), Quantile(v, 0), Quantile(v, 1)};
}

// ---- Placement and noise ----

// The processors: the measured thread takes the first, the emulator the second (when there are two).
struct TPlacement {
    int measured = -1;
    int emulator = -1;
    bool emulatorRealTime = false;
};

bool PinTo(pid_t pid, int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return ::sched_setaffinity(pid, sizeof set, &set) == 0;
}

// The processors this process may use, as they were at its start (before any pinning).
const std::vector<int>& AllowedCpus() {
    static const std::vector<int> cpus = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        std::vector<int> list;
        if (::sched_getaffinity(0, sizeof set, &set) == 0)
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                if (CPU_ISSET(cpu, &set)) list.push_back(cpu);
        return list;
    }();
    return cpus;
}

// Pins this thread and the emulator, and gives the emulator the real-time class when this process
// may take it (as the engine does for its exchanges). Done once per emulator.
TPlacement Place(pid_t emulator) {
    TPlacement p;
    const std::vector<int>& cpus = AllowedCpus();
    if (cpus.size() >= 2) {
        if (PinTo(0, cpus[0])) p.measured = cpus[0];
        if (PinTo(emulator, cpus[1])) p.emulator = cpus[1];
    }
    sched_param param{};
    param.sched_priority = ::sched_get_priority_max(SCHED_FIFO) - 1;
    p.emulatorRealTime = ::sched_setscheduler(emulator, SCHED_FIFO, &param) == 0;
    return p;
}

std::string PlacementText(const TPlacement& p) {
    std::string text = p.measured >= 0 ? "measured thread on CPU " + std::to_string(p.measured)
                                       : std::string("measured thread not pinned");
    text += p.emulator >= 0 ? ", emulator on CPU " + std::to_string(p.emulator) : ", emulator not pinned";
    text += p.emulatorRealTime ? ", emulator real-time" : ", emulator at normal priority";
    return text;
}

// The machine's noise: its load, and how late a 1 ms sleep wakes up at normal priority.
void PrintNoise() {
    std::ifstream loadFile("/proc/loadavg");
    double load1 = 0, load5 = 0;
    loadFile >> load1 >> load5;
    std::vector<double> late;
    for (int i = 0; i < 50; ++i) {
        auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        late.push_back((Seconds(Clock::now() - start) - 0.001) * 1e6);
    }
    TSummary s = Summarize(late);
    std::printf("Machine: %zu processors, load %.2f (1 min) %.2f (5 min); a 1 ms sleep wakes %.0f us late "
                "(median), %.0f us (90 %%), %.0f us (worst of 50)\n",
                AllowedCpus().size(), load1, load5, s.Median, Quantile(late, 0.9), s.Max);
}

// ---- The two sides ----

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

// The same exchanges with nothing but system calls.
class BareLine {
public:
    BareLine(const std::string& path, speed_t speed) {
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

// Runs fn at the priority the engine gives its exchanges, so that only the code differs.
template <class F>
double AtEnginePriority(F fn) {
    TThreadPriority priority;
    std::string ignored;
    priority.Raise(ignored);
    auto start = Clock::now();
    fn();
    double took = Seconds(Clock::now() - start);
    priority.Restore();
    return took;
}

// ---- 1. Commands per second ----

// Both sides keep their port open for the whole run: the bare line is opened first, since the
// engine's port takes the line for itself when it opens. Within a pair the two sides take turns
// command by command, so that both meet the same moments of a busy machine. Each side's rate in a
// pair is taken over its fastest 90 % of commands: a stall of the machine (a late wake-up of the
// kernel's terminal work, milliseconds long) hits one command of either side at random and says
// nothing about the code, while a cost of the code's own shows in most commands. The rate over
// all commands is reported beside it.
struct TPairResult {
    double Driver, Baseline;        // commands per second over the fastest 90 % of commands
    double DriverAll, BaselineAll;  // over all commands
};

double RateOfFastest(std::vector<double> times, double share) {
    std::sort(times.begin(), times.end());
    times.resize(std::max<size_t>(1, size_t(double(times.size()) * share)));
    double total = 0;
    for (double t : times) total += t;
    return double(times.size()) / total;
}

TPairResult CommandPair(TCrDevice& device, BareLine& line, int commands, bool driverFirst) {
    static const ByteString request = TCronalFrame::Encode(ByteString(1, '\x94'));
    std::string serial;
    std::vector<double> driver, baseline;
    driver.reserve(size_t(commands));
    baseline.reserve(size_t(commands));
    TThreadPriority priority;  // the baseline at the priority the engine gives its exchanges
    std::string ignored;
    auto runDriver = [&] {
        auto start = Clock::now();
        device.ReadSerialTxt(serial);
        driver.push_back(Seconds(Clock::now() - start));
    };
    auto runBaseline = [&] {
        priority.Raise(ignored);
        auto start = Clock::now();
        line.Exchange(request);
        baseline.push_back(Seconds(Clock::now() - start));
        priority.Restore();
    };
    for (int i = 0; i < commands; ++i) {
        if (driverFirst) {
            runDriver();
            runBaseline();
        } else {
            runBaseline();
            runDriver();
        }
    }
    return {RateOfFastest(driver, 0.9), RateOfFastest(baseline, 0.9), RateOfFastest(driver, 1.0),
            RateOfFastest(baseline, 1.0)};
}

bool CommandRate(const TOptions& options) {
    test::TEmulator emulator(options.emulator, test::TEmulator::Pty);
    const TPlacement placement = Place(emulator.Pid());
    BareLine line(emulator.Where(), B9600);
    auto device = MakeEngine(emulator.Where(), 9600);
    CommandPair(*device, line, 100, true);  // opens the port; warms up both sides

    std::vector<double> ratios, allRatios, drivers, baselines;
    for (int pair = 1; pair <= options.pairs; ++pair) {
        TPairResult r = CommandPair(*device, line, options.commands, pair % 2 == 1);
        drivers.push_back(r.Driver);
        baselines.push_back(r.Baseline);
        ratios.push_back(r.Driver / r.Baseline);
        allRatios.push_back(r.DriverAll / r.BaselineAll);
        if (options.verbose)
            std::printf("  pair %2d: driver %7.0f/s, baseline %7.0f/s, ratio %.3f; over all commands %.0f/s, %.0f/s, "
                        "%.3f\n",
                        pair, r.Driver, r.Baseline, r.Driver / r.Baseline, r.DriverAll, r.BaselineAll,
                        r.DriverAll / r.BaselineAll);
    }
    const TSummary r = Summarize(ratios), a = Summarize(allRatios), d = Summarize(drivers), b = Summarize(baselines);
    const bool met = r.Median >= 0.8;
    std::printf("ReadSerialTxt over a pseudo-terminal, %d pairs of %d commands a side taking turns (%s):\n",
                options.pairs, options.commands, PlacementText(placement).c_str());
    std::printf("  driver median %.0f/s, baseline median %.0f/s (the baseline's pairs spread %.1f %%)\n", d.Median,
                b.Median, 100 * b.Spread());
    std::printf("  over all commands, stalls included: ratio median %.3f, IQR %.3f .. %.3f (spread %.1f %%)\n",
                a.Median, a.Q1, a.Q3, 100 * a.Spread());
    std::printf("  ratio driver/baseline: median %.3f, IQR %.3f .. %.3f (spread %.1f %%), range %.3f .. %.3f  "
                "[target median >= 0.8] %s\n",
                r.Median, r.Q1, r.Q3, 100 * r.Spread(), r.Min, r.Max, met ? "met" : "MISSED");
    return met;
}

// ---- 2. Dump throughput ----

ByteString PageRequest(int page) { return TCronalFrame::Encode(ByteString{'\x03', char(page >> 8), char(page & 0xFF)}); }

// Each page's time; the rate of a round is taken over its fastest 90 % of pages, as for commands (a
// stall of the machine hits a page of either side at random), and over all pages beside it.
struct TPageRates {
    double Fastest, All;  // payload bytes per second
};

TPageRates PageRates(const std::vector<double>& times) {
    return {RateOfFastest(times, 0.9) * DumpPageSize, RateOfFastest(times, 1.0) * DumpPageSize};
}

TPageRates DriverPages(TCrDevice& device, int first, int pages) {
    ByteString page;
    std::vector<double> times;
    for (int i = 0; i < pages; ++i) {
        auto start = Clock::now();
        device.ReadDump(first + i, page);
        times.push_back(Seconds(Clock::now() - start));
    }
    return PageRates(times);
}

TPageRates BarePages(BareLine& line, int first, int pages) {
    std::vector<double> times;
    TThreadPriority priority;
    std::string ignored;
    priority.Raise(ignored);
    for (int i = 0; i < pages; ++i) {
        auto start = Clock::now();
        line.Exchange(PageRequest(first + i), DumpPageSize);
        times.push_back(Seconds(Clock::now() - start));
    }
    priority.Restore();
    return PageRates(times);
}

bool DumpRate(const TOptions& options) {
    test::TEmulator emulator(options.emulator, test::TEmulator::Pty, {"--pace", "--baud", "115200", "--preset"});
    const TPlacement placement = Place(emulator.Pid());
    BareLine line(emulator.Where(), B115200);
    auto device = MakeEngine(emulator.Where(), 115200);
    ByteString scratch;
    device->ReadDump(0, scratch);  // opens the port
    constexpr double kLine = 11520.0;  // payload bytes per second at 115200 baud, 10 bits a byte
    std::vector<double> drivers, bares, ratios, driversAll, baresAll;
    int page = 0;
    for (int pair = 1; pair <= options.dumpPairs; ++pair) {
        TPageRates driver, bare;
        if (pair % 2) {
            driver = DriverPages(*device, page, options.pages);
            bare = BarePages(line, page, options.pages);
        } else {
            bare = BarePages(line, page, options.pages);
            driver = DriverPages(*device, page, options.pages);
        }
        page = (page + options.pages) % 60000;
        drivers.push_back(driver.Fastest / kLine);
        bares.push_back(bare.Fastest / kLine);
        driversAll.push_back(driver.All / kLine);
        baresAll.push_back(bare.All / kLine);
        ratios.push_back(driver.Fastest / bare.Fastest);
        if (options.verbose)
            std::printf("  pair %d: driver %5.0f B/s (%.1f %%), bare %5.0f B/s (%.1f %%), ratio %.3f; over all pages "
                        "%.1f %%, %.1f %%\n",
                        pair, driver.Fastest, 100 * driver.Fastest / kLine, bare.Fastest, 100 * bare.Fastest / kLine,
                        driver.Fastest / bare.Fastest, 100 * driver.All / kLine, 100 * bare.All / kLine);
    }
    const TSummary d = Summarize(drivers), b = Summarize(bares), r = Summarize(ratios);
    const TSummary da = Summarize(driversAll), ba = Summarize(baresAll);
    const bool met = d.Median >= 0.9;
    std::printf("Dump pages at 115200 baud, paced by absolute deadlines, %d pairs of %d pages (%s):\n",
                options.dumpPairs, options.pages, PlacementText(placement).c_str());
    std::printf("  over all pages, stalls included: driver median %.1f %%, bare median %.1f %% of the line\n",
                100 * da.Median, 100 * ba.Median);
    std::printf("  bare system calls: median %.1f %% of the line (range %.1f .. %.1f %%)\n", 100 * b.Median,
                100 * b.Min, 100 * b.Max);
    std::printf("  driver/bare: median %.3f (range %.3f .. %.3f)\n", r.Median, r.Min, r.Max);
    std::printf("  driver: median %.1f %% of the line's 11520 payload bytes/s (range %.1f .. %.1f %%)  "
                "[target >= 90 %%] %s\n",
                100 * d.Median, 100 * d.Min, 100 * d.Max, met ? "met" : "MISSED");
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    TOptions options;
    const char* usage =
        "usage: exchange [--pairs N] [--commands N] [--dump-pairs N] [--pages N] [--emu PATH] [--check] "
        "[--verbose]\n";
    const bool parsed = bench::ParseOptions(
        argc, argv,
        {bench::Value("--pairs", [&](const char* v) { options.pairs = std::max(9, std::atoi(v)); }),
         bench::Value("--commands", [&](const char* v) { options.commands = std::max(1, std::atoi(v)); }),
         bench::Value("--dump-pairs", [&](const char* v) { options.dumpPairs = std::max(1, std::atoi(v)); }),
         bench::Value("--pages", [&](const char* v) { options.pages = std::clamp(std::atoi(v), 1, 60000); }),
         bench::Value("--emu", [&](const char* v) { options.emulator = v; }), bench::Flag("--check", options.check),
         bench::Flag("--verbose", options.verbose)},
        usage);
    if (!parsed) return 2;
    try {
        PrintNoise();
        bool commandsMet = CommandRate(options);
        bool dumpMet = DumpRate(options);
        return options.check && !(commandsMet && dumpMet) ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "exchange: %s\n", e.what());
        return 2;
    }
}
