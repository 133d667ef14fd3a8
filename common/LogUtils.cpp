// Hex traces of device traffic: the bytes are cut into lines of 20, each written as a debug line.
#include "common/LogUtils.h"

#include <algorithm>

#include "common/LogFile.h"
#include "common/StrUtils.h"

namespace cronal {

namespace {
constexpr size_t kBytesPerLine = 20;
}

void LogSentBytes(const ByteString& data) { LogBytes("-> ", data); }

void LogReceivedBytes(const ByteString& data) { LogBytes("<- ", data); }

void LogBytes(const std::string& prefix, const ByteString& data) {
    TLogFile& log = Logger();
    if (!log.Enabled()) return;  // nothing would reach the file; spare the formatting
    for (size_t pos = 0; pos < data.size(); pos += kBytesPerLine)
        log.Debug(prefix + StrToHex(data.substr(pos, std::min(kBytesPerLine, data.size() - pos))));
}

}  // namespace cronal
