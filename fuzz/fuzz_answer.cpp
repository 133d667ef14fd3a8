// Fuzz target: arbitrary bytes as an answer frame. Decoding must never read outside the
// frame, and its result must agree with the checksum test and the frame layout.
#include <cstddef>
#include <cstdint>

#include "driver/protocol/CrDevice.h"
#include "driver/protocol/CronalFrame.h"
#include "driver/protocol/ResultCodes.h"

using namespace cronal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteString frame(reinterpret_cast<const char*>(data), size);

    ByteString answer = "stale";
    const int32_t code = TCrDevice::DecodeAnswer(frame, answer);
    const bool crcOk = TCronalFrame::CheckCRC(frame);

    if (!crcOk) {
        if (code != ResultInvalidCRC || !answer.empty()) __builtin_trap();
    } else if (frame.size() < 4) {
        if (code != ResultInvalidAnswerLength || !answer.empty()) __builtin_trap();
    } else {
        // The result byte and everything between it and the checksum.
        if (code != static_cast<uint8_t>(frame[2])) __builtin_trap();
        if (answer != frame.substr(3, frame.size() - 4)) __builtin_trap();
    }
    // Every code has a text and a verdict.
    if (ErrorText(code).empty() || GetErrorText(code).empty()) __builtin_trap();
    (void)Succeeded(code);

    // Whatever the device would send framed decodes back to itself.
    if (size >= 1 && size <= MaxCommandDataLength) {
        const ByteString encoded = TCronalFrame::Encode(frame);
        ByteString decoded;
        if (!TCronalFrame::CheckCRC(encoded)) __builtin_trap();
        if (TCrDevice::DecodeAnswer(encoded, decoded) != static_cast<uint8_t>(frame[0])) __builtin_trap();
        if (decoded != frame.substr(1)) __builtin_trap();
    }
    return 0;
}
