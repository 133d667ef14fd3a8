/*
 * Raises driver errors carrying the texts of their codes. CurrentFailure turns whatever exception
 * is being handled into a code, a text and a flag for a code carried by the exception.
 */
#include "driver/protocol/DriverError.h"

#include "driver/protocol/ResultCodes.h"

namespace cronal {

void RaiseNoLink() { throw EDriverError(ResultNoLink, GetErrorText(ResultNoLink)); }

void RaiseCancelled() { throw EAbort(GetErrorText(ResultCancelled)); }

void RaiseError(int32_t code) { throw EDriverError(code, GetErrorText(code)); }

TFailure CurrentFailure() {
    try {
        // This rethrows the active exception, and the handlers below are tried from top to bottom.
        throw;
    } catch (const EDriverError& e) {
        return TFailure{e.Code, e.what(), true};
    } catch (const EAbort& e) {
        return TFailure{ResultCancelled, e.what(), false};
    } catch (const std::exception& e) {
        return TFailure{ResultUnknownError, e.what(), false};
    } catch (...) {
        return TFailure{ResultUnknownError, GetErrorText(ResultUnknownError), false};
    }
}

}  // namespace cronal
