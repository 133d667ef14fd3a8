/*
 * Holds a place in the connection table for a cable this build cannot drive. The name,
 * capabilities and parameters are kept and reported as given. Open, Write, Read, SendCommand,
 * ReadAnswer, RepeatAnswer and GetSerialPort raise, while the remaining operations do nothing.
 */
#include "driver/connections/ConnectionUnavailable.h"

#include "common/Errors.h"

namespace cronal {

TConnectionUnavailable::TConnectionUnavailable(std::string name, bool capBaudRate, bool capSignalDelay,
                                               int32_t interfaceType)
    : name_(std::move(name)),
      capBaudRate_(capBaudRate),
      capSignalDelay_(capSignalDelay),
      interfaceType_(interfaceType) {}

// The message is UnavailableText, a colon and the cable's name.
void TConnectionUnavailable::RaiseUnavailable() const {
    throw Exception(std::string(UnavailableText) + ": " + name_);
}

void TConnectionUnavailable::Open() { RaiseUnavailable(); }

std::string TConnectionUnavailable::GetText() { return params_.PortName; }

void TConnectionUnavailable::Write(const ByteString& data) { RaiseUnavailable(); }
// No return is needed, since RaiseUnavailable is [[noreturn]].
ByteString TConnectionUnavailable::Read(int32_t count) { RaiseUnavailable(); }
void TConnectionUnavailable::SendCommand(TCrCommandRec& command) { RaiseUnavailable(); }
ByteString TConnectionUnavailable::ReadAnswer(int32_t mode, int32_t timeout) { RaiseUnavailable(); }

ByteString TConnectionUnavailable::RepeatAnswer(int32_t mode, int32_t timeout, ByteString& txData) {
    RaiseUnavailable();
}

ISerialPortPtr TConnectionUnavailable::GetSerialPort() {
    // Interface type 1 gets the same error as a real I2C cable's GetSerialPort, so callers see the
    // same error either way.
    if (interfaceType_ == 1) throw Exception("Invalid connection type");
    RaiseUnavailable();
}

TPropertyValue TConnectionUnavailable::GetProperty(int32_t index) {
    switch (index) {
        case PropCapBaudRate: return capBaudRate_;
        case PropCapSignalDelay: return capSignalDelay_;
        case PropInterfaceType: return interfaceType_;
        default: return TPropertyValue();
    }
}

}  // namespace cronal
