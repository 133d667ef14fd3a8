#include "common/Errors.h"

#include <cstring>

namespace cronal {

EOSError MakeOSError(const std::string& what, int errorCode) {
    return EOSError(errorCode, what + ": " + std::strerror(errorCode));
}

}  // namespace cronal
