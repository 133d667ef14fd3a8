/*
 * Builds and checks EKLZ frames. Encode puts STX and a length byte before the data and appends the
 * XOR of the length and the data; CheckCRC recomputes that XOR over the same span of a received
 * frame.
 */
#include "driver/protocol/CronalFrame.h"

namespace cronal {

uint8_t TCronalFrame::GetCRC(const ByteString& data) {
    uint8_t crc = 0;
    for (char c : data) crc ^= static_cast<uint8_t>(c);
    return crc;
}

ByteString TCronalFrame::Encode(const ByteString& data) {
    ByteString body;
    body.reserve(data.size() + 1);
    // The length keeps only its low byte, so 256 bytes of data give a length byte of 0.
    body.push_back(static_cast<char>(data.size() & 0xFF));
    body += data;
    ByteString frame;
    frame.reserve(body.size() + 2);
    frame.push_back(static_cast<char>(STX));
    frame += body;
    frame.push_back(static_cast<char>(GetCRC(body)));
    return frame;
}

bool TCronalFrame::CheckCRC(const ByteString& frame) {
    if (frame.empty()) return false;
    uint8_t crc = 0;
    for (size_t i = 1; i + 1 < frame.size(); ++i) crc ^= static_cast<uint8_t>(frame[i]);
    return crc == static_cast<uint8_t>(frame.back());
}

}  // namespace cronal
