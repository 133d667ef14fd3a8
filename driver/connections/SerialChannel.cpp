/*
 * Builds the shared wording of a port's open errors, and throws a failed system call as an OS
 * error that names the port.
 */
#include "driver/connections/SerialChannel.h"

#include "common/Errors.h"

namespace cronal {

std::string SerialOpenErrorText(const std::string& portName, const std::string& reason) {
    return "Невозможно открыть порт \"" + portName + "\": " + reason;
}

void RaiseSerialOSError(const std::string& portName, const std::string& what, int errorCode) {
    // For example, a failed read on /dev/ttyS0 gives "/dev/ttyS0: read" with its errno.
    throw MakeOSError(portName + ": " + what, errorCode);
}

}  // namespace cronal
