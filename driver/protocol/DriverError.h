// The driver's error with a result code, the shorthands for no link, cancel and a code, and the
// one reading of any exception as a result code and text.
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

// A failure as the driver reports it: the result code and its text.
struct TFailure {
    int32_t Code;
    std::string Text;
    bool Coded;  // the exception carried the code itself (EDriverError)
};

// The exception being handled as a failure: EDriverError its code and message, EAbort -2 with its
// message, any other std::exception -100 with its message, anything else -100 with
// "Неизвестная ошибка". Call it only inside a catch block.
TFailure CurrentFailure();

}  // namespace cronal
