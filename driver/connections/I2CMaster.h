// The bit sequences of the EKLZ I2C transaction, shared by the masters of the cables: start, stop,
// a byte out with its acknowledge clock, a byte in, and the bus check with its bus clear. Derived
// gives the line operations SDAHigh, SDALow, SCLHigh (which waits out clock stretching), SCLLow,
// ReadSDA and ReadSCL, its wait limit in ms (WaitLimit()), and how a level wait spins before it
// polls with pauses (SpinPeriod, PollPause).
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "common/Errors.h"
#include "common/Types.h"
#include "driver/protocol/CronalFrame.h"
#include "driver/protocol/DriverError.h"
#include "driver/protocol/ResultCodes.h"

namespace cronal {

template <class Derived>
class TI2CMaster {
public:
    void Start() {  // SDA falls while SCL is high
        Lines().SDAHigh();
        Lines().SCLHigh();
        Lines().SDALow();
        Lines().SCLLow();
    }
    void Stop() {  // SDA rises while SCL is high
        Lines().SCLLow();
        Lines().SDALow();
        Lines().SCLHigh();
        Lines().SDAHigh();
    }
    // Eight bits, most significant first; every byte is acknowledged.
    uint8_t ReadByte() {
        Lines().SCLLow();
        Lines().SDAHigh();
        uint8_t value = 0;
        for (int bit = 0; bit < 8; ++bit) {
            Lines().SCLHigh();
            value = static_cast<uint8_t>((value << 1) | (Lines().ReadSDA() ? 1 : 0));
            Lines().SCLLow();
        }
        Lines().SDALow();
        Lines().SCLHigh();
        Lines().SCLLow();
        Lines().SDAHigh();
        return value;
    }
    // Both lines released and free: SCL not high in time is no link; SDA not high in time gets
    // nine clocks to come free (bus clear) and is no link when it does not; SCL pulled low again
    // once SDA is free means the device must be restarted.
    void BusCheck() {
        Lines().SDAHigh();
        Lines().SCLHigh();
        if (!WaitFor(&Derived::ReadSDA, true) && !ClearBus()) RaiseNoLink();
        if (!WaitFor(&Derived::ReadSCL, true)) throw Exception("Необходимо перезапустить ЭКЛЗ");
    }

protected:
    // Eight bits, most significant first, and the acknowledge clock; true when acknowledged.
    bool SendByte(uint8_t value) {
        for (int bit = 7; bit >= 0; --bit) {
            if (value & (1u << bit))
                Lines().SDAHigh();
            else
                Lines().SDALow();
            Lines().SCLHigh();
            Lines().SCLLow();
        }
        Lines().SDAHigh();
        Lines().SCLHigh();
        const bool acknowledged = !Lines().ReadSDA();
        Lines().SCLLow();
        return acknowledged;
    }
    // Reads the line until it has the level; false when the wait limit passed first.
    bool WaitFor(bool (Derived::*read)(), bool level) {
        using Clock = std::chrono::steady_clock;
        const auto started = Clock::now();
        const auto limit = std::chrono::milliseconds(Lines().WaitLimit());
        for (;;) {
            if ((Lines().*read)() == level) return true;
            const auto waited = Clock::now() - started;
            if (waited > limit) return false;
            if (waited > Derived::SpinPeriod) std::this_thread::sleep_for(Derived::PollPause);
        }
    }

private:
    Derived& Lines() { return static_cast<Derived&>(*this); }

    // A read that ended half-way (cancelled, or no STX in time) can leave the device in the middle
    // of sending a byte, holding SDA low for a 0 bit until it is clocked on. Up to nine clocks let it
    // finish the byte and see no acknowledge; a STOP then puts it back to waiting for a START. True
    // when SDA came free.
    bool ClearBus() {
        for (int clock = 0; clock < 9 && !Lines().ReadSDA(); ++clock) {
            Lines().SCLLow();
            Lines().SCLHigh();
        }
        if (!Lines().ReadSDA()) return false;
        Stop();
        return Lines().ReadSDA();
    }
};

// The answer of a read transaction, from the bytes after the read address: bytes are read until STX
// (no STX within retryCount bytes is an error), then the length, the data and the CRC; a dump page
// follows its frame in mode 1, and a damaged frame may be the start of one. Length 0 gives nothing.
template <class ReadByteFn>
ByteString ReadI2CAnswer(int32_t mode, int32_t retryCount, ReadByteFn readByte) {
    ByteString answer;
    int32_t counter = 0;
    for (;;) {
        if (++counter > retryCount) RaiseError(ResultMaxStxRetries);
        if (readByte() == STX) break;
    }
    const uint8_t length = readByte();
    if (length == 0) return answer;
    answer.reserve(2 + length + 1 + DumpPageSize);
    answer.push_back(static_cast<char>(STX));
    answer.push_back(static_cast<char>(length));
    for (int i = 0; i <= length; ++i) answer.push_back(static_cast<char>(readByte()));
    if (mode == 1 || !TCronalFrame::CheckCRC(answer)) {
        for (int i = 0; i < DumpPageSize; ++i) answer.push_back(static_cast<char>(readByte()));
    }
    return answer;
}

}  // namespace cronal
