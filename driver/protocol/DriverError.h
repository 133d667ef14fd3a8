// The driver's error with a result code, and the shorthands for no link, cancel and a code.
#pragma once

#include <cstdint>
#include <string>

#include "common/Errors.h"

namespace cronal {

class EDriverError : public Exception {
public:
    EDriverError(int32_t code, const std::string& message) : Exception(message), Code(code) {}
    int32_t Code;
};

[[noreturn]] void RaiseNoLink();     // EDriverError(-1, "Нет связи с устройством")
[[noreturn]] void RaiseCancelled();  // EAbort("Операция отменена")
// EDriverError with the code and its text (GetErrorText, which is ErrorText for positive codes).
[[noreturn]] void RaiseError(int32_t code);

}  // namespace cronal
