// The EKLZ frame: STX, LEN, data, CRC (XOR of LEN and the data), and the single control bytes.
// This codec and the command names are the only code the emulator shares with the driver.
#pragma once

#include <cstdint>

#include "common/Types.h"

namespace cronal {

constexpr uint8_t STX = 0x02;
constexpr uint8_t ENQ = 0x05;
constexpr uint8_t ACK = 0x06;
constexpr uint8_t NAK = 0x15;

// Size of the page that follows a dump-page answer frame.
constexpr int DumpPageSize = 512;

struct TCronalFrame {
    // XOR of all bytes, starting from 0.
    static uint8_t GetCRC(const ByteString& data);
    // STX, length modulo 256, data, CRC of length and data.
    static ByteString Encode(const ByteString& data);
    // The last byte against the XOR of the bytes from the second to the last but one.
    static bool CheckCRC(const ByteString& frame);
};

}  // namespace cronal
