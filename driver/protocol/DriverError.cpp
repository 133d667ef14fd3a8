#include "driver/protocol/DriverError.h"

#include "driver/protocol/ResultCodes.h"

namespace cronal {

void RaiseNoLink() { throw EDriverError(ResultNoLink, GetErrorText(ResultNoLink)); }

void RaiseCancelled() { throw EAbort(GetErrorText(ResultCancelled)); }

void RaiseError(int32_t code) { throw EDriverError(code, GetErrorText(code)); }

}  // namespace cronal
