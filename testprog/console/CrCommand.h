// The entries of the command console's catalogue: a group (the base class), a normal command that
// is sent as its code followed by the encoded inputs, and the "ENQ" entry that asks the device for
// its last answer again. After Execute an entry holds the bytes exchanged, the result, the time
// taken and the decoded outputs, from which BuildReport makes the console's report.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/DateUtils.h"
#include "common/Types.h"
#include "testprog/CrDevice.h"
#include "testprog/console/CrParameter.h"
#include "testprog/ReportDocument.h"

namespace cronal::tst {

class TCrCommands;

class TCrCommand {
public:
    explicit TCrCommand(std::string name = {});
    virtual ~TCrCommand();
    TCrCommand(const TCrCommand&) = delete;
    TCrCommand& operator=(const TCrCommand&) = delete;

    std::string Name;
    ByteString TxData;
    ByteString RxData;
    int64_t Duration = 0;  // milliseconds of the last execution
    std::string ResultText;
    int32_t ResultCode = 0;
    TCrParameters InputParams;
    TCrParameters OutputParams;
    TDateTime StartTime;

    TCrCommands& Commands() { return *commands_; }
    const TCrCommands& Commands() const { return *commands_; }
    TCrCommands* Owner() const { return owner_; }

    virtual std::string GetCaption() const { return Name; }
    // A group does nothing and returns 0.
    virtual int32_t Execute(ICrDevice& device) { return 0; }
    virtual bool IsGroup() const { return true; }
    virtual bool HasCode() const { return false; }
    virtual uint8_t CodeByte() const { return 0; }

    // The bytes after the code: every input in list order, visible or not, range-checked first.
    ByteString EncodeInputs() const;
    // The answer data into the outputs, each taking its bytes from the front.
    void DecodeOutputs(const ByteString& answer);

private:
    friend class TCrCommands;
    TCrCommands* owner_ = nullptr;
    std::unique_ptr<TCrCommands> commands_;
};

class TCrNormalCommand : public TCrCommand {
public:
    TCrNormalCommand(uint8_t code, std::string name) : TCrCommand(std::move(name)), Code(code) {}

    uint8_t Code;

    std::string GetCaption() const override;  // "0x%.2x - %s"
    int32_t Execute(ICrDevice& device) override;
    bool IsGroup() const override { return false; }
    bool HasCode() const override { return true; }
    uint8_t CodeByte() const override { return Code; }
    // The whole command: the code byte and the encoded inputs.
    ByteString CommandBytes() const;
};

class TCrENQCommand : public TCrCommand {
public:
    TCrENQCommand() : TCrCommand("ENQ, Получение последнего ответа") {}
    int32_t Execute(ICrDevice& device) override;
    bool IsGroup() const override { return false; }
};

// An ordered list that owns its entries.
class TCrCommands {
public:
    explicit TCrCommands(TCrCommand* parent = nullptr) : parent_(parent) {}
    ~TCrCommands();
    TCrCommands(const TCrCommands&) = delete;
    TCrCommands& operator=(const TCrCommands&) = delete;

    template <class T>
    T& Add(std::unique_ptr<T> command) {
        T& ref = *command;
        Insert(std::move(command));
        return ref;
    }
    // Moves an entry of another list (or of this one) to the end of this list.
    void Move(TCrCommand& command);
    size_t Count() const { return items_.size(); }
    TCrCommand& operator[](size_t index) { return *items_[index]; }
    const TCrCommand& operator[](size_t index) const { return *items_[index]; }
    TCrCommand* Parent() const { return parent_; }

    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    void Insert(std::unique_ptr<TCrCommand> command);
    std::unique_ptr<TCrCommand> Remove(TCrCommand& command);
    TCrCommand* parent_;
    std::vector<std::unique_ptr<TCrCommand>> items_;
};

// The console's report of the last run. `succeeded`: the run ended without an error and the device
// reported success; only then the outputs are listed.
void BuildReport(const TCrCommand& command, bool succeeded, TReportDocument& report);
// Hex lines of 16 bytes each, prefixed ("-> " or "<- ").
std::vector<std::string> ProtocolLines(const std::string& prefix, const ByteString& data);

}  // namespace cronal::tst
