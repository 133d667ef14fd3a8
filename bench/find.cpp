// find: how long the driver's device search takes, through the automation object over the real
// cables, against the EKLZ emulator on a pseudo-terminal.
//
// 1. The emulator at 115200 baud, the driver set to 2400: FindDevice(0) until it is found at
//    115200. Target: under 2 s (median of the runs).
// 2. A pseudo-terminal with nothing on its other end: FindDevice(0) from 2400 over all seven
//    rates until it gives up. Target: under 1.5 s (median of the runs).
// 3. A slow device: the emulator acknowledges every frame late (its ack-delay fault). The
//    search from 2400 finds it as long as the delay stays within the probe time at 115200; the
//    edge is found by halving. Target: a device 10 ms inside the probe time is found, and no
//    delay ever makes the search settle on a rate the device does not talk at.
//
// usage: find [--runs N] [--emu PATH] [--check]
//   --check makes the exit status 1 when a target is missed.
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/object/CronalDrv.h"
#include "driver/protocol/CrDevice.h"
#include "bench/Options.h"
#include "tests/support/TempDir.h"
#include "tests/support/Emulator.h"

using namespace cronal;
using Clock = std::chrono::steady_clock;

namespace {

const int32_t kRates[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr int32_t kByteTimeout = 1000;  // the settings file's default
constexpr int32_t kRetryCount = 3;
constexpr size_t kTrialFrame = 4;  // STX, LEN, 0x94, CRC

struct TOptions {
    int runs = 5;
    std::string emulator = EKLZ_EMU_PATH;
    bool check = false;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The automation object over the five cables of this build, as a host makes it.
class TObject {
public:
    explicit TObject(const std::string& port) : drv_(TCronalDrv::Create()) {
        drv_->put_PortName(port);
        drv_->put_ByteTimeout(kByteTimeout);
        drv_->put_RetryCount(kRetryCount);
    }
    ~TObject() { drv_->Release(); }
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;

    // One search from the given rate: its time, its result, the rate it leaves.
    struct TSearch {
        double Seconds;
        int32_t Result;
        int32_t BaudRate;
    };
    TSearch Search(int32_t fromRate) {
        drv_->put_BaudRate(fromRate);
        auto start = Clock::now();
        int32_t result = drv_->FindDevice(0);
        double took = ::Seconds(Clock::now() - start);
        return {took, result, drv_->get_BaudRate()};
    }

private:
    TCronalDrv* drv_;
};

void PrintRuns(const std::vector<double>& times) {
    std::printf("  runs:");
    for (double t : times) std::printf(" %.3f", t);
    std::printf(" s\n");
}

bool FoundFrom2400(const TOptions& options) {
    test::TEmulator emulator(options.emulator, test::TEmulator::Pty, {"--baud", "115200", "--preset"});
    TObject object(emulator.Where());
    std::vector<double> times;
    bool allFound = true;
    for (int i = 0; i < options.runs; ++i) {
        TObject::TSearch s = object.Search(2400);
        allFound = allFound && s.Result == 0 && s.BaudRate == 115200;
        times.push_back(s.Seconds);
    }
    const double median = Median(times);
    const bool met = allFound && median < 2.0;
    std::printf("1. Device at 115200, search from 2400 (FindDevice(0)):\n");
    PrintRuns(times);
    std::printf("  median %.3f s, found at 115200 every time: %s  [target < 2 s] %s\n", median,
                allFound ? "yes" : "NO", met ? "met" : "MISSED");
    return met;
}

bool SilentPort(const TOptions& options) {
    int master = -1, slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return false;
    }
    std::vector<double> times;
    bool noneFound = true;
    {
        TObject object(name);
        for (int i = 0; i < options.runs; ++i) {
            TObject::TSearch s = object.Search(2400);
            noneFound = noneFound && s.Result == -1 && s.BaudRate == 2400;
            times.push_back(s.Seconds);
        }
    }
    ::close(master);
    ::close(slave);
    double probes = 0;
    std::printf("2. Nothing on the port, all seven rates from 2400 (FindDevice(0)); probe times:");
    for (int32_t rate : kRates) {
        int32_t t = TCrDevice::ProbeTime(rate, kByteTimeout, kTrialFrame);
        probes += t;
        std::printf(" %d", t);
    }
    std::printf(" ms\n");
    PrintRuns(times);
    const double median = Median(times);
    const bool met = noneFound && median < 1.5;
    std::printf("  median %.3f s (the eight probes alone: %.3f s), settings put back every time: %s  "
                "[target < 1.5 s] %s\n",
                median, (probes + TCrDevice::ProbeTime(2400, kByteTimeout, kTrialFrame)) / 1000.0,
                noneFound ? "yes" : "NO", met ? "met" : "MISSED");
    return met;
}

bool SlowDevice(const TOptions& options) {
    test::TEmulator emulator(options.emulator, test::TEmulator::Pty, {"--baud", "115200", "--preset"});
    TObject object(emulator.Where());
    const int32_t probe = TCrDevice::ProbeTime(115200, kByteTimeout, kTrialFrame);
    bool wrongRate = false;
    // One search with every frame acknowledged `delay` ms late; true when found at 115200.
    auto foundWith = [&](int delay) {
        emulator.Control("fault clear");
        if (delay > 0) emulator.Control("fault ack-delay:" + std::to_string(delay) + ":1000");
        TObject::TSearch s = object.Search(2400);
        if (s.Result == 0 && s.BaudRate != 115200) wrongRate = true;
        std::printf("  ACK %3d ms late: %-10s in %.3f s\n", delay,
                    s.Result != 0 ? "not found" : s.BaudRate == 115200 ? "found" : "WRONG RATE", s.Seconds);
        return s.Result == 0 && s.BaudRate == 115200;
    };
    std::printf("3. Device at 115200 acknowledging late, search from 2400; probe time at 115200: %d ms\n", probe);
    const int inside = std::max(0, probe - 10);
    const bool honest = foundWith(inside);
    foundWith(probe + 10);
    // The edge: the longest delay still found, by halving between found and not found.
    int lo = 0, hi = 2 * probe;
    if (!honest) hi = inside;
    else lo = inside;
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        (foundWith(mid) ? lo : hi) = mid;
    }
    const bool met = honest && !wrongRate;
    std::printf("  edge: found with an ACK up to %d ms late, not with %d ms (probe time %d ms); a device %d ms "
                "late found: %s; never at a wrong rate: %s  [target: both] %s\n",
                lo, hi, probe, inside, honest ? "yes" : "NO", wrongRate ? "NO" : "yes", met ? "met" : "MISSED");
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    TOptions options;
    const bool parsed = bench::ParseOptions(
        argc, argv,
        {bench::Value("--runs", [&](const char* v) { options.runs = std::max(1, std::atoi(v)); }),
         bench::Value("--emu", [&](const char* v) { options.emulator = v; }), bench::Flag("--check", options.check)},
        "usage: find [--runs N] [--emu PATH] [--check]\n");
    if (!parsed) return 2;
    // The object reads and may write its settings and log: keep them away from the user's.
    test::TempDir dir;
    ::setenv("CRONAL_SETTINGS", (dir.Path() + "/Settings.xml").c_str(), 1);
    ::setenv("CRONAL_LOG_DIR", dir.Path().c_str(), 1);
    try {
        bool found = FoundFrom2400(options);
        bool silent = SilentPort(options);
        bool slow = SlowDevice(options);
        return options.check && !(found && silent && slow) ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "find: %s\n", e.what());
        return 2;
    }
}
