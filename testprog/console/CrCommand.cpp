/*
 * Implements the console's command entries and their report. A normal command's Execute sends the
 * code byte plus EncodeInputs through the device, keeps the bytes exchanged and the result text,
 * and decodes the outputs only on success. The ENQ entry instead reads the device's last answer.
 * TCrCommands owns entries as unique_ptrs and keeps each entry's owner_ pointing back to its list,
 * which Move uses to take an entry from one list into another. BuildReport lays out the caption,
 * result, timing, parameters and hex protocol from the state Execute left.
 */
#include "testprog/console/CrCommand.h"

#include <chrono>
#include <cstdio>

#include "common/Errors.h"
#include "common/LogFile.h"
#include "common/StrUtils.h"
#include "testprog/DriverError.h"
#include "common/Format.h"

namespace cronal::tst {

namespace {

// Zero-padded day.month.year hour:minute:second, such as 05.03.2009 07:04:09.
std::string DateTimeText(const TDateTime& t) {
    return Format("%.2d.%.2d.%.4d %.2d:%.2d:%.2d", t.Day, t.Month, t.Year, t.Hour, t.Minute, t.Second);
}

// Measures the call and stores its duration however it ends.
class TDurationGuard {
public:
    // The destructor stores the elapsed milliseconds, so Duration is set even when Execute leaves
    // by an exception.
    explicit TDurationGuard(int64_t& target) : target_(target), start_(std::chrono::steady_clock::now()) {}
    ~TDurationGuard() {
        target_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_)
                      .count();
    }

private:
    int64_t& target_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace

// ---- TCrCommand ----

TCrCommand::TCrCommand(std::string name) : Name(std::move(name)), commands_(std::make_unique<TCrCommands>(this)) {}

TCrCommand::~TCrCommand() = default;

ByteString TCrCommand::EncodeInputs() const {
    ByteString bytes;
    int textLength = -1;  // the last length parameter: the size of a text without its own size
    for (const auto& p : InputParams) {
        if (p->Data.Type == ptLength) {
            // One byte on the wire: a longer text would not match the length sent.
            int64_t n = ParamToInt64(p->Data.Value);
            if (n < 0)
                throw EDriverError(106, Format("Неверное значение параметра \"%s\". %lld < 0", p->Data.Name.c_str(),
                                               static_cast<long long>(n)));
            // Checked before the value is used: a value of 300 raises error 106 ending in "300 >
            // 255".
            if (n > 255)
                throw EDriverError(106, Format("Неверное значение параметра \"%s\". %lld > 255",
                                               p->Data.Name.c_str(), static_cast<long long>(n)));
            // Every later ptText input is encoded with this length until another length parameter
            // comes; texts before the first length, and every other type, get -1.
            textLength = static_cast<int>(n);
        }
        bytes += p->Encode(p->Data.Type == ptText ? textLength : -1);
    }
    return bytes;
}

void TCrCommand::DecodeOutputs(const ByteString& answer) {
    // A working copy, because each Decode takes its bytes from the front of data and so outputs
    // are read in list order.
    ByteString data = answer;
    for (auto& p : OutputParams) p->Decode(data);
}

// ---- TCrNormalCommand ----

std::string TCrNormalCommand::GetCaption() const { return Format("0x%.2x - %s", Code, Name.c_str()); }

ByteString TCrNormalCommand::CommandBytes() const { return ByteString(1, static_cast<char>(Code)) + EncodeInputs(); }

int32_t TCrNormalCommand::Execute(ICrDevice& device) {
    StartTime = TDateTime::Now();
    // Declared before the try so the measured time covers encoding and the exchange, including a
    // throw from either.
    TDurationGuard duration(Duration);
    try {
        // A command refused before sending shows no exchange of an earlier run.
        TxData.clear();
        RxData.clear();
        ByteString bytes = CommandBytes();
        ByteString answer;
        int32_t r = device.SendCommand(bytes, answer);
        // Copied whatever the result, so the report's protocol shows what went over the wire even
        // for a failed command.
        TxData = device.TxData();
        RxData = device.RxData();
        ResultCode = r;
        ResultText = Format("%d, %s", r, device.DescribeResult(r).c_str());
        if (device.Succeeded(r)) {
            Logger().Debug(ResultText);
            // Outputs are decoded only on success; after a failure they keep the values of an
            // earlier run.
            DecodeOutputs(answer);
        } else {
            Logger().Error(ResultText);
        }
        return r;
    } catch (const std::exception& e) {
        // The text is kept for the report and the exception rethrown; the runner then stores the
        // same message as its ErrorText.
        ResultText = e.what();
        throw;
    }
}

// ---- TCrENQCommand ----

int32_t TCrENQCommand::Execute(ICrDevice& device) {
    StartTime = TDateTime::Now();
    TDurationGuard duration(Duration);
    TxData.clear();
    RxData.clear();
    // Asks for the last answer without sending a command, so TxData stays empty.
    int32_t r = device.ReadAnswer();
    RxData = device.RxData();
    // Decodes from the raw RxData frame, unlike a normal command, which decodes the answer that
    // SendCommand returned.
    if (device.Succeeded(r)) DecodeOutputs(RxData);
    ResultCode = r;
    // The driver's own codes are negative: printed as signed numbers, not as 0xffff...
    ResultText = r < 0 ? Format("%d, %s", r, device.ResultDescription().c_str())
                       : Format("0x%.2xh, %s", static_cast<unsigned>(r), device.ResultDescription().c_str());
    return r;
}

// ---- TCrCommands ----

TCrCommands::~TCrCommands() = default;

void TCrCommands::Insert(std::unique_ptr<TCrCommand> command) {
    // owner_ always points at the list holding the entry; Move depends on it to find where the
    // entry comes from.
    command->owner_ = this;
    items_.push_back(std::move(command));
}

// Hands back ownership with owner_ cleared, or null when the entry is not in this list.
std::unique_ptr<TCrCommand> TCrCommands::Remove(TCrCommand& command) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->get() == &command) {
            std::unique_ptr<TCrCommand> owned = std::move(*it);
            items_.erase(it);
            owned->owner_ = nullptr;
            return owned;
        }
    }
    return nullptr;
}

void TCrCommands::Move(TCrCommand& command) {
    // An entry that is in no list is left where it is.
    if (!command.owner_) return;
    // Within the same list the entry is removed and inserted again, so it ends up last.
    Insert(command.owner_->Remove(command));
}

// ---- Report ----

std::vector<std::string> ProtocolLines(const std::string& prefix, const ByteString& data) {
    std::vector<std::string> lines;
    // Twenty bytes give two lines: the first 16 bytes, then the remaining 4.
    for (size_t offset = 0; offset < data.size(); offset += 16) lines.push_back(prefix + StrToHex(data.substr(offset, 16)));
    return lines;
}

namespace {

void AddParams(const TCrParameters& params, const std::string& title, TReportDocument& report) {
    report.SetIndent(10, 0);
    // The tab stop is six times the widest name's width, so the values line up after the names.
    report.SetTabStops({6 * params.NameWidth()});
    report.AddLine(title, fonts::Arial(12, true));
    report.SetIndent(0, 20);
    for (const auto& p : params) {
        std::string text = p->Data.Name + ":\t" + p->Data.Text;
        // A dump listing spans several lines; each is a line of the report.
        size_t start = 0;
        for (;;) {
            size_t end = text.find("\r\n", start);
            report.AddLine(text.substr(start, end == std::string::npos ? std::string::npos : end - start),
                           fonts::Courier(10));
            if (end == std::string::npos) break;
            start = end + 2;
        }
    }
}

}  // namespace

void BuildReport(const TCrCommand& command, bool succeeded, TReportDocument& report) {
    report.Clear();
    report.SetIndent(10, 0);
    report.SetTabStops({120});
    report.AddLine();
    report.AddLine(command.GetCaption(), fonts::Arial(16, true));
    report.AddLine();

    report.SetIndent(0, 20);
    // Label and value are set in different fonts on the same line.
    report.AddLine("Результат:\t", fonts::Arial(10), command.ResultText, fonts::Arial(11, true));
    report.AddLine("Дата и время:\t" + DateTimeText(command.StartTime), fonts::Arial(10));
    report.AddLine(Format("Время выполнения:%s%lld мс.", "\t", static_cast<long long>(command.Duration)),
                   fonts::Arial(10));
    report.AddLine();

    // Inputs are listed only when at least one is visible; outputs only on success, since only
    // then were they decoded.
    if (command.InputParams.VisibleCount() > 0) AddParams(command.InputParams, "Входные параметры:", report);
    if (succeeded) {
        report.SetIndent(0, 20);
        report.AddLine();
        AddParams(command.OutputParams, "Выходные параметры:", report);
    }

    report.SetIndent(10, 0);
    report.AddLine();
    report.AddLine("Протокол", fonts::Arial(12, true));
    report.SetIndent(0, 20);
    for (const auto& line : ProtocolLines("-> ", command.TxData)) report.AddLine(line, fonts::Courier(10));
    for (const auto& line : ProtocolLines("<- ", command.RxData)) report.AddLine(line, fonts::Courier(10));
}

}  // namespace cronal::tst
