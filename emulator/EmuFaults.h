// Faults the emulator can be asked to inject on the line, each for a counted number of frames or
// answers. A fault is described by a short text, the same on the command line, in the control channel
// and from tests:
//   nak:N            NAK the next N frames that arrive with a correct checksum (they are not executed)
//   bad-crc[:N]      damage the checksum of the next N answers
//   noise:K[:N]      send K noise bytes before the STX of the next N answers
//   drop[:N]         execute the next N commands but send no answer (the ACK still goes out)
//   delay:MS[:N]     hold the next N answers back for MS milliseconds
//   ack-delay:MS[:N] send the ACK of the next N frames MS milliseconds late (a slow device); their
//                    answers follow it
//   stall:B[:MS]     send only the first B bytes of the next answer, the rest MS milliseconds later
//                    (never, when MS is left out)
//   error:CODE       the next command's answer carries CODE (as command 0x2B does)
//   clear            forget every pending fault
#pragma once

#include <optional>
#include <string>

namespace cronal::emu {

struct TFaultPlan {
    int NakFrames = 0;
    int BadCrcAnswers = 0;
    int NoiseAnswers = 0;
    int NoiseBytes = 0;
    int DropAnswers = 0;
    int DelayAnswers = 0;
    int DelayMs = 0;
    int AckDelayFrames = 0;
    int AckDelayMs = 0;
    int StallAnswers = 0;
    int StallAfter = 0;
    int StallMs = -1;  // -1: the rest of the answer is never sent
    int ErrorCode = -1;  // taken by the device model for its next answer

    bool Any() const;
    std::string Describe() const;
};

// Adds the fault the text describes to the plan; the error text when it is not understood.
std::optional<std::string> AddFault(TFaultPlan& plan, const std::string& faultText);

}  // namespace cronal::emu
