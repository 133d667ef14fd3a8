// A parallel port card with the LPT I2C cable and the emulated EKLZ behind it, in place of the
// machine's port: the registers of the card at its base address reach the cable, every other
// address reads as an empty bus (FF) and takes writes into nothing. A hook after every register
// access lets a test act at an exact point of a transaction. Shared by the tests and the benchmark.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "driver/connections/ConnectionI2C.h"
#include "driver/connections/Connections.h"
#include "driver/connections/GiveIO.h"
#include "driver/protocol/CrDevice.h"
#include "driver/protocol/ThreadPriority.h"
#include "emulator/EmuCore.h"
#include "emulator/i2c/I2CBusSlave.h"
#include "emulator/i2c/LptI2CCable.h"

namespace cronal::test {

class TSimulatedPort : public IPortAccess {
public:
    TSimulatedPort(std::shared_ptr<emu::TLptI2CCable> cable, uint32_t cardBase)
        : cable_(std::move(cable)), cardBase_(cardBase) {}

    void Open(uint32_t baseAddress) override {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        openedBase_ = baseAddress;
    }
    void Close() override {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }
    bool IsOpen() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return open_;
    }
    uint8_t ReadPort(uint32_t address) override {
        uint8_t value = 0xFF;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!open_) throw EGiveIOException("Файл не открыт");
            if (OnCard(address)) value = cable_->Read(address - cardBase_);
        }
        Accessed();
        return value;
    }
    void WritePort(uint32_t address, uint8_t value) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!open_) throw EGiveIOException("Файл не открыт");
            if (OnCard(address)) cable_->Write(address - cardBase_, value);
        }
        ++controlWrites_;
        Accessed();
    }

    uint32_t OpenedBase() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return openedBase_;
    }
    uint64_t Accesses() const { return accesses_; }
    uint64_t Writes() const { return controlWrites_; }
    // Called after every register access, on the thread that made it.
    void SetAfterAccess(std::function<void(uint64_t access)> hook) { hook_ = std::move(hook); }

private:
    bool OnCard(uint32_t address) const { return address >= cardBase_ && address < cardBase_ + 3; }
    void Accessed() {
        const uint64_t n = ++accesses_;
        if (hook_) hook_(n);
    }

    std::shared_ptr<emu::TLptI2CCable> cable_;
    const uint32_t cardBase_;
    mutable std::mutex mutex_;
    bool open_ = false;
    uint32_t openedBase_ = 0;
    std::atomic<uint64_t> accesses_ = 0;
    std::atomic<uint64_t> controlWrites_ = 0;
    std::function<void(uint64_t)> hook_;
};

// The exchange runs at the thread's own priority: a test must not hold a shared processor at
// real-time priority while it polls a simulated bus.
class TKeepPriority : public TThreadPriority {
public:
    bool Raise(std::string&) override { return true; }
    void Restore() override {}
};

// The emulated device on the bus, the cable on a card at cardBase, and the engine with the LPT
// I2C cable current under the given port name.
struct TI2CRig {
    explicit TI2CRig(uint32_t cardBase = 0x378, const std::string& portName = "378h, LPT1",
                     emu::TEklzConfig config = Config())
        : Emu(std::make_shared<emu::TEklzEmulator>(config)),
          Slave(std::make_shared<emu::TI2CBusSlave>(Emu)),
          Cable(std::make_shared<emu::TLptI2CCable>(Slave)),
          Port(std::make_shared<TSimulatedPort>(Cable, cardBase)),
          Connection(std::make_shared<TConnectionI2C>(Port)) {
        std::vector<ICrConnectionPtr> connections = CreateConnections();
        connections.at(1) = Connection;
        Device = std::make_unique<TCrDevice>(std::move(connections));
        Device->SetThreadPriorityControl(std::make_unique<TKeepPriority>());
        Device->SetConnectionIndex(1);
        Device->SetPortName(portName);
        // The rig's own timing, not the settings file's defaults: short waits, no signal delay.
        Device->SetByteTimeout(100);
        Device->SetSignalDelay(0);
    }

    static emu::TEklzConfig Config() {
        emu::TEklzConfig config;
        config.InitTimeMs = 0;
        return config;
    }

    std::shared_ptr<emu::TEklzEmulator> Emu;
    std::shared_ptr<emu::TI2CBusSlave> Slave;
    std::shared_ptr<emu::TLptI2CCable> Cable;
    std::shared_ptr<TSimulatedPort> Port;
    std::shared_ptr<TConnectionI2C> Connection;
    std::unique_ptr<TCrDevice> Device;
};

}  // namespace cronal::test
