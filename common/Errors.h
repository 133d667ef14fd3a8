// The small exception hierarchy shared by every module: a general error with a message,
// the silent abort raised on cancel, the conversion error for text that is not a number,
// and the operating-system error that carries errno and the system's text.
#pragma once

#include <stdexcept>
#include <string>

namespace cronal {

// General error with a message (UTF-8). Every other error of the system derives from it.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// The silent abort: a cancelled operation. Callers report it as cancelled, never as a failure box.
class EAbort : public Exception {
public:
    EAbort() : Exception("Операция отменена") {}
    explicit EAbort(const std::string& message) : Exception(message) {}
};

// Text that should have been a number (or a date) and is not.
class EConvertError : public Exception {
public:
    explicit EConvertError(const std::string& message) : Exception(message) {}
};

// A failed system call: carries errno and the system's text for it.
class EOSError : public Exception {
public:
    EOSError(int errorCode, const std::string& message) : Exception(message), ErrorCode(errorCode) {}
    int ErrorCode;
};

// The conversion errors of text that is not what it should be, in the user's words:
// "\"12a\" не является целым числом", "... двоично-десятичным числом", "... датой", "... временем".
EConvertError NotAnIntegerError(const std::string& text);
EConvertError NotABcdError(const std::string& text);
EConvertError NotADateError(const std::string& text);
EConvertError NotATimeError(const std::string& text);

// The text of an error for the user: its message, or "Недостаточно памяти" for memory that could
// not be had (whose own text is the library's English).
std::string UserMessage(const std::exception& error);

// Builds an EOSError from errno: "<what>: <strerror(errno)>".
EOSError MakeOSError(const std::string& what, int errorCode);

}  // namespace cronal
