#include "driver/connections/SerialHandshake.h"

#include <chrono>

#include "driver/protocol/CronalFrame.h"
#include "driver/protocol/DriverError.h"

namespace cronal {

namespace {

int64_t TickMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void SendCommandOverLine(ISerialLine& line, TCrCommandRec& command, int32_t retryCount) {
    command.RxData.clear();
    int32_t attempt = 0;
    for (;;) {
        if (++attempt > retryCount) RaiseNoLink();
        line.BeforeWrite();
        line.Write(command.TxData);
        // Bytes other than ACK and NAK are line noise and are passed over. A byte that does
        // not come in time ends the exchange with the no-link error of ReadByte.
        const int64_t sent = TickMs();
        uint8_t reply;
        do {
            reply = line.ReadByte();
        } while (reply != ACK && reply != NAK);
        command.AckTime = static_cast<int32_t>(TickMs() - sent);
        if (reply == ACK) {
            // The device has the command now: from here on a lost answer is asked for again,
            // never by sending the command a second time.
            command.Acknowledged = true;
            break;
        }
    }
    command.RxData = ReadAnswerOverLine(line, command.Mode, command.Timeout, retryCount);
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
    return answer;
}

}  // namespace cronal
