/*
 * Hands the host's writes to Feed and its reads to Take; Read repeats Take and WaitOutput until
 * count bytes arrive or the real-time deadline passes, then returns whatever it has.
 */
#include "emulator/EmuEndpoint.h"

namespace cronal::emu {

TEmuEndpoint::TEmuEndpoint(std::shared_ptr<TEklzEmulator> emu) : emu_(std::move(emu)) {}

void TEmuEndpoint::Write(const ByteString& bytes) { emu_->Feed(bytes); }

ByteString TEmuEndpoint::ReadAvailable(size_t max) { return emu_->Take(max); }

ByteString TEmuEndpoint::Read(size_t count, int timeoutMs) {
    auto deadline = EmuClock::now() + std::chrono::milliseconds(timeoutMs);
    ByteString got = emu_->Take(count);
    while (got.size() < count) {
        if (EmuClock::now() >= deadline) break;
        emu_->WaitOutput(deadline);
        got += emu_->Take(count - got.size());
    }
    return got;
}

}  // namespace cronal::emu
