// Cancels from another thread against a steady stream of dump page reads, on a pseudo-terminal and
// over TCP: an exchange cut short leaves its answer (or its ACK and answer) on the way, and the
// next command must never take it for its own. Every page the device holds is different, so a
// page read that succeeds with another page's bytes is seen at once. Some answers come late, as
// from a device that is slow to answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "driver/connections/Connections.h"
#include "driver/connections/SerialPort.h"
#include "driver/protocol/CrDevice.h"
#include "driver/protocol/DriverError.h"
#include "driver/protocol/ThreadPriority.h"
#include "emulator/ArchiveMemory.h"
#include "emulator/EmuCore.h"
#include "emulator/EmuPreset.h"
#include "emulator/EmuServer.h"

namespace cronal {
namespace {

using Clock = std::chrono::steady_clock;

// Cancels to reach, and the longest the test may run on one transport.
constexpr int CancelsWanted = 1500;
constexpr auto TimeBudget = std::chrono::seconds(20);
constexpr int32_t ByteTimeout = 10;  // ms
constexpr int FirstPage = 30000;
constexpr int PageCount = 16;

// The exchange keeps the thread's own priority: the test shares its processors.
class TKeepPriority : public TThreadPriority {
public:
    bool Raise(std::string&) override { return true; }
    void Restore() override {}
};

// Random page contents, full of the bytes the protocol gives a meaning (STX, ENQ, ACK, NAK).
ByteString MakePage(std::mt19937& random) {
    static const char protocolBytes[] = {0x02, 0x05, 0x06, 0x15, 0x00, 0x01};
    ByteString page(emu::kPageSize, '\0');
    for (char& c : page) {
        const uint32_t r = random();
        c = (r & 3) == 0 ? protocolBytes[(r >> 2) % sizeof protocolBytes] : static_cast<char>(r >> 8);
    }
    return page;
}

class StaleAnswerStress : public ::testing::TestWithParam<const char*> {};

TEST_P(StaleAnswerStress, CancelledExchangesNeverHandTheirAnswerToTheNextCommand) {
    auto emulator = std::make_shared<emu::TEklzEmulator>();
    emulator->SetLogSink([](const std::string&) {});
    emulator->WithDevice([](emu::TEklzDevice& d) { return emu::ApplyPreset(d); });
    std::mt19937 random(20240517);
    std::map<int, ByteString> pages;
    for (int n = FirstPage; n < FirstPage + PageCount; ++n) {
        pages[n] = MakePage(random);
        emulator->WithDevice(
            [&](emu::TEklzDevice& d) { d.Memory().Write(static_cast<uint32_t>(n) * emu::kPageSize, pages[n]); });
    }

    emu::TEmuServer server(emulator);
    const std::string transport = GetParam();
    const std::string portName = transport == "pty"
                                     ? server.OpenPty()
                                     : "tcp://127.0.0.1:" + std::to_string(server.ListenTcp("127.0.0.1", 0));
    server.Start();

    TCrDevice device(CreateConnections());
    device.SetThreadPriorityControl(std::make_unique<TKeepPriority>());
    const auto serialPort = std::dynamic_pointer_cast<TSerialPort>(device.Connection()->GetSerialPort());
    ASSERT_NE(serialPort, nullptr);
    serialPort->SetClosePause(0);
    device.SetPortName(portName);
    device.SetBaudRate(9600);
    device.SetRetryCount(3);
    device.SetByteTimeout(ByteTimeout);

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> started{0};
    std::atomic<int> cancelled{0};
    int succeeded = 0, failed = 0, wrong = 0;
    std::string firstWrong;

    // The reader: one page after another, each checked against what the device holds.
    std::thread reader([&] {
        std::mt19937 pick(7);
        const auto until = Clock::now() + TimeBudget;
        for (uint64_t i = 0; cancelled < CancelsWanted && Clock::now() < until; ++i) {
            const int page = FirstPage + static_cast<int>(pick() % PageCount);
            // Now and then the answer comes late: within the byte time-out, or well after it.
            if (i % 5 == 0) emulator->AddFault("delay:" + std::to_string(pick() % (3 * ByteTimeout)) + ":1");
            ByteString data;
            started++;
            try {
                device.ReadDump(page, data);
                if (data == pages[page]) {
                    ++succeeded;
                } else if (++wrong == 1) {
                    for (const auto& [number, bytes] : pages)
                        if (bytes == data) firstWrong = "page " + std::to_string(page) + " read as page " + std::to_string(number);
                    if (firstWrong.empty()) firstWrong = "page " + std::to_string(page) + " read as other bytes";
                }
            } catch (const EAbort&) {
                cancelled++;
            } catch (const EDriverError&) {
                ++failed;  // a damaged or lost answer, given up: never a wrong one
            }
        }
        stop = true;
    });

    // The canceller: every other exchange on average, at a random point of it, mostly early on;
    // the exchange after a cancelled one is the one that could take a stale answer.
    std::thread canceller([&] {
        std::mt19937 when(11);
        uint64_t seen = 0;
        while (!stop) {
            const uint64_t now = started.load();
            if (now == seen) {
                std::this_thread::sleep_for(std::chrono::microseconds(20));
                continue;
            }
            seen = now;
            if (when() % 2 == 0) continue;
            const int micros = static_cast<int>(when() % 4 == 0 ? when() % 40000 : when() % 3000);
            std::this_thread::sleep_for(std::chrono::microseconds(micros));
            device.CancelIO();
        }
    });

    reader.join();
    canceller.join();
    device.Disconnect();
    server.Stop();

    RecordProperty("cancelled", cancelled.load());
    RecordProperty("succeeded", succeeded);
    RecordProperty("failed", failed);
    EXPECT_EQ(wrong, 0) << firstWrong << " (" << cancelled << " cancelled, " << succeeded << " read, " << failed
                        << " failed)";
    EXPECT_GE(cancelled.load(), 500) << "too few exchanges were cut short to show anything";
    EXPECT_GT(succeeded, 500);
}

INSTANTIATE_TEST_SUITE_P(Transports, StaleAnswerStress, ::testing::Values("pty", "tcp"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace cronal
