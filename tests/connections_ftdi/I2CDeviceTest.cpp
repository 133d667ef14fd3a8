// The bit-level master over a scripted bus: the three-attempt acknowledge rule and cancel.
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "driver/connections/I2CDevice.h"
#include "driver/protocol/DriverError.h"

namespace cronal::test {
namespace {

// SCL always comes high; SDA reads follow a script (true: high, a missing acknowledge).
class TScriptedBus : public II2CBus {
public:
    // Counts SDA reads and line changes; SCL always reads high, so the master never waits for the
    // clock.
    explicit TScriptedBus(std::deque<bool> sda) : sda_(std::move(sda)) {}
    bool GetSCL() override { return true; }
    bool GetSDA() override {
        ++sdaReads;
        // Once the script runs out, SDA reads high: no acknowledge.
        if (sda_.empty()) return true;
        const bool level = sda_.front();
        sda_.pop_front();
        return level;
    }
    void SetSCL(bool) override { ++changes; }
    void SetSDA(bool) override { ++changes; }
    void SetLines(bool, bool) override { ++changes; }
    int sdaReads = 0;
    int changes = 0;

private:
    std::deque<bool> sda_;
};

// Reads counts SDA reads, one per acknowledge clock: with {true, false} the first attempt goes
// unacknowledged and the second passes after 2 reads; three highs make the write fail with code -1
// after 3.
TEST(FTDII2CDevice, ByteIsSentUpToThreeTimesUntilAcknowledged) {
    const struct {
        std::deque<bool> Acks;  // SDA at each acknowledge clock
        bool Passes;
        int Reads;
    } cases[] = {
        {{false}, true, 1},
        {{true, false}, true, 2},
        {{true, true, false}, true, 3},
        {{true, true, true}, false, 3},
    };
    for (const auto& c : cases) {
        auto bus = std::make_shared<TScriptedBus>(c.Acks);
        TI2CDevice device(bus);
        int32_t code = 0;
        try {
            device.WriteBytes(ByteString("\x04", 1));
        } catch (const EDriverError& e) {
            code = e.Code;
        }
        EXPECT_EQ(code, c.Passes ? 0 : -1) << c.Reads;
        EXPECT_EQ(bus->sdaReads, c.Reads);
    }
}

TEST(FTDII2CDevice, CancelStopsAtTheNextBusCallUntilReset) {
    auto bus = std::make_shared<TScriptedBus>(std::deque<bool>{});
    TI2CDevice device(bus);
    device.CancelIO();
    // A pending cancel stops Start before it touches the bus, so no line changes are made.
    EXPECT_THROW(device.Start(), EAbort);
    EXPECT_EQ(bus->changes, 0);
    device.Reset();
    device.Start();
    // After Reset, Start runs and makes four line changes.
    EXPECT_EQ(bus->changes, 4);
}

}  // namespace
}  // namespace cronal::test
