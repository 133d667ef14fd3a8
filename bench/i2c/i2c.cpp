// i2c: how fast the LPT I2C cable moves a dump page over the simulated parallel port, for a
// signal delay of 0 and of 20 µs.
//
// 1. The read transaction of a dump-page answer alone (the answer read again, as a re-request
//    does): 516 bytes on the bus, in bytes per second, with the control writes the master made
//    per byte.
// 2. The whole dump-page exchange through the engine (write transaction, the device, the read
//    transaction, the pause after each command), in page bytes per second.
// Beside them the bound the delay sets: a bit costs at least three control writes, each followed
// by the delay, so a byte takes at least 24 delays; and the bound from the writes per byte the
// master actually made.
//
// usage: i2c [--pages N] [--delay US]...   (default: 10 pages, delays 0 and 20)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/protocol/CronalFrame.h"
#include "tests/support/SimulatedPort.h"

using namespace cronal;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int Page = 4321;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void Run(int delay, int pages) {
    test::TI2CRig rig;
    rig.Device->SetSignalDelay(delay);
    ByteString content;
    for (int i = 0; i < DumpPageSize; ++i) content.push_back(static_cast<char>(i * 37 + 11));
    rig.Emu->WithDevice([&](emu::TEklzDevice& d) { d.Memory().Write(Page * DumpPageSize, content); });

    ByteString data;
    rig.Device->ReadDump(Page, data);  // once, so that the answer waits in the device
    if (data != content) throw Exception("the page came back wrong");

    // 1. The read transaction alone.
    size_t busBytes = 0;
    const uint64_t writesBefore = rig.Port->Writes();
    auto started = Clock::now();
    for (int i = 0; i < pages; ++i) {
        ByteString request;
        busBytes += rig.Connection->RepeatAnswer(1, 0, request).size();
    }
    const double readSeconds = Seconds(Clock::now() - started);
    const double writesPerByte = static_cast<double>(rig.Port->Writes() - writesBefore) / static_cast<double>(busBytes);
    const double readRate = static_cast<double>(busBytes) / readSeconds;

    // 2. The whole exchange.
    started = Clock::now();
    for (int i = 0; i < pages; ++i) rig.Device->ReadDump(Page, data);
    const double exchangeSeconds = Seconds(Clock::now() - started);
    const double pageRate = static_cast<double>(pages) * DumpPageSize / exchangeSeconds;

    std::printf("Signal delay %d µs, %d pages:\n", delay, pages);
    std::printf("  read transaction: %.0f bytes/s (%zu bytes per answer, %.1f control writes per byte)\n", readRate,
                busBytes / static_cast<size_t>(pages), writesPerByte);
    std::printf("  whole exchange:   %.0f page bytes/s (%.1f ms per page, 20 ms of it the pause after a command)\n",
                pageRate, exchangeSeconds * 1000 / pages);
    if (delay > 0) {
        const double bound = 1e6 / (24.0 * delay);
        const double exact = 1e6 / (writesPerByte * delay);
        std::printf("  bound at three control writes per bit: %.0f bytes/s; at the writes made: %.0f bytes/s;"
                    " reached %.1f %% of it\n",
                    bound, exact, readRate / exact * 100);
    } else {
        std::printf("  no bound from the delay: the bus runs as fast as the port is reached\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    int pages = 10;
    std::vector<int> delays;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--pages" || a == "--delay") && i + 1 < argc) {
            const int value = std::atoi(argv[++i]);
            if (a == "--pages")
                pages = value > 0 ? value : 1;
            else
                delays.push_back(value);
        } else {
            std::fprintf(stderr, "usage: i2c [--pages N] [--delay US]...\n");
            return 2;
        }
    }
    if (delays.empty()) delays = {0, 20};
    try {
        for (int delay : delays) Run(delay, pages);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "i2c: %s\n", e.what());
        return 1;
    }
    return 0;
}
