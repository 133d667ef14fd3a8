// Hex traces of the bytes sent to and received from the device, 20 bytes per log line.
#pragma once

#include "common/Types.h"

namespace cronal {

void LogSentBytes(const ByteString& data);      // "-> " lines
void LogReceivedBytes(const ByteString& data);  // "<- " lines
void LogBytes(const std::string& prefix, const ByteString& data);

}  // namespace cronal
