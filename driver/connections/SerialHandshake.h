// The byte-level handshake of the cables that carry the EKLZ frame as a serial byte stream
// (RS-232, TCP serial and FTDI serial): the frame written until the device acknowledges it, and
// the answer frame read from its STX on.
//
// An answer carries nothing that ties it to its command, so the line must be clean before a
// frame goes out. After an exchange that ended before its whole answer was read (cancelled,
// timed out, a damaged answer given up), the device may still be sending: its ACK, its answer or
// the rest of one. The next write therefore first lets the line fall quiet and drops what comes,
// and only then purges and writes.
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
    virtual void BeforePage() {}                     // byte time-outs: page bytes, quiet wait
    // Byte time-outs of `wait` ms for the short waits of a probe (its ACK, the quiet line before
    // it); BeforePage puts the configured ones back.
    virtual void BeforeProbe(int32_t wait) {}
    // The settings the wait for a quiet line is measured with (byte time-out, baud rate).
    virtual const TConnectionParams& LineParams() const = 0;

    // Set from the write of a frame or an answer request until a whole answer with a correct
    // checksum (or a NAK) has been read from the device.
    bool AnswerOutstanding() const { return answerOutstanding_; }
    void SetAnswerOutstanding(bool value) { answerOutstanding_ = value; }

private:
    bool answerOutstanding_ = false;
};

// Writes the frame, waits for ACK or NAK (passing over line noise) and writes again after each
// NAK, at most retryCount writes in all; then reads the answer. Sets AckTime, and Acknowledged
// once ACK came, so that a lost answer is asked for again rather than the command sent twice.
// A probe (command.AckTimeout > 0) waits that long for each ACK, in all, and lets a line that is
// not clean fall quiet for no longer than that (SettleLine with the probe time).
void SendCommandOverLine(ISerialLine& line, TCrCommandRec& command, int32_t retryCount);

// Asks the device for its last answer again (ENQ, which txData receives) and reads it.
ByteString RepeatAnswerOverLine(ISerialLine& line, int32_t mode, int32_t timeout, int32_t retryCount,
                                ByteString& txData);

// Looks at no more than retryCount bytes for the STX (then error 102), reads LEN and the rest
// of the frame; in mode 1, or when the frame's checksum is wrong, the 512 page bytes after it.
// LEN 0 gives an empty answer. An answer whose checksum holds leaves the line clean.
ByteString ReadAnswerOverLine(ISerialLine& line, int32_t mode, int32_t timeout, int32_t retryCount);

// When the line is not clean (see above): reads and drops bytes until none has come for a byte
// time-out, for no longer than the longest answer takes at the line speed plus a byte time-out.
// Before a probe (probeTime > 0) the quiet gap is the probe time and the whole wait at most twice
// that, so that a search over a silent port is not slowed by it; the probe's time-outs then stay
// set for its write (the caller puts the configured ones back). A cancel ends the wait with the
// abort error and leaves the line as it was.
void SettleLine(ISerialLine& line, int32_t probeTime = 0);

// The longest the wait for a quiet line may take with these settings, in milliseconds.
int32_t QuietWaitLimit(const TConnectionParams& params);

}  // namespace cronal
