// The texts of the status page: the lines of the two status records and the "full status" chain
// (version, serial number, both statuses, the activation summary), shared by the status page and
// `cronal status`.
#pragma once

#include <string>
#include <vector>

#include "testprog/CrDevice.h"

namespace cronal::tst {

// "Итог документа : %.2f" ... "Флаги ЭКЛЗ     : 0x%.2X, %s"; with flagsTextOnly the last line is
// "Флаги ЭКЛЗ     : %s" with the flags text alone.
std::vector<std::string> Status1Lines(const TCrStatus1& status, bool flagsTextOnly);
std::vector<std::string> Status2Lines(const TCrStatus2& status);

struct TFullStatus {
    std::vector<std::string> Lines;
    int32_t Code = 0;           // the result of the step that ended the chain (0: all ran)
    std::string Step;           // that step's driver member, when one failed
    std::string Description;    // its ResultDescription
    TCrStatus1 Status1;         // Valid when it was read
    // What the chain read, for front ends that show values rather than lines.
    std::string Version;                  // when ReadVersion succeeded
    std::string Serial;                   // when ReadSerialTxt succeeded
    TCrStatus2 Status2;                   // Valid when it was read
    std::vector<std::string> Activation;  // the activation summary's lines, when both reads succeeded
};

// Runs the chain: each step only when the previous one returned 0. A complete chain ends with
// ClearResult; after a failed step the driver's result stays that failure.
TFullStatus ReadFullStatus(ICrDevice& device);

}  // namespace cronal::tst
