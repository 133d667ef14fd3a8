// The test program's errors for a failed driver result: EDriverError carries the result code,
// EConnectionError the driver's description of a lost link.
#pragma once

#include <cstdint>
#include <string>

#include "common/Errors.h"

namespace cronal::tst {

class EDriverError : public Exception {
public:
    EDriverError(int32_t code, const std::string& message) : Exception(message), Code(code) {}
    int32_t Code;
};

class EConnectionError : public Exception {
public:
    explicit EConnectionError(const std::string& message) : Exception(message) {}
};

}  // namespace cronal::tst
