#include "driver/connections/SerialHandshake.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "driver/protocol/CronalFrame.h"
#include "driver/protocol/DriverError.h"

namespace cronal {

namespace {

int64_t TickMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The longest answer a device sends: a frame of 255 data bytes, or a dump page after its frame.
constexpr int64_t LongestAnswerBytes = 2 + 255 + 1 + DumpPageSize;
// Below this speed the limit is measured as at this speed.
constexpr int64_t SlowestBaudRate = 1200;

}  // namespace

int32_t QuietWaitLimit(const TConnectionParams& params) {
    const int64_t baud = std::max<int64_t>(params.BaudRate, SlowestBaudRate);
    const int64_t lineTime = (LongestAnswerBytes * 10 * 1000 + baud - 1) / baud;  // 10 bits a byte
    return static_cast<int32_t>(std::max<int64_t>(params.ByteTimeout, 0) + lineTime);
}

void SettleLine(ISerialLine& line, int32_t probeTime) {
    if (!line.AnswerOutstanding()) return;
    int64_t limit;
    if (probeTime > 0) {
        line.BeforeProbe(probeTime);
        limit = 2 * int64_t(probeTime);
    } else {
        line.BeforePage();
        limit = QuietWaitLimit(line.LineParams());
    }
    const int64_t start = TickMs();
    for (;;) {
        try {
            line.ReadByte();  // logged like every byte received
        } catch (const EDriverError&) {
            break;  // nothing within the quiet gap: the line is quiet
        }
        if (TickMs() - start > limit) break;  // a line that never falls silent is not waited for
    }
    line.SetAnswerOutstanding(false);
}

namespace {

// The short time-outs of a probe, from its quiet wait to its ACK; the configured byte time-outs
// are put back however the write ends.
class TProbeTimeouts {
public:
    TProbeTimeouts(ISerialLine& line, int32_t probeTime) : line_(line), active_(probeTime > 0) {}
    ~TProbeTimeouts() {
        if (!active_) return;
        try {
            line_.BeforePage();
        } catch (const std::exception&) {
            // A cable that cannot take its time-outs back fails at its next read instead.
        }
    }
    TProbeTimeouts(const TProbeTimeouts&) = delete;
    TProbeTimeouts& operator=(const TProbeTimeouts&) = delete;

private:
    ISerialLine& line_;
    bool active_;
};

}  // namespace

void SendCommandOverLine(ISerialLine& line, TCrCommandRec& command, int32_t retryCount) {
    command.RxData.clear();
    const int32_t probeTime = command.AckTimeout;
    int32_t attempt = 0;
    for (;;) {
        if (++attempt > retryCount) RaiseNoLink();
        TProbeTimeouts restore(line, probeTime);
        SettleLine(line, probeTime);
        line.BeforeWrite();
        if (probeTime > 0) line.BeforeProbe(probeTime);
        line.SetAnswerOutstanding(true);  // from the write on, the device may answer
        line.Write(command.TxData);
        // Bytes other than ACK and NAK are line noise and are passed over. A byte that does
        // not come in time ends the exchange with the no-link error of ReadByte; so does noise
        // that goes on past the probe time of a probe.
        const int64_t sent = TickMs();
        uint8_t reply;
        do {
            reply = line.ReadByte();
            if (probeTime > 0 && reply != ACK && reply != NAK && TickMs() - sent >= probeTime) RaiseNoLink();
        } while (reply != ACK && reply != NAK);
        command.AckTime = static_cast<int32_t>(TickMs() - sent);
        if (reply == ACK) {
            // The device has the command now: from here on a lost answer is asked for again,
            // never by sending the command a second time.
            command.Acknowledged = true;
            break;
        }
        line.SetAnswerOutstanding(false);  // a NAK is the device's whole answer to that frame
    }
    command.RxData = ReadAnswerOverLine(line, command.Mode, command.Timeout, retryCount);
}

ByteString RepeatAnswerOverLine(ISerialLine& line, int32_t mode, int32_t timeout, int32_t retryCount,
                                ByteString& txData) {
    txData = ByteString(1, static_cast<char>(ENQ));
    SettleLine(line);
    line.SetAnswerOutstanding(true);
    line.Write(txData);
    return ReadAnswerOverLine(line, mode, timeout, retryCount);
}

ByteString ReadAnswerOverLine(ISerialLine& line, int32_t mode, int32_t timeout, int32_t retryCount) {
    line.BeforeAnswer(timeout);
    int32_t counter = 0;
    for (;;) {
        if (++counter > retryCount) {
            throw EDriverError(102, "Превышено максимальное количество попыток приема STX");
        }
        if (line.ReadByte() == STX) break;
    }
    const uint8_t length = line.ReadByte();
    // LEN 0 gives an empty answer; its checksum byte is left on the line for the next write's
    // wait to take.
    if (length == 0) return ByteString();
    ByteString answer;
    answer.reserve(2 + length + 1 + DumpPageSize);
    answer.push_back(static_cast<char>(STX));
    answer.push_back(static_cast<char>(length));
    answer += line.Read(length + 1);
    // A dump page follows its frame; a damaged frame may be the start of one, so its page
    // bytes are taken off the line too.
    if (mode == 1 || !TCronalFrame::CheckCRC(answer)) {
        line.BeforePage();
        answer += line.Read(DumpPageSize);
    }
    if (TCronalFrame::CheckCRC(answer)) line.SetAnswerOutstanding(false);
    return answer;
}

}  // namespace cronal
