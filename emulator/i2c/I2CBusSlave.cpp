/*
 * Models the device as a bit-level slave on a two-wire bus. The master's levels are stored, the
 * slave's own drive comes from its state and any armed hang, and the bus is the AND of the two.
 * Drive and Sense first let a finished device release the bus, then Step compares bus levels
 * before and after each change to find START, STOP and clock edges. Bits are sampled on rising SCL
 * and acted on at falling SCL, where the slave changes its own SDA. A write frame goes to the
 * device at STOP, and a read pulls answer bytes from it one at a time.
 */
#include "emulator/i2c/I2CBusSlave.h"

namespace cronal::emu {

TI2CBusSlave::TI2CBusSlave(std::shared_ptr<TEklzEmulator> emu) : device_(std::move(emu)) {}

// A hang overrides everything, Busy holds both lines low, and otherwise SCL is released and SDA
// follows sdaOut_.
TI2CLines TI2CBusSlave::SlaveLines() const {
    switch (hang_) {
        case THang::HoldData: return {true, false};
        case THang::HoldClock: return {false, true};
        case THang::None: break;
    }
    if (state_ == TState::Busy) return {false, false};
    return {true, sdaOut_};
}

TI2CLines TI2CBusSlave::Bus() const {
    const TI2CLines slave = SlaveLines();
    return {master_.SCL && slave.SCL, master_.SDA && slave.SDA};
}

// The device lets the bus go once its answer is ready. A line the slave lets go is no edge of
// the master's: the bus simply takes the new levels.
void TI2CBusSlave::Settle() {
    // Busy is entered only in OnStop, so this is the device finishing a command.
    if (state_ == TState::Busy && !device_.Busy()) {
        state_ = TState::Idle;
        sdaOut_ = true;
    }
    bus_ = Bus();
}

TI2CLines TI2CBusSlave::Drive(TI2CLines master) {
    std::lock_guard<std::mutex> lock(mutex_);
    Settle();
    // Splits a change of both lines into two steps. For example, going from {SCL low, SDA high} to
    // {high, low} passes through {low, low}: data changes under a low clock, then the clock rises,
    // so no START is seen.
    if (master.SCL != master_.SCL && master.SDA != master_.SDA) {
        // Data before a rising clock, clock before changing data: no START or STOP from it.
        Step(master.SCL ? TI2CLines{master_.SCL, master.SDA} : TI2CLines{master.SCL, master_.SDA});
    }
    Step(master);
    return bus_;
}

void TI2CBusSlave::Step(TI2CLines master) {
    // Edges are judged on the bus, including the slave's own drive, not on the master's lines
    // alone.
    const TI2CLines before = bus_;
    master_ = master;
    const TI2CLines after = Bus();
    if (before.SCL && after.SCL && before.SDA != after.SDA) {
        if (after.SDA)
            OnStop();
        else
            OnStart();
    } else if (!before.SCL && after.SCL) {
        OnClockRise(after.SDA);
    } else if (before.SCL && !after.SCL) {
        OnClockFall();
    }
    // Picks up any new sdaOut_ or state, so the next step's "before" includes the slave's answer.
    bus_ = Bus();
}

TI2CLines TI2CBusSlave::Sense() {
    std::lock_guard<std::mutex> lock(mutex_);
    Settle();
    const TI2CLines seen = bus_;
    // The caller is given the levels from before the switch, so it reads SCL high once and sees it
    // held low from the next read on.
    if (hang_ == THang::HoldData && seen.SCL) {
        hang_ = THang::HoldClock;
        bus_ = Bus();
    }
    return seen;
}

TI2CLines TI2CBusSlave::MasterLines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return master_;
}

void TI2CBusSlave::OnStart() {
    ++counts_.Starts;
    // A write transaction cut short by a new START is dropped: the device takes a frame at STOP.
    state_ = TState::Receive;
    transaction_ = TTransaction::None;
    // The next 8 bits are taken as an address byte, even after a repeated START in the middle of a
    // read.
    addressByte_ = true;
    bits_ = 0;
    shift_ = 0;
    sdaOut_ = true;
    frame_.clear();
}

void TI2CBusSlave::OnStop() {
    ++counts_.Stops;
    // Address-only writes, reads and transactions for another address (transaction_ stays None)
    // hand nothing to the device.
    const bool command = transaction_ == TTransaction::Write && !frame_.empty();
    state_ = TState::Idle;
    transaction_ = TTransaction::None;
    sdaOut_ = true;
    if (!command) return;
    ++counts_.Frames;
    device_.Write(frame_);
    frame_.clear();
    if (device_.Busy()) state_ = TState::Busy;
}

void TI2CBusSlave::OnClockRise(bool sda) {
    if (state_ == TState::Receive) {
        shift_ = static_cast<uint8_t>((shift_ << 1) | (sda ? 1 : 0));
        ++bits_;
    } else if (state_ == TState::AckIn) {
        // A low SDA on the ninth clock is the master's acknowledge.
        masterAck_ = !sda;
    }
}

void TI2CBusSlave::LoadByte() {
    shift_ = device_.ReadByte();
    ++counts_.BytesSent;
    bits_ = 0;
    state_ = TState::Transmit;
    // The first bit is put out at a falling edge, so it is stable before the next rising clock.
    sdaOut_ = (shift_ & 0x80) != 0;
}

void TI2CBusSlave::OnClockFall() {
    switch (state_) {
        case TState::Receive:
            if (bits_ < 8) return;
            if (addressByte_) {
                counts_.AddressBytes.push_back(static_cast<char>(shift_));
                // The high 7 bits are the address and bit 0 is read/write: 05h selects address 2
                // for reading, 04h for writing.
                if ((shift_ >> 1) != address_) {
                    state_ = TState::Ignore;
                    sdaOut_ = true;
                    return;
                }
                transaction_ = (shift_ & 1) ? TTransaction::Read : TTransaction::Write;
                if (transaction_ == TTransaction::Read) device_.StartRead();
            } else {
                // The frame so far is kept and transaction_ stays Write, so STOP still hands over
                // the first kMaxFrame bytes.
                if (frame_.size() >= kMaxFrame) {
                    state_ = TState::Ignore;
                    sdaOut_ = true;
                    return;
                }
                frame_.push_back(static_cast<char>(shift_));
                ++counts_.BytesWritten;
            }
            state_ = TState::AckOut;
            // Acknowledges by pulling SDA low for the ninth clock.
            sdaOut_ = false;
            return;
        case TState::AckOut:
            sdaOut_ = true;
            if (transaction_ == TTransaction::Read) {
                LoadByte();
            } else {
                state_ = TState::Receive;
                addressByte_ = false;
                bits_ = 0;
                shift_ = 0;
            }
            return;
        // bits_ counts the bits already clocked out; after the first, shift_ << 1 puts bit 6 on
        // SDA.
        case TState::Transmit:
            ++bits_;
            if (bits_ == 8) {
                state_ = TState::AckIn;
                sdaOut_ = true;
                masterAck_ = false;
            } else {
                sdaOut_ = ((shift_ << bits_) & 0x80) != 0;
            }
            return;
        case TState::AckIn:
            if (masterAck_) {
                LoadByte();
            } else {
                // No acknowledge: the slave stays off the bus until the next START or STOP.
                state_ = TState::Ignore;
                sdaOut_ = true;
            }
            return;
        case TState::Idle:
        case TState::Ignore:
        case TState::Busy:
            return;
    }
}

void TI2CBusSlave::SetAddress(uint8_t address) {
    std::lock_guard<std::mutex> lock(mutex_);
    address_ = address;
}

void TI2CBusSlave::Hang() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Takes effect when the bus is next worked out, at the following Drive or Sense.
    hang_ = THang::HoldData;
}

void TI2CBusSlave::ClearFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    hang_ = THang::None;
    // Also abandons any transaction and Busy; transaction_ None keeps a pending frame from being
    // delivered at STOP.
    state_ = TState::Idle;
    transaction_ = TTransaction::None;
    sdaOut_ = true;
    bus_ = Bus();
}

TI2CSlaveCounts TI2CBusSlave::Counts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
}

}  // namespace cronal::emu
