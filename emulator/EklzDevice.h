// The EKLZ device model: its state, its archive and the commands it answers. One call of Execute takes
// the data of one command frame (command code and parameters) and gives the data of the answer frame
// (result code and answer data); the line protocol around it lives in EmuLine.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/Types.h"
#include "emulator/ArchiveMemory.h"
#include "emulator/EklzReadOut.h"

namespace cronal::emu {

// Result codes the device gives.
enum : uint8_t {
    kOk = 0,
    kErrFormat = 1,      // malformed command or parameter
    kErrState = 2,       // the state does not allow the command
    kErrFailure = 3,     // the device is in failure
    kErrFull = 6,        // the archive area is full
    kErrDate = 7,        // wrong date or time
    kErrNoData = 8,      // no requested data (also the end of a read-out)
    kErrOverflow = 9,    // negative document total, too many departments, overflow
    kWarnNearlyFull = 0x80,
};

// Identity and timing a device starts with.
struct TEklzConfig {
    uint64_t Serial = 1234567;
    uint32_t CPSerial = 0x1A2B3C4D;
    std::string Version = "EK10.03.21";  // UTF-8; stored and answered in CP866
    int InitTimeMs = 3000;               // how long archive initialisation takes
};

// What survives a power loss (and is kept in the state file).
struct TEklzPersistent {
    uint64_t Serial = 0;
    uint32_t CPSerial = 0;
    ByteString Version;  // CP866
    uint8_t BaudCode = 2;
    uint8_t ByteTimeout = 0;
    bool Activated = false;
    bool ArchiveOpen = false;
    bool Failure = false;
    bool DayOpen = false;
    uint32_t Kpk = 0;           // number of the last KPK given
    uint32_t LastMacValue = 0;  // its value
    TEmuDateTime LastDate;      // date of the last document, day closing or activation
    uint64_t LastDocTotal = 0;
    uint16_t DayNumber = 0;     // the current (not yet closed) day
    uint64_t DayTotals[4] = {0, 0, 0, 0};
    uint32_t DayFirstOp = 0xFFFFFFFF;  // address of the day's first document record; none yet
};

// One answer of the device.
struct TDeviceAnswer {
    ByteString Data;        // result code, then the answer data
    bool DumpPage = false;  // Data is the result code and 512 page bytes
    int BusyMs = 0;         // how long the device works before answering
    int NewBaud = 0;        // a line speed that takes effect after this answer
};

// The baud rate of a rate code of command 0x02 (0 for an unknown code).
int BaudOfCode(int code);

class TEklzDevice;

// Whether a command runs while the device is in failure.
enum class TInFailure : uint8_t {
    No,
    Yes,
    InProgramming,  // only when the device was started in programming mode
};

// One command the device knows: its code, the request sizes it takes (the code byte included), the
// modes it runs in and the function that carries it out. A request of another size is refused with
// kErrFormat before the function sees it.
struct TDeviceCommand {
    using THandler = TDeviceAnswer (TEklzDevice::*)(uint8_t code, const ByteString& cmd);
    uint8_t Code;
    uint8_t MinSize, MaxSize;
    TInFailure InFailure;
    bool InProgramming;
    bool PageAnswer;  // every answer, a refusal too, carries a memory page
    THandler Handler;
};

class TEklzDevice {
public:
    explicit TEklzDevice(const TEklzConfig& config = {});

    // Every command the device knows, one row each; nullptr for a code it does not know.
    static std::span<const TDeviceCommand> Commands();
    static const TDeviceCommand* FindCommand(uint8_t code);

    TDeviceAnswer Execute(const ByteString& command);

    // Power and start mode. Losing power drops the open document, the read-out in progress and a pending
    // error code; the archive and the persistent counters stay. Power-on rescans the archive.
    void PowerOff();
    void PowerOn(bool programmingMode);
    bool Powered() const { return powered_; }
    bool ProgrammingMode() const { return programming_; }

    // Inspection and set-up for tests, the control channel and the state file.
    uint8_t Flags() const;
    int BaudRate() const { return BaudOfCode(st_.BaudCode); }
    const TEklzPersistent& State() const { return st_; }
    void RestoreState(const TEklzPersistent& state);
    void SetFailure(bool on) { st_.Failure = on; }
    // Makes the next answer carry this code, as command 0x2B does.
    void ForceNextCode(uint8_t code) { pendingCode_ = code; }
    void SetIdentity(std::optional<uint64_t> serial, std::optional<std::string> versionUtf8);
    TArchive& Archive() { return archive_; }
    const TArchive& Archive() const { return archive_; }
    TArchiveMemory& Memory() { return memory_; }
    bool DocumentOpen() const { return doc_.has_value(); }
    bool ReadOutOpen() const { return readOut_.has_value(); }
    void SetInitTime(int ms) { initTimeMs_ = ms; }
    // The configured line speed; false for a speed the device does not know.
    bool SetBaudRate(int baud);
    // The KPK value of a record: a keyed hash, six digits, the same for the same history.
    uint32_t MacValue(uint32_t number, const ByteString& record) const;

private:
    struct TOpenLine {
        uint8_t Department = 0;
        uint64_t Amount = 0, Quantity = 0;
    };
    struct TOpenText {
        uint8_t Binding = 0, Department = 0;
        ByteString Text;
    };
    struct TOpenDocument {
        uint8_t Type = 0;
        std::vector<TOpenLine> Lines;
        uint64_t Discount = 0, Markup = 0;
        std::vector<TOpenText> Texts;
        int64_t Total() const;
    };

    TDeviceAnswer Dispatch(uint8_t code, const ByteString& cmd);
    // Command handlers: the request has the size its row names.
    TDeviceAnswer Activate(uint8_t code, const ByteString& cmd);
    TDeviceAnswer InterfaceParams(uint8_t code, const ByteString& cmd);
    TDeviceAnswer DumpPage(uint8_t code, const ByteString& cmd);
    TDeviceAnswer FreeText(uint8_t code, const ByteString& cmd);
    TDeviceAnswer ReadOn(uint8_t code, const ByteString& cmd);
    TDeviceAnswer CancelAll(uint8_t code, const ByteString& cmd);
    TDeviceAnswer Status(uint8_t code, const ByteString& cmd);
    TDeviceAnswer TestArchive(uint8_t code, const ByteString& cmd);
    TDeviceAnswer CloseDay(uint8_t code, const ByteString& cmd);
    TDeviceAnswer CloseArchive(uint8_t code, const ByteString& cmd);
    TDeviceAnswer Register(uint8_t code, const ByteString& cmd);
    TDeviceAnswer SerialNumber(uint8_t code, const ByteString& cmd);
    TDeviceAnswer SerialText(uint8_t code, const ByteString& cmd);
    TDeviceAnswer DiscountMarkup(uint8_t code, const ByteString& cmd);
    TDeviceAnswer Storno(uint8_t code, const ByteString& cmd);
    TDeviceAnswer CloseDocument(uint8_t code, const ByteString& cmd);
    TDeviceAnswer StartReadOut(uint8_t code, const ByteString& cmd);
    TDeviceAnswer InitArchive(uint8_t code, const ByteString& cmd);
    TDeviceAnswer VersionText(uint8_t code, const ByteString& cmd);
    TDeviceAnswer ForceCode(uint8_t code, const ByteString& cmd);
    TDeviceAnswer WriteSerial(uint8_t code, const ByteString& cmd);
    TDeviceAnswer CpSerial(uint8_t code, const ByteString& cmd);
    TDeviceAnswer RikErrorCode(uint8_t code, const ByteString& cmd);
    TDeviceAnswer RikClose(uint8_t code, const ByteString& cmd);
    TDeviceAnswer LastKpk(uint8_t code, const ByteString& cmd);

    // Parses an operation block (department, quantity BCD 4, amount BCD 5) at pos.
    bool ParseBlock(const ByteString& cmd, size_t pos, TOpenLine& line) const;
    // Date (5 BCD) and operator at position 1; gives a result code other than 0 when refused.
    uint8_t ParseClosing(const ByteString& cmd, TEmuDateTime& date, uint8_t& op) const;
    bool CanRegister() const { return st_.Activated && st_.ArchiveOpen && !readOut_; }
    void ResetVolatile();

    TEklzPersistent st_;
    TArchiveMemory memory_;
    TArchive archive_;
    int initTimeMs_;
    bool powered_ = true;
    bool programming_ = false;
    std::optional<TOpenDocument> doc_;
    std::optional<TReadOut> readOut_;
    int pendingCode_ = -1;  // set by 0x2B for the next answer
};

}  // namespace cronal::emu
