// The byte-level handshake of the cables that carry the EKLZ frame as a serial byte stream
// (RS-232 and FTDI serial): the frame written until the device acknowledges it, and the answer
// frame read from its STX on.
#pragma once

#include <cstdint>

#include "common/Types.h"
#include "driver/protocol/CronalTypes.h"

namespace cronal {

// What a serial cable offers the handshake.
class ISerialLine {
public:
    virtual ~ISerialLine() = default;
    virtual void Write(const ByteString& data) = 0;  // logs and writes (dropping stale input)
    virtual ByteString Read(int32_t count) = 0;      // logs what came
    virtual uint8_t ReadByte() = 0;                  // one byte or the no-link error
    virtual void BeforeWrite() {}                    // time-outs for the ACK wait
    virtual void BeforeAnswer(int32_t timeout) {}    // time-outs for the wait for STX
    virtual void BeforePage() {}                     // time-outs for the 512 page bytes
};

// Writes the frame, waits for ACK or NAK (passing over line noise) and writes again after each
// NAK, at most retryCount writes in all; then reads the answer. Sets AckTime, and Acknowledged
// once ACK came, so that a lost answer is asked for again rather than the command sent twice.
void SendCommandOverLine(ISerialLine& line, TCrCommandRec& command, int32_t retryCount);

// Looks at no more than retryCount bytes for the STX (then error 102), reads LEN and the rest
// of the frame; in mode 1, or when the frame's checksum is wrong, the 512 page bytes after it.
// LEN 0 gives an empty answer.
ByteString ReadAnswerOverLine(ISerialLine& line, int32_t mode, int32_t timeout, int32_t retryCount);

}  // namespace cronal
