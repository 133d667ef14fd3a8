/*
 * Builds the shared conversion and system errors with their Russian texts, and picks the message
 * the user sees for any std::exception.
 */
#include "common/Errors.h"

#include <cstring>
#include <new>

namespace cronal {

EConvertError NotAnIntegerError(const std::string& text) {
    return EConvertError("\"" + text + "\" не является целым числом");
}

EConvertError NotABcdError(const std::string& text) {
    return EConvertError("\"" + text + "\" не является двоично-десятичным числом");
}

EConvertError NotADateError(const std::string& text) { return EConvertError("\"" + text + "\" не является датой"); }

EConvertError NotATimeError(const std::string& text) {
    return EConvertError("\"" + text + "\" не является временем");
}

std::string UserMessage(const std::exception& error) {
    // The text of std::bad_alloc comes from the library, so memory failures get a fixed message
    // instead.
    if (dynamic_cast<const std::bad_alloc*>(&error)) return "Недостаточно памяти";
    return error.what();
}

EOSError MakeOSError(const std::string& what, int errorCode) {
    // strerror supplies the system's text for the code, appended after a colon.
    return EOSError(errorCode, what + ": " + std::strerror(errorCode));
}

}  // namespace cronal
